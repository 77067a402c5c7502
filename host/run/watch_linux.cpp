// --watch on Linux: the display thread. The plug-in thread (plugin_worker.h)
// makes every plug-in call; this thread decides when to ask which meter, prints,
// turns items, follows edits and the network, and ends.
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "host/bars/bar_clicks.h"
#include "host/desktop/detached_program.h"
#include "host/messages.h"
#include "host/meters/meter_state.h"
#include "host/run/meter_rounds.h"
#include "host/run/round_output.h"
#include "platform/addresses.h"
#include "host/run/new_item_alerts.h"
#include "host/run/plugin_worker.h"
#include "host/run/watch.h"
#include "host/run/watch_display.h"
#include "host/run/watch_events.h"
#include "host/run/watch_schedule.h"
#include "host/run/watched_files.h"
#include "host/state/shown_record.h"
#include "text/number.h"
#include "vardel/host_window.h"

namespace newsmeter {
namespace {

// A stop gives the plug-in call under way this long before the process ends
// around it (the plug-in replaces its files whole: nothing is left torn).
constexpr int kEndGraceMs = 1500;
// The writes of one save of an editor come together.
constexpr std::int64_t kEditSettleMs = 300;
// The network's events of one change come together: the retry waits for them
// to settle, but no longer than the longest settle after the first.
constexpr std::int64_t kNetworkSettleMs = 3000;
constexpr std::int64_t kNetworkSettleLongestMs = 15'000;
// Failed sites are tried again after a change of the network at most this often.
constexpr std::int64_t kRetrySpacingMs = 60'000;
// A meter put off while the network was down is asked again this much later.
constexpr std::int64_t kPutOffMs = 60'000;
// A download stamp further ahead than the hold-off was made by a clock set back:
// the plug-in takes it as passed.
constexpr std::int64_t kLongestStampMs = 6 * 60'000;

// What a new start of --watch hands to the next: the addresses whose first load
// its stored body answers, one a line.
constexpr char kStoredAnswersVariable[] = "NEWSMETER_STORED_ANSWERS";
// And the programs it started that still run (detached_program.h), so that the
// new start collects them when they end and counts them.
constexpr char kProgramsVariable[] = "NEWSMETER_PROGRAMS";
// And that its output has begun (a format's frame, such as i3bar's header, is
// not written again).
constexpr char kOutputBegunVariable[] = "NEWSMETER_OUTPUT_BEGUN";

bool TakeOutputBegun() {
    const char* begun = std::getenv(kOutputBegunVariable);
    const bool taken = begun && *begun;
    unsetenv(kOutputBegunVariable);
    return taken;
}

void TakeStartedPrograms() {
    if (const char* text = std::getenv(kProgramsVariable)) AdoptDetachedPrograms(text);
    unsetenv(kProgramsVariable);
}

std::vector<std::string> TakeStoredAnswers() {
    std::vector<std::string> addresses;
    const char* text = std::getenv(kStoredAnswersVariable);
    for (std::string_view rest = text ? text : ""; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        if (end != 0) addresses.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    unsetenv(kStoredAnswersVariable);
    return addresses;
}

// Whether standard input is the one of an i3blocks above this process:
// i3blocks 1.4 hands its blocks, persistent ones too, its own standard input,
// which is i3bar's click stream for i3blocks itself (a later i3blocks gives a
// persistent block a pipe of its own, with its clicks). Read here, those
// clicks would be taken from i3blocks and every other block.
bool InputIsI3blocksOwn() {
    struct stat own {};
    if (fstat(STDIN_FILENO, &own) != 0) return false;
    pid_t pid = getppid();
    for (int level = 0; level < 8 && pid > 1; ++level) {
        const std::string proc = "/proc/" + std::to_string(pid);
        std::string line;  // "PID (NAME) STATE PARENT ..."
        if (FILE* file = std::fopen((proc + "/stat").c_str(), "r")) {
            char buffer[512];
            line.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
            std::fclose(file);
        }
        const std::size_t nameStart = line.find(" ("), nameEnd = line.rfind(") ");
        if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart) return false;
        if (line.compare(nameStart + 2, nameEnd - nameStart - 2, "i3blocks") == 0) {
            struct stat theirs {};
            return stat((proc + "/fd/0").c_str(), &theirs) == 0 && theirs.st_dev == own.st_dev &&
                   theirs.st_ino == own.st_ino;
        }
        const std::size_t parent = line.find(' ', nameEnd + 2);
        if (parent == std::string::npos) return false;
        pid = static_cast<pid_t>(std::strtol(line.c_str() + parent + 1, nullptr, 10));
    }
    return false;
}

// The program's own file, as it was started (read at once: a later look at an
// upgraded program would find its file gone).
const std::string& ProgramFile() {
    static const std::string file = [] {
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("/proc/self/exe");
    }();
    return file;
}

// Replaces the process with a new start of newsmeter with the same command line
// (the same process, output and parent). Every descriptor but the standard three
// closes on the way (libcurl's kept connections included); the blocked signals
// stay blocked, so one that comes meanwhile waits for the new start's handling.
void StartAnew(const RunOptions& run, const std::string& storedAnswers, bool outputBegun) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Relative paths of the command line are read from where it was started.
    if (!run.startFolder.empty() && chdir(run.startFolder.c_str()) != 0) {
        std::fprintf(stderr, "newsmeter: cannot start anew in %s; the meters stay as they were\n",
                     run.startFolder.c_str());
        return;
    }
    setenv(kStoredAnswersVariable, storedAnswers.c_str(), 1);
    setenv(kProgramsVariable, DetachedProgramsText().c_str(), 1);
    setenv(kOutputBegunVariable, outputBegun ? "1" : "", 1);
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 65536; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    std::vector<char*> argv;
    for (const std::string& argument : run.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(ProgramFile().c_str(), argv.data());
    execv("/proc/self/exe", argv.data());
    const int error = errno;
    unsetenv(kStoredAnswersVariable);
    unsetenv(kProgramsVariable);
    unsetenv(kOutputBegunVariable);
    std::fprintf(stderr, "newsmeter: cannot start anew (%s); the meters stay as they were\n", std::strerror(error));
    std::fflush(stderr);
}

class WatchLoop {
public:
    WatchLoop(const RunOptions& run, const Session& session, PluginWorker& worker,
              const std::vector<std::string>& answeredFromStore, NewItemAlerts* alerts, bool outputBegun)
        : run_(run),
          alerts_(alerts),
          options_(run.show),
          session_(session),
          worker_(worker),
          record_(FetchRecord::OfUser(session.folder)),
          display_(run.show, session, [](const std::string& text) { return WriteWatchOutput(text); }, outputBegun) {
        // The session is made again after an edit from what it is now (the
        // program works inside the host folder since it began).
        request_ = run.request;
        request_.folder = session.folder;
        request_.profile = session.profile;
        request_.library = session.library;
        answeredFromStore_.insert(answeredFromStore.begin(), answeredFromStore.end());
    }

