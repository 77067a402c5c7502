#include "host/run/plugin_worker.h"
#include "platform/addresses.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "host/run/new_item_alerts.h"
#include "host/run/watch_schedule.h"
#include "platform/linux/http_client.h"
#include "platform/linux/http_module.h"
#include "vardel/host_window.h"

namespace newsmeter {
namespace {

namespace linux_layer = vardel::platform::linux_layer;

// A plug-in call that takes this long marks its site as one that hangs: it goes
// last in the next round.
constexpr std::int64_t kHungMs = 5000;

// The addresses of a round, fetched ahead on a thread of their own; each one's
// end is noted under the worker's lock, which wakes the worker.
class FetchAhead {
public:
    // onThisThread: fetched before the constructor returns, without a thread.
    FetchAhead(std::vector<std::string> urls, bool onThisThread, std::mutex& mutex, std::condition_variable& changed)
        : urls_(std::move(urls)), ready_(urls_.size(), false), mutex_(mutex), changed_(changed) {
        if (urls_.empty()) return;
        const auto fetch = [this] {
            linux_layer::PrefetchLoads(urls_, [this](std::size_t index, const linux_layer::PrefetchOutcome&) {
                {
                    const std::lock_guard lock(mutex_);
                    ready_[index] = true;
                }
                changed_.notify_all();
            });
        };
        if (onThisThread)
            fetch();
        else
            thread_ = std::thread(fetch);
    }
    ~FetchAhead() { Join(); }
    FetchAhead(const FetchAhead&) = delete;
    FetchAhead& operator=(const FetchAhead&) = delete;

    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    // The addresses answered since the last call (the caller holds the lock).
    std::vector<std::string> TakeReady() {
        std::vector<std::string> ready;
        for (std::size_t i = 0; i < urls_.size(); ++i)
            if (ready_[i] && !taken_.count(urls_[i])) {
                taken_.insert(urls_[i]);
                ready.push_back(urls_[i]);
            }
        return ready;
    }

private:
    std::vector<std::string> urls_;
    std::vector<bool> ready_;
    std::set<std::string> taken_;
    std::mutex& mutex_;
    std::condition_variable& changed_;
    std::thread thread_;
};

// What the plug-in's thread tells of a meter it asked: its texts as they are now.
WorkerEvent MeterEvent(WorkerEvent::Kind kind, std::size_t index, const LiveMeter& meter) {
    WorkerEvent event;
    event.kind = kind;
    event.at = BootMilliseconds();
    event.meter = index;
    event.text = meter.text;
    return event;
}

}  // namespace

PluginWorker::PluginWorker(const ShowOptions& options, FetchRecord& record, NewItemAlerts* alerts)
    : options_(options), record_(record), alerts_(alerts) {}

PluginWorker::~PluginWorker() {
    if (!thread_.joinable()) return;
    bool ended;
    {
        const std::lock_guard lock(mutex_);
        ended = ended_;
    }
    if (ended)
        thread_.join();
    else
        thread_.detach();  // still inside a call: the process ends around it
    if (wake_ >= 0) close(wake_);
}

bool PluginWorker::Start(const Session& session, std::vector<std::string> keepStored) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return false;
    // newsmeter's fetches ahead go through the plug-in's own HTTP module, so that
    // the module's kept answers and connections are the ones its loads use.
    linux_layer::UseHttpModuleFile(
        (std::filesystem::path(session.library).parent_path() / VARDEL_HTTP_MODULE_FILE).string());
    jobs_.push_back(Job{Job::Kind::Open, session, {}, std::move(keepStored)});
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void PluginWorker::Round(RoundRequest request) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(Job{Job::Kind::Round, {}, std::move(request), {}});
    }
    changed_.notify_all();
}

bool PluginWorker::End(int milliseconds) {
    std::unique_lock lock(mutex_);
    endAsked_ = true;
    changed_.notify_all();
    if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return ended_; })) return false;
    lock.unlock();
    thread_.join();
    return true;
}

