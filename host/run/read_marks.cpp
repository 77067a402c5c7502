/*
 * Reads a meter's items through the plug-in and records which items the user has read.
 * ReadMeterFeedItems builds the meter's selection. It then has ReadReports start one plug-in
 * instance for the meter and one per merged site, and take each instance's item records. From
 * those it derives the shown, selected and line lists. MarkShownItemRead finds the item a run has
 * on screen and marks it through MarkItemsRead, which changes the user's read record inside its
 * Update callback.
 */
#include "host/run/read_marks.h"

#include <memory>

#include "host/meters/meter_keys.h"
#include "host/meters/meter_selection.h"
#include "host/meters/unread_items.h"
#include "host/plugin/text_codec.h"
#include "host/state/fetch_record.h"
#include "host/state/read_state.h"

namespace newsmeter {
namespace {

// The records of the meter's instance and one instance per merged site, each
// asked once; the instances are shut down after.
std::string ReadReports(PluginLibrary& plugin, HostWindow& window, const ProfileIndex& profile,
                        const Session& session, const std::string& meter, const MeterKeys& keys,
                        const MeterSelection& selection, std::vector<FeedItem>& read) {
    std::vector<ProfileSection> sections;
    // Each merged site gets its own section of one derived profile, numbered from 1: the third
    // merged site gets section 3.
    for (std::size_t n = 0; n < selection.mergeSites.size(); ++n)
        sections.push_back(MergedSiteSection(profile, meter, selection.mergeSites[n], n + 1));
    DerivedProfile merged;
    std::string error;
    // Without merged sites no derived profile is written; a failed write returns before any
    // instance starts, so nothing needs shutting down.
    if (!sections.empty() && !merged.Write(profile, sections, error)) return error;
    // The meter's own instance comes first and the merged sites' follow in order, matching the
    // site list built below, so report i belongs to site i.
    std::vector<std::int32_t> instances{plugin.dllstartup(window.Handle(), 0)};
    window.WantItemRecords(instances[0]);
    plugin.src_load_settings(instances[0], session.profile.c_str(), meter.c_str());
    for (const ProfileSection& section : sections) {
        instances.push_back(plugin.dllstartup(window.Handle(), 0));
        window.WantItemRecords(instances.back());
        plugin.src_load_settings(instances.back(), merged.Path().c_str(), section.name.c_str());
    }
    std::vector<const ReportedItems*> reports;
    // Each instance is asked once, and its records are taken right after that.
    for (const std::int32_t instance : instances) {
        plugin.news(instance);
        reports.push_back(window.ItemRecordsOf(instance));
    }
    std::vector<std::string> sites{keys.siteName};
    sites.insert(sites.end(), selection.mergeSites.begin(), selection.mergeSites.end());
    read = ItemsOfReports(reports, sites, keys, TextCodec::OfLocale().PluginCodePage());
    // This loop runs only after ItemsOfReports, while the window still holds every instance's
    // records.
    for (const std::int32_t instance : instances) {
        plugin.dllshutdown(instance);
        window.ForgetItemRecords(instance);
    }
    return {};
}

}  // namespace

std::string ReadMeterFeedItems(PluginLibrary& plugin, HostWindow& window, const ProfileIndex& profile,
                               const Session& session, const std::string& meter, MeterFeedItems& items) {
    const TextCodec codec = TextCodec::OfLocale();
    const SelectionSettings settings = ReadSelectionSettings(profile, meter);
    const MeterKeys keys(profile, meter);
    MeterSelection selection;
    items.selects = settings.Any();
    // With no setting given there is nothing to make, and the meter is never called set up wrong.
    if (std::string error; items.selects && !MakeSelection(settings, keys.siteName, codec, selection, error)) {
        items.setUpWrong = true;
        return "meter " + meter + " is set up wrong: " + error;
    }
    // The user's read items are loaded only when the selection has to leave them out.
    if (selection.unreadOnly)
        selection.readItems = std::make_shared<const ReadItems>(ReadRecord::OfUser(session.folder).Read());
    if (std::string error = ReadReports(plugin, window, profile, session, meter, keys, selection, items.read);
        !error.empty())
        return error;
    const std::int64_t now = SecondsNow();
    if (items.selects) {
        items.shown = MeterItemsOf(items.read, selection, keys, now, codec);
    } else {
        // Without a selection of its own, the lines also keep items that show nothing, so that
        // --item N counts them.
        items.shown = MeterItemsOf(items.read);
        for (const FeedItem& item : items.read)
            if (item.shown) items.lines.push_back(item);
    }
    // This is cleared after the shown items are made, so that the selected list holds read and
    // unread items alike.
    selection.unreadOnly = false;
    items.selected = SelectedItems(items.read, selection, now, codec);
    return {};
}

std::string MarkItemsRead(const std::string& hostFolder, const std::vector<FeedItem>& items, bool asRead,
                          const std::vector<FeedItem>& feedsNow, std::int64_t nowSeconds) {
    ReadRecord record = ReadRecord::OfUser(hostFolder);
    const std::int64_t day = DayOf(nowSeconds);
    const bool kept = record.Update([&](ReadItems& read) {
        // KeepCurrentItems is evaluated on its own line, and MarkItems sits first in the ||, so
        // both always run; the record is kept when either changed it.
        const bool current = KeepCurrentItems(read, feedsNow, day);
        return MarkItems(read, items, asRead, day) || current;
    });
    return kept ? std::string() : "cannot keep what was read in " + record.File() + ": " + record.Problem();
}

std::string MarkShownItemRead(LiveMeter& meter, const ShowOptions& options, const ItemAnchor& anchor,
                              std::int64_t nowMs, const std::string& hostFolder) {
    const std::optional<std::vector<MeterItem>> items = ItemsOf(meter, nowMs / 1000, options.display.codec);
    if (!items) return "meter " + meter.name + " lists no items in this run: mark it with newsmeter read";
    if (items->empty()) return "meter " + meter.name + " shows no item to mark read";
    // This is the same ItemOnScreen call ShowMeter makes with the same anchor and clock. So with 5
    // items and a turn every 10 seconds, both pick the same index.
    const std::size_t index =
        options.rotateSeconds > 0 ? ItemOnScreen(options.rotateSeconds, items->size(), nowMs, anchor.ms, anchor.item)
                                  : 0;
    const MeterItem& shown = (*items)[index];
    if (!shown.feed) return "meter " + meter.name + " shows no item to mark read";
    const std::string problem = MarkItemsRead(hostFolder, {*shown.feed}, true, {}, nowMs / 1000);
    // The read items are reloaded so that the next round leaves out the item just marked.
    if (problem.empty() && meter.selection.unreadOnly)
        meter.selection.readItems = std::make_shared<const ReadItems>(ReadRecord::OfUser(hostFolder).Read());
    return problem;
}

}  // namespace newsmeter