    int Run(WatchEvents& events) {
        for (;;) {
            std::int64_t now = BootMilliseconds();
            for (WorkerEvent& event : worker_.TakeEvents()) Apply(event, now);
            if (endStatus_) break;
            if (opened_ && !busy_) Begin(now);
            if (opened_ && !Show(now)) break;  // the reader is gone
            const WatchWake wake = events.Wait(NextWake(BootMilliseconds()), worker_.Descriptor());
            now = BootMilliseconds();
            if (wake.stop) break;
            if (wake.roundAsked || wake.clockJumped) forceRound_ = true;
            if (wake.restartAsked) restartAsked_ = true;
            if (wake.filesEdited) editCheckAt_ = std::min(editCheckAt_, now + kEditSettleMs);
            if (wake.networkChanged) NoteNetworkChange(now);
            if (!wake.input.empty()) TakeClicks(wake.input);
        }
        display_.Forget();
        if (!worker_.End(kEndGraceMs)) {
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(endStatus_.value_or(kExitDone));
        }
        return endStatus_.value_or(kExitDone);
    }

private:
    // The bar's clicks: each runs its button's command on the meter clicked, as
    // a newsmeter of its own, detached (open loads the plug-in, which this
    // process's thread may be using for a while; next and previous wake this
    // watch when they have stepped).
    void TakeClicks(std::string_view input) {
        for (const BarClick& click : clicks_.Take(input)) {
            const char* command = ClickCommand(click.button);
            const LiveMeter* meter = MeterClicked(click);
            if (!command || !meter || options_.clicks.program.empty()) continue;
            std::vector<std::string> words = {options_.clicks.program, command, "--format", options_.format->name,
                                              "--meter", meter->name, "--profile", session_.profile};
            if (std::string_view(command) == "open") words.insert(words.end(), {"--library", session_.library});
            words.push_back(session_.folder);
            std::string error;
            if (!StartDetached(words, error) && !options_.format->quiet) {
                std::fprintf(stderr, "newsmeter: %s\n", error.c_str());
                std::fflush(stderr);
            }
        }
        ReapDetachedPrograms();
    }

