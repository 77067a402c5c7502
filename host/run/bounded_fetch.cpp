#include "host/run/bounded_fetch.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "host/files/site_list_file.h"
#include "host/meters/meter_selection.h"
#include "host/run/watched_files.h"
#include "host/state/fetch_record.h"
#include "host/state/fetch_status.h"
#include "platform/addresses.h"
#include "platform/linux/http_cache.h"
#include "platform/linux/http_client.h"
#include "platform/linux/http_module.h"
#include "text/number.h"
#include "vardel/host_window.h"

namespace newsmeter {
namespace {

namespace linux_layer = vardel::platform::linux_layer;
using Clock = std::chrono::steady_clock;

// A download stamp further ahead than this is none the plug-in honours (the
// clock was set back): the site is due.
constexpr std::int64_t kLongestStampMs = 6 * 60'000;

// An address the plug-in would download now, the sites (UTF-8) that have it,
// and its lock while this run holds it.
struct DueFetch {
    std::string url;
    std::vector<std::string> sites;
    std::unique_ptr<linux_layer::AddressLock> lock;
};

std::vector<DueFetch> DueFetches(const Session& session, const TextCodec& codec, int isDlf) {
    const ProfileIndex profile(session.profileText);
    const std::map<std::string, std::string> addresses = ReadSiteAddresses(session, codec);
    std::map<std::string, double> stamps;
    if (isDlf == 1) stamps = WatchedFiles::Read(session, codec).stamps;
    std::vector<DueFetch> due;
    std::set<std::string> seen;
    const auto add = [&](const std::string& site) {
        const std::string key = SiteKey(site);
        if (!seen.insert(key).second) return;
        const auto address = addresses.find(key);
        if (address == addresses.end() || !vardel::platform::IsHttpAddress(address->second)) return;
        if (const auto stamp = stamps.find(key); stamp != stamps.end()) {
            const std::int64_t in = MillisecondsUntil(stamp->second);
            if (in > 0 && in <= kLongestStampMs) return;  // the plug-in reads the copy on disk
        }
        for (DueFetch& fetch : due)
            if (fetch.url == address->second) return fetch.sites.push_back(site);
        due.push_back(DueFetch{address->second, {site}, nullptr});
    };
    for (std::size_t i = 0; i < session.meters.size(); ++i) {
        add(codec.PluginToUtf8(session.sites[i]));
        for (const KeyValue& merged : ReadSelectionSettings(profile, session.meters[i]).merge)
            add(codec.PluginToUtf8(merged.value));
    }
    return due;
}

long MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<long>(left) : 0;
}

// Fetches the addresses ahead of the plug-in, each under its lock that the
// caller holds (held, by index), until each has answered or the deadline has
// come, when the rest are stopped; whether each answered in time.
std::vector<bool> PrefetchUntil(const std::vector<std::string>& urls, const std::vector<linux_layer::AddressLock*>& held,
                                Clock::time_point deadline) {
    if (urls.empty()) return {};
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<bool> answered;
        bool over = false;
    };
    auto shared = std::make_shared<Shared>();
    shared->answered.assign(urls.size(), false);
    const auto fetch = [shared, urls, held] {
        linux_layer::PrefetchLoads(
            urls,
            [&shared](std::size_t index, const linux_layer::PrefetchOutcome&) {
                const std::lock_guard lock(shared->mutex);
                shared->answered[index] = true;
                shared->changed.notify_all();
            },
            held);
        const std::lock_guard lock(shared->mutex);
        shared->over = true;
        shared->changed.notify_all();
    };
    std::thread thread;
    try {
        thread = std::thread(fetch);
    } catch (const std::system_error&) {
        fetch();  // no thread to be had: the fetch is waited out
        return shared->answered;
    }
    std::unique_lock lock(shared->mutex);
    shared->changed.wait_until(lock, deadline, [&shared] { return shared->over; });
    const std::vector<bool> answered = shared->answered;
    // A stop that comes before the module is open stops nothing: again, until over.
    while (!shared->over) {
        lock.unlock();
        linux_layer::StopHttpTransfers();
        lock.lock();
        shared->changed.wait_for(lock, std::chrono::milliseconds(50), [&shared] { return shared->over; });
    }
    lock.unlock();
    thread.join();
    return answered;
}

// A new feed in disk-copy mode takes the sites' download stamps away, so that
// the next run's plug-in downloads it (from the HTTP cache) instead of reading
// its copy for five minutes.
void ForgetDownloads(const DueFetch& fetch, const Session& session, const TextCodec& codec) {
    const vardel::text::CodePage& page = codec.PluginCodePage();
    SiteListFile file(session.folder, page);
    file.Change([&](SiteList& list) {
        for (const std::string& site : fetch.sites)
            if (const int found = list.Find(page.FromUtf8(site)); found >= 0) list.ForgetDownload(found);
        return std::string();
    });
}

