#include "host/run/read_marks.h"

#include <memory>

#include "host/files/site_list_file.h"
#include "host/meters/item_reader.h"
#include "host/meters/meter_keys.h"
#include "host/meters/meter_selection.h"
#include "host/meters/unread_items.h"
#include "host/plugin/text_codec.h"
#include "host/state/fetch_record.h"
#include "host/state/read_state.h"

namespace newsmeter {

std::string ReadMeterFeedItems(PluginLibrary& plugin, const HostWindow& window, const ProfileIndex& profile,
                               const Session& session, const std::string& meter, MeterFeedItems& items) {
    const TextCodec codec = TextCodec::OfLocale();
    const SelectionSettings settings = ReadSelectionSettings(profile, meter);
    const MeterKeys keys(profile, meter);
    MeterSelection selection;
    std::string error;
    if (!MakeSelection(settings, keys.siteName, codec, selection, error)) {
        items.setUpWrong = true;
        return "meter " + meter + " is set up wrong: " + error;
    }
    if (selection.unreadOnly)
        selection.readItems = std::make_shared<const ReadItems>(ReadRecord::OfUser(session.folder).Read());
    // The meter's own instance fetches its site as a run's does, the reader the merged ones.
    const std::int32_t instance = plugin.dllstartup(window.Handle(), 0);
    plugin.src_load_settings(instance, session.profile.c_str(), meter.c_str());
    plugin.news(instance);
    SiteIntervals intervals;
    for (const std::string& site : selection.mergeSites) intervals[SiteMatchKey(site)] = keys.refresh;
    intervals[SiteMatchKey(keys.siteName)] = keys.refresh;
    MeterItemReader reader(profile, meter, selection.mergeSites, intervals);
    PluginAccess access{plugin, window, [](const std::function<void()>& call) {
                            call();
                            return true;
                        }};
    // The instances stay open: the sites' documents stay for the sections a
    // command asks afterwards (the item's xml:base), and the process ends soon.
    if (!reader.Open(access, error)) return error;
    reader.FetchMergedSites(access);
    items.read = reader.Read(access);
    const std::int64_t now = SecondsNow();
    items.shown = MeterItemsOf(items.read, selection, keys, now, codec);
    selection.unreadOnly = false;
    items.selected = SelectedItems(items.read, selection, now, codec);
    return {};
}

std::string MarkItemsRead(const std::string& hostFolder, const std::vector<FeedItem>& items, bool asRead,
                          const std::vector<FeedItem>& feedsNow, std::int64_t nowSeconds) {
    ReadRecord record = ReadRecord::OfUser(hostFolder);
    const std::int64_t day = DayOf(nowSeconds);
    const bool kept = record.Update([&](ReadItems& read) {
        const bool current = KeepCurrentItems(read, feedsNow, day);
        return MarkItems(read, items, asRead, day) || current;
    });
    return kept ? std::string() : "cannot keep what was read in " + record.File() + ": " + record.Problem();
}

std::string MarkShownItemRead(Meter& meter, const ShowOptions& options, const ItemAnchor& anchor,
                              std::int64_t nowMs, const std::string& hostFolder) {
    if (!meter.selects || !meter.keys)
        return "meter " + meter.name + " shows no item of newsmeter's own reading: mark it with newsmeter read";
    const std::optional<std::vector<MeterItem>> items = ItemsOf(meter, nowMs / 1000, options.display.codec);
    if (!items || items->empty()) return "meter " + meter.name + " shows no item to mark read";
    const std::size_t index =
        options.rotateSeconds > 0 ? ItemOnScreen(options.rotateSeconds, items->size(), nowMs, anchor.ms, anchor.item)
                                  : 0;
    const MeterItem& shown = (*items)[index];
    if (!shown.feed) return "meter " + meter.name + " shows no item to mark read";
    const std::string problem = MarkItemsRead(hostFolder, {*shown.feed}, true, {}, nowMs / 1000);
    if (problem.empty() && meter.selection.unreadOnly)
        meter.selection.readItems = std::make_shared<const ReadItems>(ReadRecord::OfUser(hostFolder).Read());
    return problem;
}

}  // namespace newsmeter
