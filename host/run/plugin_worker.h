// The plug-in's own thread for --watch on Linux: it makes every call into the
// plug-in, one after the other (the plug-in is single-threaded), while the
// display thread prints, turns items, answers signals and ends. What happens
// here goes to the display thread as events.
//
// A round asks the meters it is given. The sites the display thread expects the
// plug-in to download are fetched ahead, all at once, on a thread of their own
// (platform/linux/http_client.h, PrefetchLoads): each answer is kept for the
// plug-in's own request of that address, which is then answered without a second
// trip. Meters without such a site are asked first, those of sites that hung the
// last time last; the others as their site's answer comes, so a site that hangs
// holds no other. (A round whose only meters wait for one site fetches it on
// this thread: there is nothing else to hold.) After a plug-in call ran into a connection time-out, the
// network counts as down for the rest of the round: the meters whose sites were
// not fetched ahead are put off.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/bars/show_options.h"
#include "host/meters/live_meter.h"
#include "host/plugin/session.h"
#include "host/run/meter_rounds.h"
#include "host/state/fetch_record.h"

namespace newsmeter {

class NewItemAlerts;

struct WorkerEvent {
    enum class Kind {
        Opened,      // the plug-in is loaded and meters holds the meters (no texts yet)
        OpenFailed,  // it could not be: status is the exit status (the reason said)
        Answered,    // the plug-in answered the meter: text, fullCycle, feedItems
        Partial,     // what a meter of merged sites has while some of them take long: text, feedItems
        PutOff,      // the meter was not asked (the network is down)
        Fetched,     // the plug-in reported a fetch: fetch
        SetUp,       // each meter's set-up error after a round: setupErrors
        RoundDone,
    };
    Kind kind = Kind::RoundDone;
    std::int64_t at = 0;  // BootMilliseconds when it happened
    std::size_t meter = 0;
    std::string text;
    bool fullCycle = false;
    // The meter's items with their fields, when they were read in this call.
    std::optional<std::vector<FeedItem>> feedItems;
    FetchOutcome fetch;
    std::vector<std::string> setupErrors;
    std::vector<LiveMeter> meters;
    std::map<std::string, std::string> addresses;  // Opened: the site list's, by SiteKey
    int status = 0;
};

struct RoundRequest {
    std::vector<std::size_t> meters;     // the meters to ask
    std::vector<std::string> fetchAhead;  // addresses to fetch ahead of the plug-in
};

class PluginWorker {
public:
    // alerts: every meter's items are read with their fields (MeterRun), and
    // after each round the new ones are announced on this thread; null: none.
    PluginWorker(const ShowOptions& options, FetchRecord& record, NewItemAlerts* alerts = nullptr);
    ~PluginWorker();
    PluginWorker(const PluginWorker&) = delete;
    PluginWorker& operator=(const PluginWorker&) = delete;

    // Starts the thread, which loads the plug-in and opens the session's meters.
    // The stored bodies of the addresses in keepStored answer their first load
    // without a trip (after a new start: sites the plug-in would not have
    // fetched yet). False when no thread or descriptor could be had.
    bool Start(const Session& session, std::vector<std::string> keepStored);
    void Round(RoundRequest request);
    // Asks the thread to end after its current call; true when it has ended
    // within the milliseconds (the meters shut down), false when a call still
    // runs.
    bool End(int milliseconds);

    // Readable while events wait; TakeEvents empties it.
    int Descriptor() const { return wake_; }
    std::vector<WorkerEvent> TakeEvents();

private:
    struct Job {
        enum class Kind { Open, Round } kind;
        Session session;
        RoundRequest round;
        std::vector<std::string> keepStored;
    };

    void Run();
    void Post(WorkerEvent event);
    // Several events at once: the display thread takes them together.
    void Post(std::vector<WorkerEvent> events);
    void Open(const Session& session, const std::vector<std::string>& keepStored);
    void DoRound(const RoundRequest& request);
    // Asks the meter; its answer and the call's fetch reports wait in
    // callEvents_ for the next Post. True when the call ran into the connection
    // time-out of a site that then failed.
    bool Ask(std::size_t meter);
    bool EndAsked();
    // The new items of the meters read in the round, announced after its end
    // went out, so that the display never waits for them.
    void AnnounceNewItems();

    const ShowOptions& options_;
    FetchRecord& record_;
    NewItemAlerts* alerts_ = nullptr;
    std::unique_ptr<MeterRun> run_;
    std::set<std::string> hungSites_;  // by SiteKey: sites whose last fetch took long
    std::vector<WorkerEvent> callEvents_;  // the fetch reports of the call under way
    std::thread thread_;
    int wake_ = -1;

    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::vector<WorkerEvent> events_;
    bool endAsked_ = false;
    bool ended_ = false;
};

}  // namespace newsmeter