    // The meter a click names as the instance of its block (the i3bar
    // format's, named "newsmeter"); in a block that the bar names (i3blocks),
    // the last meter shown, which that block shows.
    const LiveMeter* MeterClicked(const BarClick& click) const {
        for (const LiveMeter& meter : meters_)
            if (MeterKey(meter.name) == MeterKey(click.instance)) return &meter;
        return click.name == "newsmeter" || meters_.empty() ? nullptr : &meters_.back();
    }

    // What to do now that the plug-in thread is free: take an edit, retry failed
    // sites, or start a round.
    void Begin(std::int64_t now) {
        if (restartAsked_ || editCheckAt_ <= now) {
            editCheckAt_ = kNever;
            TakeEdits(now, std::exchange(restartAsked_, false));
            if (busy_) return;
        }
        if (networkRetryAt_ <= now) {
            RetryFailedSites(now);
            if (busy_) return;
        }
        if (forceRound_ || schedule_->NextRound(now) <= now) StartRound(now);
    }

    void Apply(WorkerEvent& event, std::int64_t now) {
        const std::size_t m = event.meter;
        const bool known = m < meters_.size();
        switch (event.kind) {
            case WorkerEvent::Kind::Opened: Opened(event, now); break;
            case WorkerEvent::Kind::OpenFailed: endStatus_ = event.status; break;
            case WorkerEvent::Kind::Answered:
                if (!known || !meters_[m].gone.empty()) break;
                meters_[m].text = std::move(event.text);
                if (event.feedItems) {
                    meters_[m].feedItems = std::move(*event.feedItems);
                    meters_[m].feedItemsRead = true;
                }
                waiting_[m] = 0;
                answered_[m] = true;
                schedule_->Answered(m, event.at, event.fullCycle);
                break;
            case WorkerEvent::Kind::Partial:
                // Shown, and still waited for (marked updating after a while).
                if (!known) break;
                meters_[m].text = std::move(event.text);
                if (event.feedItems) {
                    meters_[m].feedItems = std::move(*event.feedItems);
                    meters_[m].feedItemsRead = true;
                }
                answered_[m] = true;
                break;
            case WorkerEvent::Kind::PutOff:
                if (!known) break;
                waiting_[m] = 0;
                answered_[m] = true;
                schedule_->PutOff(m, event.at + kPutOffMs);
                break;
            case WorkerEvent::Kind::Fetched:
                fetches_.Record(event.fetch);
                if (schedule_) schedule_->Fetched(SiteKey(event.fetch.site), event.at);
                break;
            case WorkerEvent::Kind::SetUp:
                for (std::size_t i = 0; i < meters_.size() && i < event.setupErrors.size(); ++i)
                    meters_[i].setupError = event.setupErrors[i];
                break;
            case WorkerEvent::Kind::RoundDone: busy_ = false; break;
        }
    }

