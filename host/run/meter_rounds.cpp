/*
 * Drives the plug-in for one run's meters. Open loads the library, creates the host window, adopts
 * the fetch record and reads each meter's selection settings. It then writes one derived profile
 * for every merged site and starts one plug-in instance per meter, followed by one per merged
 * site. Ask goes through AskPlugin to each instance's news call. It collects items from the
 * window's item records, then takes read state and follows moved feeds. ReviewSetup checks a
 * finished round, and Close, which the destructor also calls, shuts the instances down. Ask and
 * ReviewSetup depend on Open having returned -1, since Open sizes asked_ and setup_.
 */
#include "host/run/meter_rounds.h"

#include <chrono>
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
    // A null answer from the plug-in becomes an empty text.
    text = news ? news : "";
}

// Milliseconds since start.
std::int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void AdoptRecord(const FetchRecord& record, const std::map<std::string, std::string>& addresses,
                 FetchStatus& fetches) {
    // An unusable record leaves the fetch status as the window had it.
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
    // An early failure leaves open_ false, so Close shuts no instance down.
    if (!plugin_.Load(session_.library, error)) return Fail(kExitTrouble, error);
    if (!window_.Create(error)) return Fail(kExitTrouble, error);
    // What the last attempts came to, also those of earlier runs.
    addresses_ = ReadSiteAddresses(session_, options_.display.codec);
    AdoptRecord(record_, addresses_, window_.Fetches());
    // Said on standard error, unless the format keeps it quiet (polybar shows it).
    if (!options_.format->quiet)
        if (const std::string problem = record_.ProblemToTell(); !problem.empty()) Note("warning: " + problem);
    // From here on the window's fetch reports go into record_, until Close clears the link.
    window_.KeepFetchesIn(&record_);

    const ProfileIndex profile(session_.profileText);
    const TextCodec& codec = options_.display.codec;
    // newsmeter's own selection of each meter's items.
    std::vector<LiveMeter> opened(session_.meters.size());
    std::vector<ProfileSection> mergedSections;
    for (std::size_t i = 0; i < session_.meters.size(); ++i) {
        LiveMeter& meter = opened[i];
        meter.keys = std::make_shared<const MeterKeys>(profile, session_.meters[i]);
        const SelectionSettings settings = ReadSelectionSettings(profile, session_.meters[i]);
        meter.selects = settings.Any();
        if (meter.selects) {
            std::string why;  // told as a set-up problem (SetupReview)
            meter.selectionUsable = MakeSelection(settings, meter.keys->siteName, codec, meter.selection, why) &&
                                    !PlatformSelectionProblem(settings);
        }
        // Merged sections are numbered from 1 in meter order. This uses the same condition as the
        // loop at the instance start, so the section counter there walks mergedSections in the
        // same order.
        for (std::size_t n = 0; meter.selectionUsable && n < meter.selection.mergeSites.size(); ++n)
            mergedSections.push_back(
                MergedSiteSection(profile, session_.meters[i], meter.selection.mergeSites[n], n + 1));
    }
    // The merged sites' instances are loaded from a profile of their own.
    if (!mergedSections.empty() && !merged_.Write(profile, mergedSections, error)) return Fail(kExitTrouble, error);

    std::size_t section = 0;
    for (std::size_t i = 0; i < session_.meters.size(); ++i) {
        LiveMeter meter = std::move(opened[i]);
        meter.name = session_.meters[i];
        // The plug-in reads the profile in its code page and reports site names in UTF-8.
        meter.site = codec.PluginToUtf8(session_.sites[i]);
        meter.sites.push_back(meter.site);
        for (const std::string& site : meter.selection.mergeSites) meter.sites.push_back(codec.PluginToUtf8(site));
        meter.instance = plugin_.dllstartup(window_.Handle(), 0);
        plugin_.src_load_settings(meter.instance, session_.profile.c_str(), meter.name.c_str());
        meter.announced = readItems_;
#if defined(_WIN32)
        // The Windows plug-in reports no items: its meters show their whole texts.
        meter.listsItems = false;
#else
        meter.listsItems = !meter.selects && NeedsItems(options_);
#endif
        // A selecting meter reads items only when its selection is usable. Any other meter reads
        // them for announcements (readItems) or when the output lists them.
        meter.readsItems = meter.selects ? meter.selectionUsable : readItems_ || meter.listsItems;
        if (meter.readsItems) window_.WantItemRecords(meter.instance);
        // A merged site's interval is the meter's, as its instance is loaded after it.
        for (std::size_t n = 0; meter.selectionUsable && n < meter.selection.mergeSites.size(); ++n) {
            const std::int32_t instance = plugin_.dllstartup(window_.Handle(), 0);
            // Each merged instance loads its section from the derived profile, not from the
            // session's profile.
            plugin_.src_load_settings(instance, merged_.Path().c_str(), mergedSections[section++].name.c_str());
            window_.WantItemRecords(instance);
            meter.mergedInstances.push_back(instance);
        }
        meters_.push_back(std::move(meter));
    }
    asked_.assign(meters_.size(), false);
    setup_ = std::make_unique<SetupReview>(session_.folder, session_.profile, session_.meters,
                                           options_.display.codec);
    open_ = true;
    // -1 means the run goes on.
    return -1;
}

