#include "host/run/meter_rounds.h"

#include <utility>

#include "host/bars/round_output.h"
#include "host/files/site_list_file.h"
#include "host/meters/meter_items.h"
#include "host/run/stop_signals.h"

namespace newsmeter {
namespace {

// Asks the instance for its text; true when it changed.
bool Ask(PluginLibrary& plugin, std::int32_t instance, std::string& text) {
    const char* news = plugin.news(instance);
    const std::string now = news ? news : "";
    if (now == text) return false;
    text = now;
    return true;
}

// One call into the plug-in, marked for the grace a stop gives it; none once a
// stop was asked for.
bool CallPlugin(const std::function<void()>& call) {
    const PluginCall guard;
    if (!guard.Allowed()) return false;
    call();
    return true;
}

// Each site's interval as the plug-in has it once every meter is opened: the
// Refreshrate of the last meter (and its reader) that shows the site.
SiteIntervals IntervalsOf(const ProfileIndex& profile, const std::vector<std::string>& meters,
                          const std::vector<std::vector<std::string>>& mergedSites) {
    SiteIntervals intervals;
    for (std::size_t i = 0; i < meters.size(); ++i) {
        const MeterKeys keys(profile, meters[i]);
        intervals[SiteMatchKey(keys.siteName)] = keys.refresh;
        for (const std::string& site : mergedSites[i]) intervals[SiteMatchKey(site)] = keys.refresh;
    }
    return intervals;
}

// What a meter that only shows its items needs read: items up to the last of
// its line range that pass its filters and maximum age. A meter whose new items
// are announced needs all (readAll).
MeterItemReader::Enough EnoughFor(const Meter& meter, const TextCodec& codec, bool readAll) {
    if (readAll || !meter.selects || !meter.keys || !meter.keys->NumberedLines()) return {};
    const int wanted = meter.keys->LastLine();
    const std::int64_t now = SecondsNow();
    auto passed = std::make_shared<int>(0);
    return [&meter, &codec, wanted, now, passed](const FeedItem& item) {
        if (!SelectedItems({item}, meter.selection, now, codec).empty()) ++*passed;
        return *passed >= wanted;
    };
}

}  // namespace

void Refresh(PluginLibrary& plugin, const HostWindow& window, std::vector<Meter>& meters, const TextCodec& codec) {
    PluginAccess access{plugin, window, CallPlugin};
    for (Meter& meter : meters) {
        meter.feedItemsFresh = false;
        const long cycles = window.NewsCycles();
        {
            const PluginCall call;
            if (!call.Allowed()) return;
            Ask(plugin, meter.instance, meter.text);
        }
        if (meter.itemsInstance) {
            const PluginCall call;
            if (!call.Allowed()) return;
            Ask(plugin, meter.itemsInstance, meter.itemsText);
        }
        if (!meter.reader) continue;
        meter.reader->FetchMergedSites(access);
        // The items are read again when the documents may have changed: a news
        // cycle of the meter's instances fetched or read back its sites.
        if (meter.feedItemsRead && window.NewsCycles() == cycles) continue;
        if (StopAsked()) return;
        meter.feedItems = meter.reader->Read(access, EnoughFor(meter, codec, meter.announced));
        meter.feedItemsRead = meter.feedItemsFresh = !StopAsked();
    }
}

void AdoptRecord(const FetchRecord& record, const std::map<std::string, std::string>& addresses,
                 FetchStatus& fetches) {
    if (record.Usable()) fetches.Adopt(OfCurrentAddresses(record.Read(), addresses));
}

void ReviewSetup(SetupReview& setup, PluginLibrary& plugin, const HostWindow& window, std::vector<Meter>& meters) {
    std::vector<MeterRound> round;
    for (const Meter& meter : meters) round.push_back({meter.text, meter.site});
    setup.AfterRound(plugin, window, round);
    for (std::size_t i = 0; i < meters.size(); ++i)
        meters[i].setupError = setup.Problems(i).empty() ? std::string() : setup.Problems(i).front().text;
}

int OpenMeters(PluginLibrary& plugin, const HostWindow& window, const Session& session, const ShowOptions& options,
               bool readItems, std::vector<Meter>& meters) {
    const ProfileIndex profile(session.profileText);
    const TextCodec& codec = options.display.codec;
    // newsmeter's own selection of each meter's items.
    std::vector<Meter> opened(session.meters.size());
    std::vector<std::vector<std::string>> mergedSites;
    for (std::size_t i = 0; i < session.meters.size(); ++i) {
        Meter& meter = opened[i];
        const SelectionSettings settings = ReadSelectionSettings(profile, session.meters[i]);
        meter.selects = settings.Any();
        if (meter.selects) {
            meter.keys = std::make_shared<const MeterKeys>(profile, session.meters[i]);
            std::string error;  // told as a set-up problem (SetupReview)
            meter.selectionUsable = MakeSelection(settings, meter.keys->siteName, codec, meter.selection, error);
        }
        mergedSites.push_back(meter.selection.mergeSites);
    }
    const SiteIntervals intervals = IntervalsOf(profile, session.meters, mergedSites);

    std::vector<ProfileSection> itemSections;
    DerivedProfile derived;
    if (NeedsItems(options)) {
        for (std::size_t i = 0; i < session.meters.size(); ++i)
            itemSections.push_back(opened[i].selects ? ProfileSection{}
                                                     : ItemsSection(profile, session.meters[i]));
        std::string error;
        if (!derived.Write(profile, itemSections, error)) return Fail(kExitTrouble, error);
    }
    PluginAccess access{plugin, window, CallPlugin};
    for (std::size_t i = 0; i < session.meters.size(); ++i) {
        Meter meter = std::move(opened[i]);
        meter.name = session.meters[i];
        // The plug-in reads the profile in its code page and reports site names in UTF-8.
        meter.site = codec.PluginToUtf8(session.sites[i]);
        meter.sites.push_back(meter.site);
        for (const std::string& site : meter.selection.mergeSites) meter.sites.push_back(codec.PluginToUtf8(site));
        {
            const PluginCall call;
            meter.instance = plugin.dllstartup(window.Handle(), 0);
            plugin.src_load_settings(meter.instance, session.profile.c_str(), meter.name.c_str());
            if (!itemSections.empty() && !itemSections[i].lines.empty()) {
                meter.itemsInstance = plugin.dllstartup(window.Handle(), 0);
                plugin.src_load_settings(meter.itemsInstance, derived.Path().c_str(), itemSections[i].name.c_str());
            }
        }
        meter.announced = readItems;
        if ((meter.selects && meter.selectionUsable) || (readItems && !meter.selects)) {
            meter.reader = std::make_shared<MeterItemReader>(profile, meter.name, meter.selection.mergeSites, intervals);
            std::string error;
            if (!meter.reader->Open(access, error)) return Fail(kExitTrouble, error);
        }
        meters.push_back(std::move(meter));
    }
    return -1;
}

void CloseMeters(PluginLibrary& plugin, std::vector<Meter>& meters) {
    for (Meter& meter : meters) {
        const PluginCall call;
        plugin.dllshutdown(meter.instance);
        if (meter.itemsInstance) plugin.dllshutdown(meter.itemsInstance);
        if (meter.reader) meter.reader->Close(plugin);
    }
}

}  // namespace newsmeter