    void Opened(WorkerEvent& event, std::int64_t now) {
        meters_ = std::move(event.meters);
        addresses_ = std::move(event.addresses);
        waiting_.assign(meters_.size(), now);
        answered_.assign(meters_.size(), false);
        const ProfileIndex profile(session_.profileText);
        isDlf_ = vardel::text::Int16FromText(profile.ReadString("DLF", "IsDLF", "0", kWholeValue));
        std::vector<MeterTiming> timings;
        for (const LiveMeter& meter : meters_)
            timings.push_back({SiteKey(meter.site), vardel::text::Int16FromText(
                                                        profile.ReadString(meter.name, "Refreshrate", "5", kWholeValue))});
        schedule_.emplace(std::move(timings), isDlf_, static_cast<std::int64_t>(run_.intervalSeconds * 1000));
        files_ = WatchedFiles::Read(session_, options_.display.codec);
        TakeStamps(now);
        AdoptRecord(record_, addresses_, fetches_);
        opened_ = true;
        openedAt_ = now;
        busy_ = false;
        forceRound_ = true;
        if (options_.format->quiet) SilenceStandardError();
    }

    void StartRound(std::int64_t now) {
        if (files_.MayHaveChanged(session_)) {
            TakeEdits(now, false);
            if (busy_) return;
        }
        // Another run's attempt (a bar's one-shot, another watch) counts here too.
        AdoptRecord(record_, addresses_, fetches_);
        const std::vector<std::size_t> heldOut = schedule_->Due(now);
        std::vector<std::size_t> ask = heldOut;
        if (std::exchange(forceRound_, false)) {
            ask.clear();
            for (std::size_t i = 0; i < meters_.size(); ++i) ask.push_back(i);
        }
        if (ask.empty()) return;
        RoundRequest request;
        request.meters = ask;
        std::set<std::string> ahead;
        // In disk-copy mode nothing is fetched ahead: whether the plug-in
        // downloads is its download stamp's to say, to the second, and a fetch
        // ahead that its cycle does not take is a download of its own, with the
        // plug-in's following at its next cycle.
        for (const std::size_t m : isDlf_ == 1 ? std::vector<std::size_t>{} : heldOut) {
            const std::string site = SiteKey(meters_[m].site);
            const auto address = addresses_.find(site);
            if (address != addresses_.end() && vardel::platform::IsHttpAddress(address->second) &&
                schedule_->WillDownload(site, now) && !answeredFromStore_.count(address->second) &&
                ahead.insert(address->second).second)
                request.fetchAhead.push_back(address->second);
        }
        answeredFromStore_.clear();  // their first loads are over
        for (const std::size_t m : request.meters)
            if (!waiting_[m]) waiting_[m] = now;
        schedule_->RoundStarted(now);
        worker_.Round(std::move(request));
        busy_ = true;
    }

    // Shows the meters now; false when the reader is gone.
    bool Show(std::int64_t now) {
        bool allAnswered = true;
        for (const bool answered : answered_) allAnswered = allAnswered && answered;
        // The first output waits a moment for every meter's first answer.
        if (!shownOnce_ && !allAnswered && now - openedAt_ < kUpdatingAfterMs) return true;
        shownOnce_ = true;
        const std::int64_t wallNow = MillisecondsNow();
        for (std::size_t i = 0; i < meters_.size(); ++i) {
            const bool slow = waiting_[i] && now - waiting_[i] >= kUpdatingAfterMs;
            meters_[i].updating = slow ? UpdatingReason((wallNow - (now - waiting_[i])) / 1000, wallNow / 1000) : "";
        }
        return display_.Show(meters_, fetches_, wallNow);
    }

    // When something can change what is shown next, on the boot-time clock.
    std::int64_t NextWake(std::int64_t now) const {
        std::int64_t wake = kNever;
        if (!opened_) return wake;
        if (!busy_) {
            wake = std::min({forceRound_ || restartAsked_ ? now : schedule_->NextRound(now), editCheckAt_,
                             networkRetryAt_});
        }
        const std::int64_t turn = display_.MillisecondsToNextTurn(meters_);
        if (turn >= 0) wake = std::min(wake, now + turn);
        for (const std::int64_t since : waiting_)
            if (since && now - since < kUpdatingAfterMs) wake = std::min(wake, since + kUpdatingAfterMs);
        if (!shownOnce_) wake = std::min(wake, openedAt_ + kUpdatingAfterMs);
        return wake;
    }