// What the detached fetch came to, where the next run is to know it: a failure
// goes into the fetch record (the plug-in would have reported it), and a new
// feed that the transfer itself brought (not the fetch ahead, whose answers
// were dealt with under their locks) takes the download stamps away.
void NoteDetachedOutcome(const DueFetch& fetch, const linux_layer::HttpTransferOutcome& outcome, bool renewed,
                         const Session& session, const TextCodec& codec, int isDlf) {
    const bool failed = !outcome.completed || outcome.status < 200 || outcome.status >= 400;
    if (failed) {
        FetchRecord record = FetchRecord::OfUser(session.folder);
        for (const std::string& site : fetch.sites) {
            FetchOutcome failure;
            failure.outcome = outcome.completed ? VARDEL_FETCH_HTTP_STATUS : VARDEL_FETCH_TRANSPORT_ERROR;
            failure.httpStatus = static_cast<std::int32_t>(outcome.status);
            failure.site = site;
            failure.address = vardel::platform::WithoutUserinfo(fetch.url);
            failure.reason = outcome.completed ? outcome.reasonPhrase : outcome.error;
            record.Keep(failure, SecondsNow());
        }
        return;
    }
    if (isDlf == 1 && !renewed && !outcome.fromCache) ForgetDownloads(fetch, session, codec);
}

// The fetches that did not answer in time go on in a process of their own,
// detached from the run (its own session, no descriptor of the bar's), which
// holds their locks (inherited) until its own transfer takes each one's turn
// and stores the answer. The run does not wait for it.
void FetchDetached(std::vector<DueFetch*>& pending, const Session& session, const TextCodec& codec, int isDlf) {
    const pid_t first = fork();
    if (first < 0) return;  // the next run tries again
    if (first > 0) {
        waitpid(first, nullptr, 0);
        return;
    }
    setsid();
    if (fork() != 0) _exit(0);  // the fetch is reparented: nobody waits for it
    if (const int null = open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) close(null);
    }
    std::vector<std::string> urls;
    std::vector<linux_layer::AddressLock*> held;
    for (const DueFetch* fetch : pending) {
        urls.push_back(fetch->url);
        held.push_back(fetch->lock.get());
    }
    std::vector<bool> renewed(urls.size(), false);
    linux_layer::PrefetchLoads(
        urls,
        [&renewed](std::size_t index, const linux_layer::PrefetchOutcome& outcome) {
            renewed[index] = outcome.kept && outcome.completed && outcome.status >= 200 && outcome.status < 300;
        },
        held);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        DueFetch* fetch = pending[i];
        // Before the lock goes: a run that takes it next must find the stamp
        // gone, or its plug-in shows its old copy beside the answer just kept.
        if (isDlf == 1 && renewed[i]) ForgetDownloads(*fetch, session, codec);
        fetch->lock.reset();  // the transfer below takes the turn, and the answer just kept
        linux_layer::HttpTransferRequest request;
        request.url = fetch->url;
        const linux_layer::HttpTransferOutcome outcome =
            linux_layer::HttpTransfer(request, [](long, std::string_view) { return true; });
        NoteDetachedOutcome(*fetch, outcome, renewed[i], session, codec, isDlf);
    }
    _exit(0);
}

}  // namespace

WaitedFetches FetchWithin(const Session& session, const TextCodec& codec, double waitSeconds) {
    WaitedFetches waited;
    waited.since = SecondsNow();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(waitSeconds * 1000));
    const int isDlf = vardel::text::Int16FromText(
        ProfileIndex(session.profileText).ReadString("DLF", "IsDLF", "0", kWholeValue));
    if (isDlf != 0 && isDlf != 1) return waited;  // the plug-in fetches nothing
    std::vector<DueFetch> due = DueFetches(session, codec, isDlf);
    if (due.empty()) return waited;
    // The plug-in's own HTTP module: its loads take the answers kept here.
    linux_layer::UseHttpModuleFile(
        (std::filesystem::path(session.library).parent_path() / VARDEL_HTTP_MODULE_FILE).string());

    const std::string cache = linux_layer::HttpCacheFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    std::vector<DueFetch*> fetch, elsewhere;
    for (DueFetch& one : due) {
        if (cache.empty()) {
            fetch.push_back(&one);
            continue;
        }
        one.lock = std::make_unique<linux_layer::AddressLock>(cache, one.url, MillisecondsLeft(deadline));
        if (!one.lock->Held()) {
            one.lock.reset();
            elsewhere.push_back(&one);  // another run fetches it now
        } else if (!one.lock->Waited() || !linux_layer::KeepStoredAnswer(one.url)) {
            fetch.push_back(&one);
        } else {
            one.lock.reset();  // the run before stored its answer: the plug-in takes it
        }
    }
    std::vector<std::string> urls;
    std::vector<linux_layer::AddressLock*> held;
    for (const DueFetch* one : fetch) {
        urls.push_back(one->url);
        held.push_back(one->lock.get());
    }
    const std::vector<bool> answered = PrefetchUntil(urls, held, deadline);
    std::vector<DueFetch*> late;
    for (std::size_t i = 0; i < fetch.size(); ++i) {
        if (answered[i])
            fetch[i]->lock.reset();
        else
            late.push_back(fetch[i]);
    }
    if (!late.empty()) FetchDetached(late, session, codec, isDlf);
    late.insert(late.end(), elsewhere.begin(), elsewhere.end());
    for (DueFetch* one : late) {
        one->lock.reset();  // the detached fetch holds it on
        const bool stored = linux_layer::KeepStoredAnswer(one->url);
        for (const std::string& site : one->sites) {
            waited.pending.insert(SiteKey(site));
            if (!stored) waited.unanswered.insert(SiteKey(site));
        }
    }
    return waited;
}

}  // namespace newsmeter

#endif
