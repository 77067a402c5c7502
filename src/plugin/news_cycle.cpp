// The news cycle: what one GetNews call does for an instance. Most calls fall
// inside the instance's hold and return the cached text at once; a due call
// resolves the site, fetches or re-reads its feed when the site is due, extracts
// the instance's lines, tells the host, removes the remove-string and holds again.
#include "plugin/news_cycle.h"

#include <optional>
#include <string>

#include "config/instance_settings.h"
#include "config/site_table.h"
#include "feed/extraction.h"
#include "feed/retrieval.h"
#include "platform/services.h"
#include "plugin/fetch_report.h"
#include "plugin/item_report.h"
#include "plugin/instances.h"
#include "text/text.h"
#include "timeutil/tick_stamps.h"
#include "timeutil/timestamp.h"
#include "vardel/host_window.h"

namespace vardel::plugin {

using timeutil::CounterBelow;
using timeutil::TickStamp;

namespace {

constexpr char kErrorWord[] = "Fehler";
constexpr char kItemNode[] = "item";
// The built-in line formats of the "News" kind. "%l" and "%b" mean something to
// the host only; they pass through unchanged.
constexpr char kDefaultTemplate[] = "<title>%l<link>";
constexpr char kTickerTemplate[] = "<title> * ";
constexpr char kListTemplate[] = "<title>%b";

std::uint32_t Counter() { return platform::Services().clock->TickCount(); }

config::SiteEntry& Site(std::int32_t site) { return config::SiteTable()[static_cast<std::size_t>(site)]; }

void StampSite(std::int32_t site, std::int16_t minutes) { config::StampNextRefresh(Site(site), Counter(), minutes); }

bool SiteDue(std::int32_t site) { return config::NextRefreshPassed(Site(site), Counter()); }

// Downloads are held off until the site's stamp (now + the hold-off at the last
// download). A stamp further ahead than one hold-off cannot come from a download;
// the clock was set back since (or the file edited), and waiting for that date
// would block the site for as long: it is due. The second of slack covers the
// rounding of the day serials (whole seconds) of the stamp just written.
bool DownloadDue(double now, double lastDownload) {
    constexpr double kOneSecond = 1.0 / 86400.0;
    return now > lastDownload || lastDownload - now > timeutil::kDownloadHoldOff + kOneSecond;
}

// Downloads the site's feed; what the download ended with, for a host that
// takes fetch reports.
std::optional<PendingFetchReport> Download(std::int32_t site, bool& fetched) {
    if (!platform::Services().host->TakesFetchReports()) {
        fetched = feed::DownloadFeed(static_cast<std::int16_t>(site));
        return std::nullopt;
    }
    feed::FetchOutcome outcome;
    fetched = feed::DownloadFeed(static_cast<std::int16_t>(site), &outcome);
    return TakeDownFetch(site, outcome);
}

// Download-only mode: the feed lives in memory only; a due site is downloaded
// and its stamp moves whatever the outcome.
std::optional<PendingFetchReport> FetchForMemory(std::int32_t site, std::int16_t minutes) {
    if (!SiteDue(site)) return std::nullopt;
    bool fetched = false;
    std::optional<PendingFetchReport> report = Download(site, fetched);
    StampSite(site, minutes);
    return report;
}

// Disk-copy mode: a site is downloaded at most once per download hold-off (its
// day-serial stamp, which survives restarts); a failed download falls back to the
// copy at once, and between downloads the copy is read back whenever the tick
// stamp has passed.
std::optional<PendingFetchReport> FetchWithCopy(std::int32_t site, std::int16_t minutes) {
    std::optional<PendingFetchReport> report;
    const double now = timeutil::StampToDaySerial(timeutil::TimeStampNow());
    if (DownloadDue(now, Site(site).LastDownload)) {
        bool fetched = false;
        report = Download(site, fetched);
        if (!fetched) feed::LoadFeedCopy(site);
        StampSite(site, minutes);
    }
    if (SiteDue(site)) feed::LoadFeedCopy(site);
    return report;
}

// The template and key node an instance's items are read by; none for a
// kind (or layout) that shows no items of a feed.
struct ItemShape {
    std::string templateText;
    std::string keyNode;
};

std::optional<ItemShape> ShapeOf(const config::InstanceSettings& settings) {
    switch (settings.SiteType) {
        case config::kSiteTypeNews:
            switch (settings.Style) {
                case config::kStyleDefault: return ItemShape{kDefaultTemplate, kItemNode};
                case config::kStyleTicker: return ItemShape{kTickerTemplate, kItemNode};
                case config::kStyleList: return ItemShape{kListTemplate, kItemNode};
                default: return std::nullopt;
            }
        case config::kSiteTypeFreestyle:
            return ItemShape{settings.Template.Str(), settings.KeyNode.Str()};
        default:
            return std::nullopt;
    }
}

// Extracts the instance's text; returns what its items are read by.
std::optional<ItemShape> Extract(std::int32_t instance) {
    // The extraction shows no message and never lets the host in, so the record
    // stays where it is while its template and key node are read.
    const config::InstanceSettings& settings = config::SettingsOf(instance);
    std::optional<ItemShape> shape = ShapeOf(settings);
    if (shape) {
        ExtractInstanceText(instance, shape->templateText, shape->keyNode);
    } else if (settings.SiteType == config::kSiteTypeNews) {
        StateOf(instance).Text = kErrorWord;  // a layout outside the table
    }
    // any other kind leaves the text as it is
    return shape;
}

void RemoveRemoveString(std::int32_t instance) {
    const config::InstanceSettings& settings = config::SettingsOf(instance);
    if (settings.RS.Empty()) return;
    InstanceState& state = StateOf(instance);
    state.Text = text::ReplaceAll(state.Text.View(), settings.RS.View(), "");
}

// How many news cycles are running. The plug-in's calls come on one thread, so
// more than none at the start of a cycle means it would run inside another,
// from a message loop of that one (a message box, the wait for a fetch).
int& CyclesRunning() {
    static int count = 0;
    return count;
}

// Marks the instance's cycle as running for as long as it runs. The record is
// looked up afresh at the end, since the host may have grown the tables (or
// shut the instance down) while a message box of the cycle was open.
class RunningCycle {
public:
    explicit RunningCycle(std::int32_t instance) : instance_(instance) {
        StateOf(instance).CycleRunning = true;
        ++CyclesRunning();
    }
    ~RunningCycle() {
        --CyclesRunning();
        if (IsOpenInstance(instance_)) StateOf(instance_).CycleRunning = false;
    }
    RunningCycle(const RunningCycle&) = delete;
    RunningCycle& operator=(const RunningCycle&) = delete;

private:
    std::int32_t instance_;
};

}  // namespace

void ExtractInstanceText(std::int32_t instance, std::string_view templateText, std::string_view keyNode) {
    if (!IsOpenInstance(instance)) return;
    StateOf(instance).Text = feed::ExtractFeedText(config::SettingsOf(instance), templateText, keyNode);
}

const char* RunNewsCycle(std::int32_t instance) {
    // Numbers never handed out get an empty text of our own, never a null address.
    static const char kNoText[1] = "";
    if (!IsOpenInstance(instance)) return kNoText;

    const InstanceState& held = StateOf(instance);
    // A message box of a cycle, the wait for its fetch and the host message
    // dispatch the host's messages, and a host timer calls GetNews again, for
    // this instance or another: a cycle inside the running one would fetch
    // (another limit's wait inside this one's) and stack box upon box, so the
    // call gets the text as it is now and takes no hold: the first call after
    // the running cycle has ended runs the cycle.
    if (held.CycleRunning || CyclesRunning() > 0) return held.Text.CStr();
    if (CounterBelow(Counter(), held.HoldUntil, held.HoldTakenAt)) return held.Text.CStr();
    const RunningCycle running(instance);

    config::InstanceSettings& settings = config::SettingsOf(instance);
    if (settings.SiteIndex == -1) {
        settings.SiteIndex = config::FindSiteOfHeldName(settings.SiteName.View(), settings.SiteName.kMaxLength);
        // A site found only now (the site list was read after this instance's
        // load) takes the instance's interval, as the load would have given it.
        if (config::IsSiteNumber(settings.SiteIndex)) Site(settings.SiteIndex).RefreshMinutes = settings.Refreshrate;
    }
    // Without a site (no such name, or an index the table no longer reaches) there
    // is nothing to fetch, extract or time: the text stays as it is.
    const std::int32_t site = settings.SiteIndex;
    if (!config::IsSiteNumber(site)) return StateOf(instance).Text.CStr();

    const std::int16_t minutes = Site(site).RefreshMinutes;
    std::optional<PendingFetchReport> fetchReport;
    switch (config::IsDLF) {
        case 0: fetchReport = FetchForMemory(site, minutes); break;
        case 1: fetchReport = FetchWithCopy(site, minutes); break;
        default: break;  // nothing is fetched; extraction reads what the site holds
    }

    const std::optional<ItemShape> shape = Extract(instance);
    if (fetchReport) SendFetchReport(*fetchReport);
    if (shape) ReportItemRecords(instance, shape->templateText, shape->keyNode);
    platform::Services().host->SendToHost(Globals().HostWindow, VARDEL_MSG_NEWS_CYCLE, 0, 0);

    // The fetch's message boxes and the host message may have let the host in
    // again (dllstartup grows the tables), so the records are looked up afresh.
    RemoveRemoveString(instance);
    InstanceState& state = StateOf(instance);
    const std::uint32_t counter = Counter();
    state.HoldUntil = TickStamp(counter, minutes);
    state.HoldTakenAt = counter;
    return state.Text.CStr();
}

}  // namespace vardel::plugin