    // Disk-copy mode: when each site's download stamp passes.
    void TakeStamps(std::int64_t now) {
        if (isDlf_ != 1) return;
        for (const auto& [site, stamp] : files_.stamps) {
            const std::int64_t in = MillisecondsUntil(stamp);
            schedule_->DownloadStampPasses(site, in > kLongestStampMs ? now - 1 : now + in);
        }
    }

    // After an edit of the profile or the site list (or on SIGHUP, anyway): a
    // new start of the plug-in when the meters or sites differ; the new stamps
    // in any case.
    void TakeEdits(std::int64_t now, bool anyway) {
        if (!anyway && !files_.MayHaveChanged(session_)) return;
        WatchedFiles read = WatchedFiles::Read(session_, options_.display.codec);
        const bool differ = read.MetersDiffer(files_);
        files_ = std::move(read);
        TakeStamps(now);
        if (!differ && !anyway) return;
        Session next;
        if (PrepareSession(request_, run_.program.c_str(), next) >= 0) {
            std::fprintf(stderr, "newsmeter: the meters stay as they were until the files are mended\n");
            std::fflush(stderr);
            MarkGoneMeters();
            return;
        }
        Restart(next, now);
    }

    // The meters whose sections the profile no longer has show as errors, with
    // nothing of their old text: a bar would show their last headline as fine
    // for ever. A new start once the files are mended shows them again.
    void MarkGoneMeters() {
        const ProfileIndex profile(files_.profileText);
        for (LiveMeter& meter : meters_) {
            if (profile.HasSection(meter.name)) continue;
            meter.gone = "the profile " + session_.profile + " has no section [" + meter.name + "] any more";
            meter.text.clear();
            meter.feedItems.clear();
        }
    }

    // A change of the network while a site's last fetch found no server: the
    // failed sites are tried again once the change has settled.
    void NoteNetworkChange(std::int64_t now) {
        if (FailedNetworkSites(now).empty()) return;
        if (networkRetryAt_ == kNever) networkFirstChange_ = now;
        const std::int64_t settled = std::min(now + kNetworkSettleMs, networkFirstChange_ + kNetworkSettleLongestMs);
        networkRetryAt_ = std::max(settled, lastRetry_ + kRetrySpacingMs);
    }

    // The shown sites (by SiteKey) whose last fetch found no server, and that no
    // round will fetch soon anyway.
    std::set<std::string> FailedNetworkSites(std::int64_t now) const {
        std::set<std::string> failed;
        for (std::size_t i = 0; i < meters_.size(); ++i) {
            const std::string site = SiteKey(meters_[i].site);
            const FetchOutcome* last = fetches_.Last(site);
            const auto address = addresses_.find(site);
            if (last && last->outcome == VARDEL_FETCH_TRANSPORT_ERROR && address != addresses_.end() &&
                vardel::platform::IsHttpAddress(address->second) && schedule_->HeldUntil(i) > now + kCoalesceMs)
                failed.insert(site);
        }
        return failed;
    }

    // newsmeter started anew, so that the plug-in fetches the failed sites now:
    // in download-only mode its interval holds a failed site for as long as a
    // good one, and nothing but a new start clears it. In disk-copy mode the
    // failed download's stamp holds the site five minutes, as the plug-in's
    // rules say: the retry waits for the first stamp to pass.
    void RetryFailedSites(std::int64_t now) {
        networkRetryAt_ = kNever;
        const std::set<std::string> failed = FailedNetworkSites(now);
        if (failed.empty() || (isDlf_ != 0 && isDlf_ != 1)) return;
        if (isDlf_ == 1) {
            std::int64_t firstPasses = kNever;
            for (const std::string& site : failed)
                firstPasses = std::min(firstPasses, schedule_->WillDownload(site, now) ? now : schedule_->StampPasses(site));
            if (firstPasses > now) {
                networkRetryAt_ = firstPasses;
                return;
            }
        }
        lastRetry_ = now;
        Restart(session_, now);
    }