bool MeterRun::Ask(std::size_t index, const MergedPace& pace) {
    asked_[index] = true;
    const bool cycled = AskPlugin(index, pace);
    // Read state is taken after the plug-in answered, so it reflects this call.
    TakeReadState(meters_[index], readState_, SecondsNow());
    // Between the plug-in's calls: a feed that moved gets its new address.
    FollowMovedFeeds(session_, options_.display.codec, window_, &record_, options_.format->quiet);
    return cycled;
}

void MeterRun::CollectItems(LiveMeter& meter) {
    // Reports and site names are built in the same order, the meter's own first and then each
    // merged site, so ItemsOfReports can pair them by position.
    std::vector<const ReportedItems*> reports{window_.ItemRecordsOf(meter.instance)};
    for (const std::int32_t instance : meter.mergedInstances) reports.push_back(window_.ItemRecordsOf(instance));
    std::vector<std::string> sites{meter.keys->siteName};
    sites.insert(sites.end(), meter.selection.mergeSites.begin(), meter.selection.mergeSites.end());
    meter.feedItems = ItemsOfReports(reports, sites, *meter.keys, options_.display.codec.PluginCodePage());
    meter.feedItemsRead = true;
}

bool MeterRun::AskPlugin(std::size_t index, const MergedPace& pace) {
    LiveMeter& meter = meters_[index];
    // A full news cycle is detected by the window's cycle count changing across the calls below.
    const long cycles = window_.NewsCycles();
    AskInstance(plugin_, meter.instance, meter.text);
    meter.feedItemsFresh = false;
    // A meter that reads no items returns here with feedItemsFresh left false.
    if (!meter.readsItems) return window_.NewsCycles() != cycles;

    const TextCodec& codec = options_.display.codec;
    const auto askMerged = [&](std::size_t n) {
        std::string text;
        const auto start = std::chrono::steady_clock::now();
        AskInstance(plugin_, meter.mergedInstances[n], text);
        if (pace.took) pace.took(codec.PluginToUtf8(meter.selection.mergeSites[n]), MillisecondsSince(start));
    };
    // Sites that take long are asked after the others, and what the others
    // have is shown before they are (at the first answer, before every merged
    // site: nothing is known of them yet).
    std::vector<std::size_t> slow;
    const bool first = !meter.feedItemsRead;
    for (std::size_t n = 0; n < meter.mergedInstances.size(); ++n) {
        // sites[0] is the meter's own site, so merged site n is sites[n + 1]. Without a partial
        // callback nothing is deferred. For example, with three merged sites at the first answer,
        // all three are deferred. The main instance's items are collected and given to partial,
        // and then the three are asked.
        const bool isSlow = pace.partial && (first || (pace.slow && pace.slow(meter.sites[n + 1])));
        if (isSlow)
            slow.push_back(n);
        else
            askMerged(n);
    }
    bool partly = false;
    if (!slow.empty()) {
        CollectItems(meter);
        partly = true;
        pace.partial(meter);
        for (const std::size_t n : slow) askMerged(n);
    }
    const bool cycled = window_.NewsCycles() != cycles;
    // Items are collected again after the deferred sites answered, so the meter ends with every
    // site's items.
    if (first || partly || cycled) {
        CollectItems(meter);
        meter.feedItemsFresh = true;
    }
    return cycled;
}

void MeterRun::AskAll() {
    // The default MergedPace has no partial callback, so every merged site is asked in order
    // without a partial showing.
    for (std::size_t i = 0; i < meters_.size(); ++i) Ask(i);
}

void MeterRun::ReviewSetup() {
    std::vector<RoundAnswer> round;
    for (std::size_t i = 0; i < meters_.size(); ++i) round.push_back({meters_[i].text, meters_[i].site, asked_[i]});
    setup_->AfterRound(plugin_, window_, round);
    for (std::size_t i = 0; i < meters_.size(); ++i)
        meters_[i].setupError = setup_->Problems(i).empty() ? std::string() : setup_->Problems(i).front().text;
}

void MeterRun::Close() {
    if (open_) {
        for (const LiveMeter& meter : meters_) {
            plugin_.dllshutdown(meter.instance);
            window_.ForgetItemRecords(meter.instance);
            for (const std::int32_t instance : meter.mergedInstances) {
                plugin_.dllshutdown(instance);
                window_.ForgetItemRecords(instance);
            }
        }
        meters_.clear();
        open_ = false;
    }
    // This runs even when Open failed, so the window no longer writes into record_ afterwards.
    window_.KeepFetchesIn(nullptr);
    plugin_.KeepUntilExit();
}

}  // namespace newsmeter
