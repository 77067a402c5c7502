#include "host/run/show_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/run/bounded_fetch.h"
#include "host/run/meter_rounds.h"
#include "host/run/round_output.h"
#include "host/run/watch.h"
#include "host/run/watch_display.h"
#include "host/state/fetch_record.h"
#include "host/state/shown_record.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace newsmeter {

#if !defined(_WIN32)
void SilenceStandardError() {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    std::fflush(stderr);
    dup2(null, STDERR_FILENO);
    close(null);
}
#endif

bool Print(const std::string& out) {
    const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    return std::fflush(stdout) == 0 && written;
}

void NoteShown(ShownRecord& shownRecord, const std::vector<ShownItem>& shown, bool watching,
               const ShowOptions& options) {
    if (shownRecord.KeepShown(shown, watching) || options.format->quiet) return;
    if (const std::string problem = shownRecord.ProblemToTell(); !problem.empty()) Note("warning: " + problem);
}

namespace {

int ShowOnce(const RunOptions& runOptions, const Session& session) {
    const ShowOptions& options = runOptions.show;
    FetchRecord record = FetchRecord::OfUser(session.folder);
#if !defined(_WIN32)
    // What the plug-in would download is fetched first, for a bounded time.
    const WaitedFetches waited = FetchWithin(session, options.display.codec, runOptions.waitSeconds);
#endif
    MeterRun run(session, options, record);
    if (const int status = run.Open(); status >= 0) return status;
#if !defined(_WIN32)
    if (options.format->quiet) SilenceStandardError();
    run.Window().IgnoreFetchesOf(waited.pending);
    for (std::size_t i = 0; i < run.Meters().size(); ++i) {
        LiveMeter& meter = run.Meters()[i];
        bool pending = false, unanswered = false;
        for (const std::string& site : meter.sites) {
            pending = pending || waited.pending.count(SiteKey(site));
            unanswered = unanswered || waited.unanswered.count(SiteKey(site));
        }
        if (pending) meter.updating = UpdatingReason(waited.since, SecondsNow());
        // Asked, the plug-in would fetch the site itself and wait for it.
        if (!unanswered) run.Ask(i);
    }
#else
    run.AskAll();
#endif
    run.ReviewSetup();
    // What is on screen, for a click (open) and a scroll (next, previous).
    ShownRecord shownRecord = ShownRecord::OfUser(session.folder, session.profile, BarOf(options.format->name));
    const Round round = ShowRound(run.Meters(), run.Window().Fetches(), options, shownRecord.Anchors(), MillisecondsNow());
    // Noted first: a click that follows the output finds what it showed.
    NoteShown(shownRecord, round.shown, false, options);
    Print(FrameStart(options) + round.text + FrameEnd(options));
    TellFailures(run.Meters(), run.Window().Fetches(), options);
    run.Close();
    return round.status;
}

}  // namespace

int ShowMeters(const RunOptions& runOptions, const Session& session) {
    // Relative feed addresses in the site list are read from the host folder.
    std::error_code ec;
    fs::current_path(session.folder, ec);
    if (ec) return Fail(kExitTrouble, "cannot work in the host folder " + session.folder + ": " + ec.message());
#if defined(_WIN32)
    if (!runOptions.show.display.raw) SetConsoleOutputCP(CP_UTF8);
#endif
    if (runOptions.watch) return Watch(runOptions, session);
    return ShowOnce(runOptions, session);
}

int ShowSetupError(const RunOptions& options, const std::string& why, int status) {
    if (!options.show.format->quiet) Note(why);
    const Round round = SetupErrorRound(options.request.meters, why, options.show);
    Print(FrameStart(options.show) + round.text + FrameEnd(options.show));
    return options.watch ? status : round.status;
}

#if defined(__SANITIZE_ADDRESS__)
#define NEWSMETER_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEWSMETER_LEAK_CHECKED 1
#endif
#endif

// What the plug-in still holds (a feed's whole document, over 100 MiB for a
// large one) goes back to the system with the process instead of node by node
// in the plug-in's unload, which at that size costs a tenth of the run; the
// plug-in keeps nothing unwritten.
void EndAtOnce(int status) {
#if defined(NEWSMETER_LEAK_CHECKED)
    (void)status;
#else
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
#endif
}

}  // namespace newsmeter
