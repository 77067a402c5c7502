#include "host/run/meter_rounds.h"

#include <utility>

#include "host/files/site_list_file.h"
#include "host/meters/meter_items.h"
#include "host/run/moved_feeds.h"
#include "host/run/round_output.h"

namespace newsmeter {
namespace {

// Asks the instance for its text.
void AskInstance(PluginLibrary& plugin, std::int32_t instance, std::string& text) {
    const char* news = plugin.news(instance);
    text = news ? news : "";
}

// Every call of a reader goes through at once: the run's calls are one thread's.
bool CallPlugin(const std::function<void()>& call) {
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
// its line range that pass its filters and maximum age. A meter whose new
// items are announced needs all.
MeterItemReader::Enough EnoughFor(const Meter& meter, const TextCodec& codec) {
    // A meter of unread items counts them all and tells the record of read
    // items what its feeds hold.
    if (meter.announced || !meter.selects || meter.selection.unreadOnly || !meter.keys ||
        !meter.keys->NumberedLines())
        return {};
    const int wanted = meter.keys->LastLine();
    const std::int64_t now = SecondsNow();
    auto passed = std::make_shared<int>(0);
    return [&meter, &codec, wanted, now, passed](const FeedItem& item) {
        if (!SelectedItems({item}, meter.selection, now, codec).empty()) ++*passed;
        return *passed >= wanted;
    };
}

}  // namespace

void AdoptRecord(const FetchRecord& record, const std::map<std::string, std::string>& addresses,
                 FetchStatus& fetches) {
    if (record.Usable()) fetches.Adopt(OfCurrentAddresses(record.Read(), addresses));
}

MeterRun::MeterRun(const Session& session, const ShowOptions& options, FetchRecord& record, bool readItems)
    : session_(session),
      options_(options),
      record_(record),
      readState_(ReadRecord::OfUser(session.folder)),
      window_(session.folder),
      readItems_(readItems) {}

MeterRun::~MeterRun() { Close(); }

int MeterRun::Open() {
    std::string error;
    if (!plugin_.Load(session_.library, error)) return Fail(kExitTrouble, error);
    if (!window_.Create(error)) return Fail(kExitTrouble, error);
    // What the last attempts came to, also those of earlier runs.
    addresses_ = ReadSiteAddresses(session_, options_.display.codec);
    AdoptRecord(record_, addresses_, window_.Fetches());
    // Said on standard error, unless the format keeps it quiet (polybar shows it).
    if (!options_.format->quiet)
        if (const std::string problem = record_.ProblemToTell(); !problem.empty()) Note("warning: " + problem);
    window_.KeepFetchesIn(&record_);

    const ProfileIndex profile(session_.profileText);
    const TextCodec& codec = options_.display.codec;
    // newsmeter's own selection of each meter's items.
    std::vector<Meter> opened(session_.meters.size());
    std::vector<std::vector<std::string>> mergedSites;
    for (std::size_t i = 0; i < session_.meters.size(); ++i) {
        Meter& meter = opened[i];
        const SelectionSettings settings = ReadSelectionSettings(profile, session_.meters[i]);
        meter.selects = settings.Any();
        if (meter.selects) {
            meter.keys = std::make_shared<const MeterKeys>(profile, session_.meters[i]);
            std::string why;  // told as a set-up problem (SetupReview)
            meter.selectionUsable = MakeSelection(settings, meter.keys->siteName, codec, meter.selection, why);
        }
        mergedSites.push_back(meter.selection.mergeSites);
    }
    const SiteIntervals intervals = IntervalsOf(profile, session_.meters, mergedSites);

    std::vector<ProfileSection> itemSections;
    DerivedProfile derived;
    if (NeedsItems(options_)) {
        for (std::size_t i = 0; i < session_.meters.size(); ++i)
            itemSections.push_back(opened[i].selects ? ProfileSection{} : ItemsSection(profile, session_.meters[i]));
        if (!derived.Write(profile, itemSections, error)) return Fail(kExitTrouble, error);
    }
    PluginAccess access{plugin_, window_, CallPlugin};
    for (std::size_t i = 0; i < session_.meters.size(); ++i) {
        Meter meter = std::move(opened[i]);
        meter.name = session_.meters[i];
        // The plug-in reads the profile in its code page and reports site names in UTF-8.
        meter.site = codec.PluginToUtf8(session_.sites[i]);
        meter.sites.push_back(meter.site);
        for (const std::string& site : meter.selection.mergeSites) meter.sites.push_back(codec.PluginToUtf8(site));
        meter.instance = plugin_.dllstartup(window_.Handle(), 0);
        plugin_.src_load_settings(meter.instance, session_.profile.c_str(), meter.name.c_str());
        if (!itemSections.empty() && !itemSections[i].lines.empty()) {
            meter.itemsInstance = plugin_.dllstartup(window_.Handle(), 0);
            plugin_.src_load_settings(meter.itemsInstance, derived.Path().c_str(), itemSections[i].name.c_str());
        }
        meter.announced = readItems_;
        if ((meter.selects && meter.selectionUsable) || (readItems_ && !meter.selects)) {
            meter.reader = std::make_shared<MeterItemReader>(profile, meter.name, meter.selection.mergeSites, intervals);
            if (!meter.reader->Open(access, error)) return Fail(kExitTrouble, error);
        }
        meters_.push_back(std::move(meter));
    }
    asked_.assign(meters_.size(), false);
    setup_ = std::make_unique<SetupReview>(session_.folder, session_.profile, session_.meters,
                                           options_.display.codec);
    open_ = true;
    return -1;
}

bool MeterRun::Ask(std::size_t index, const MergedPace& pace) {
    asked_[index] = true;
    const bool cycled = AskPlugin(index, pace);
    TakeReadState(meters_[index], readState_, SecondsNow());
    // Between the plug-in's calls: a feed that moved gets its new address.
    FollowMovedFeeds(session_, options_.display.codec, window_, &record_, options_.format->quiet);
    return cycled;
}

bool MeterRun::AskPlugin(std::size_t index, const MergedPace& pace) {
    Meter& meter = meters_[index];
    const long cycles = window_.NewsCycles();
    AskInstance(plugin_, meter.instance, meter.text);
    if (meter.itemsInstance) AskInstance(plugin_, meter.itemsInstance, meter.itemsText);
    meter.feedItemsFresh = false;
    if (meter.reader) {
        PluginAccess access{plugin_, window_, CallPlugin};
        const TextCodec& codec = options_.display.codec;
        MeterItemReader::MergedFetch how;
        bool partly = false;
        if (pace.partial && meter.reader->Sites().size() > 1) {
            const bool first = !meter.feedItemsRead;
            how.slow = [&pace, &codec, first](const std::string& site) {
                return first || (pace.slow && pace.slow(codec.PluginToUtf8(site)));
            };
            how.took = [&pace, &codec](const std::string& site, std::int64_t ms) {
                if (pace.took) pace.took(codec.PluginToUtf8(site), ms);
            };
            how.beforeSlow = [&] {
                meter.feedItems = meter.reader->Read(access, EnoughFor(meter, codec));
                meter.feedItemsRead = partly = true;
                pace.partial(meter);
            };
        }
        meter.reader->FetchMergedSites(access, how);
        if (!meter.feedItemsRead || partly || window_.NewsCycles() != cycles) {
            // The reader's own calls are news cycles too: counted before they run.
            const long read = window_.NewsCycles();
            meter.feedItems = meter.reader->Read(access, EnoughFor(meter, options_.display.codec));
            meter.feedItemsRead = meter.feedItemsFresh = true;
            return read != cycles;
        }
    }
    return window_.NewsCycles() != cycles;
}

void MeterRun::AskAll() {
    for (std::size_t i = 0; i < meters_.size(); ++i) Ask(i);
}

void MeterRun::ReviewSetup() {
    std::vector<MeterRound> round;
    for (std::size_t i = 0; i < meters_.size(); ++i) round.push_back({meters_[i].text, meters_[i].site, asked_[i]});
    setup_->AfterRound(plugin_, window_, round);
    for (std::size_t i = 0; i < meters_.size(); ++i)
        meters_[i].setupError = setup_->Problems(i).empty() ? std::string() : setup_->Problems(i).front().text;
}

void MeterRun::Close() {
    if (open_) {
        for (const Meter& meter : meters_) {
            plugin_.dllshutdown(meter.instance);
            if (meter.itemsInstance) plugin_.dllshutdown(meter.itemsInstance);
            if (meter.reader) meter.reader->Close(plugin_);
        }
        meters_.clear();
        open_ = false;
    }
    window_.KeepFetchesIn(nullptr);
    plugin_.KeepUntilExit();
}

}  // namespace newsmeter