std::vector<WorkerEvent> PluginWorker::TakeEvents() {
    std::uint64_t count = 0;
    if (read(wake_, &count, sizeof count) < 0) {
        // Nothing was waiting.
    }
    const std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

void PluginWorker::Post(WorkerEvent event) {
    std::vector<WorkerEvent> one;
    one.push_back(std::move(event));
    Post(std::move(one));
}

void PluginWorker::Post(std::vector<WorkerEvent> events) {
    {
        const std::lock_guard lock(mutex_);
        for (WorkerEvent& event : events) events_.push_back(std::move(event));
    }
    const std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
        // The counter is full: the display thread is woken all the same.
    }
}

bool PluginWorker::EndAsked() {
    const std::lock_guard lock(mutex_);
    return endAsked_;
}

void PluginWorker::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return endAsked_ || !jobs_.empty(); });
            if (endAsked_) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        switch (job.kind) {
            case Job::Kind::Open: Open(job.session, job.keepStored); break;
            case Job::Kind::Round:
                if (run_) DoRound(job.round);
                break;
        }
    }
    if (run_) run_->Close();
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

void PluginWorker::Open(const Session& session, const std::vector<std::string>& keepStored) {
    for (const std::string& url : keepStored) linux_layer::KeepStoredAnswer(url);
    run_ = std::make_unique<MeterRun>(session, options_, record_, alerts_ != nullptr);
    // A call's fetch reports go out with its answer, so that the display never
    // shows the new outcome beside the old text.
    run_->Window().ObserveFetches([this](const FetchOutcome& fetch) {
        WorkerEvent event;
        event.kind = WorkerEvent::Kind::Fetched;
        event.at = BootMilliseconds();
        event.fetch = fetch;
        callEvents_.push_back(std::move(event));
    });
    WorkerEvent event;
    const int status = run_->Open();
    event.at = BootMilliseconds();
    if (status >= 0) {
        event.kind = WorkerEvent::Kind::OpenFailed;
        event.status = status;
        run_.reset();
    } else {
        event.kind = WorkerEvent::Kind::Opened;
        event.meters = run_->Meters();
        event.addresses = run_->Addresses();
    }
    Post(std::move(event));
}

bool PluginWorker::Ask(std::size_t index) {
    const std::int64_t start = BootMilliseconds();
    // A merged site that took long is fetched after the others, and what the
    // meter has goes out before it.
    MergedPace pace;
    std::int64_t mergedMs = 0;  // of the merged sites' calls: not the meter's own site's time
    pace.slow = [this](const std::string& site) { return hungSites_.count(SiteKey(site)) > 0; };
    pace.took = [this, &mergedMs](const std::string& site, std::int64_t ms) {
        mergedMs += ms;
        if (ms >= kHungMs)
            hungSites_.insert(SiteKey(site));
        else
            hungSites_.erase(SiteKey(site));
    };
    pace.partial = [this, index](const LiveMeter& meter) {
        WorkerEvent event = MeterEvent(WorkerEvent::Kind::Partial, index, meter);
        event.feedItems = meter.feedItems;
        callEvents_.push_back(std::move(event));
        Post(std::exchange(callEvents_, {}));
    };
    const bool fullCycle = run_->Ask(index, pace);
    const LiveMeter& meter = run_->Meters()[index];
    WorkerEvent event = MeterEvent(WorkerEvent::Kind::Answered, index, meter);
    event.fullCycle = fullCycle;
    if (meter.feedItemsFresh) event.feedItems = meter.feedItems;
    const std::int64_t took = event.at - start - mergedMs;
    callEvents_.push_back(std::move(event));

    const std::string site = SiteKey(meter.site);
    if (took >= kHungMs)
        hungSites_.insert(site);
    else
        hungSites_.erase(site);
    // A call that waited out the connection time-out for a site that then failed
    // to answer: the network is taken to be down.
    const FetchOutcome* last = run_->Window().Fetches().Last(meter.site);
    return took >= linux_layer::kConnectTimeoutMs && last && last->outcome == VARDEL_FETCH_TRANSPORT_ERROR;
}