    // Starts newsmeter anew, as the same process (its bar keeps reading the
    // same pipe): the plug-in reads the profile and the site list only when it
    // starts, and a new start clears every hold, which nothing through its
    // exports does. The sites that are well and not due (download-only mode:
    // the plug-in would not fetch them yet) are answered from their stored
    // bodies in the new start, so that only the others make a trip. When the
    // program cannot be started, the old one goes on.
    void Restart(const Session& next, std::int64_t now) {
        const std::map<std::string, std::string> nextAddresses = ReadSiteAddresses(next, options_.display.codec);
        std::string keepStored;
        if (isDlf_ == 0) {
            for (const auto& [site, address] : addresses_) {
                const auto after = nextAddresses.find(site);
                const FetchOutcome* last = fetches_.Last(site);
                if (after == nextAddresses.end() || after->second != address || !vardel::platform::IsHttpAddress(address) || !last ||
                    last->Failed() || schedule_->WillDownload(site, now))
                    continue;
                keepStored += address + "\n";
            }
        }
        if (alerts_) alerts_->TellWaitingDropped();
        StartAnew(run_, keepStored, display_.Begun());
        // Still here: the program could not be started; the meters go on as they
        // were, in the host folder (which may have gone meanwhile).
        (void)!chdir(session_.folder.c_str());
    }

    const RunOptions& run_;
    NewItemAlerts* alerts_;  // null: none
    const ShowOptions& options_;
    Session session_;
    SessionRequest request_;
    PluginWorker& worker_;
    FetchRecord record_;
    WatchDisplay display_;
    ClickReader clicks_;
    WatchedFiles files_;
    std::vector<LiveMeter> meters_;
    std::vector<std::int64_t> waiting_;  // since when each meter waits for its answer; 0: it does not
    std::vector<bool> answered_;
    std::map<std::string, std::string> addresses_;
    FetchStatus fetches_;
    std::optional<WatchSchedule> schedule_;
    std::set<std::string> answeredFromStore_;  // addresses a new start's first loads take from the store
    int isDlf_ = 0;
    bool opened_ = false;
    bool busy_ = true;  // the plug-in thread opens the meters or runs a round
    bool forceRound_ = false;
    bool restartAsked_ = false;
    bool shownOnce_ = false;
    std::int64_t openedAt_ = 0;
    std::int64_t editCheckAt_ = kNever;
    std::int64_t networkRetryAt_ = kNever;
    std::int64_t networkFirstChange_ = kNever;
    std::int64_t lastRetry_ = -kRetrySpacingMs;
    std::optional<int> endStatus_;
};

}  // namespace

int Watch(const RunOptions& options, const Session& session) {
    const std::vector<std::string> answeredFromStore = TakeStoredAnswers();
    TakeStartedPrograms();
    std::string error;
    WatchEvents events;
    // The signals are taken before the plug-in's thread starts, so that it
    // inherits them blocked.
    if (!events.Open(session.profile, session.SiteList(), error)) return Fail(kExitTrouble, error);
    // New items are found and announced on the plug-in's thread after each
    // round; the notifier's thread too inherits the signals blocked.
    std::unique_ptr<NewItemAlerts> alerts;
    if (options.alerts.Any()) {
        alerts = std::make_unique<NewItemAlerts>(options.alerts, session.folder, session.profile,
                                                 options.show.display.codec);
        if (!alerts->Start(error)) return Fail(kExitUsage, error);
    }
    // The plug-in thread's record: its fetch reports go into it.
    FetchRecord record = FetchRecord::OfUser(session.folder);
    PluginWorker worker(options.show, record, alerts.get());
    if (!worker.Start(session, answeredFromStore)) return Fail(kExitTrouble, "cannot start the plug-in's thread");
    const bool outputBegun = TakeOutputBegun();
    if (options.show.format->clicksOnInput && !InputIsI3blocksOwn()) events.WatchInput();
    WatchLoop loop(options, session, worker, answeredFromStore, alerts.get(), outputBegun);
    return loop.Run(events);
}

}  // namespace newsmeter