void PluginWorker::DoRound(const RoundRequest& request) {
    const std::vector<LiveMeter>& meters = run_->Meters();
    const auto addressOf = [this, &meters](std::size_t meter) {
        const auto found = run_->Addresses().find(SiteKey(meters[meter].site));
        return found == run_->Addresses().end() ? std::string() : found->second;
    };

    // First the meters that wait for no answer fetched ahead, the sites that hung
    // last time last of them.
    std::vector<std::size_t> first, later;
    for (const std::size_t meter : request.meters) {
        if (meter >= meters.size()) continue;
        const std::string address = addressOf(meter);
        const bool ahead = std::find(request.fetchAhead.begin(), request.fetchAhead.end(), address) !=
                           request.fetchAhead.end();
        (ahead ? later : first).push_back(meter);
    }
    FetchAhead ahead(request.fetchAhead, request.fetchAhead.size() == 1 && first.empty(), mutex_, changed_);
    std::stable_partition(first.begin(), first.end(),
                          [this, &meters](std::size_t m) { return !hungSites_.count(SiteKey(meters[m].site)); });
    bool networkDown = false;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const std::size_t meter = first[i];
        if (EndAsked()) break;
        if (networkDown && vardel::platform::IsHttpAddress(addressOf(meter))) {
            WorkerEvent event;
            event.kind = WorkerEvent::Kind::PutOff;
            event.at = BootMilliseconds();
            event.meter = meter;
            callEvents_.push_back(std::move(event));
            continue;
        }
        if (Ask(meter)) networkDown = true;
        // The last answer goes out with the round's end.
        if (i + 1 < first.size() || !later.empty()) Post(std::exchange(callEvents_, {}));
    }
    // Then each meter as its site's answer comes.
    while (!later.empty()) {
        std::vector<std::string> ready;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                ready = ahead.TakeReady();
                return endAsked_ || !ready.empty();
            });
            if (endAsked_) break;
        }
        for (const std::string& url : ready) {
            for (auto it = later.begin(); it != later.end();) {
                if (addressOf(*it) != url) {
                    ++it;
                    continue;
                }
                // Ask marks the site as one that hangs by its call's time alone.
                Ask(*it);
                it = later.erase(it);
                // The last answer goes out with the round's end.
                if (!later.empty()) Post(std::exchange(callEvents_, {}));
            }
        }
    }
    if (EndAsked()) {
        // Only fetches ahead run now (no plug-in call is under way): they end.
        linux_layer::StopHttpTransfers();
        ahead.Join();
        Post(std::exchange(callEvents_, {}));
        return;
    }
    ahead.Join();
    run_->ReviewSetup();
    WorkerEvent setUp;
    setUp.kind = WorkerEvent::Kind::SetUp;
    setUp.at = BootMilliseconds();
    for (const LiveMeter& meter : run_->Meters()) setUp.setupErrors.push_back(meter.setupError);
    WorkerEvent done;
    done.kind = WorkerEvent::Kind::RoundDone;
    done.at = setUp.at;
    // The last answer, and what the review's own probes fetched.
    std::vector<WorkerEvent> end = std::exchange(callEvents_, {});
    end.push_back(std::move(setUp));
    end.push_back(std::move(done));
    Post(std::move(end));
    AnnounceNewItems();
}

void PluginWorker::AnnounceNewItems() {
    if (!alerts_) return;
    alerts_->AfterRound(run_->Meters(), run_->Window().Fetches(), run_->Addresses());
    // Their items count as seen from now on: a meter not asked in the next
    // round has nothing new to say then.
    for (LiveMeter& meter : run_->Meters()) meter.feedItemsFresh = false;
}

}  // namespace newsmeter
