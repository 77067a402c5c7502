#include "host/run/show_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/bars/round_output.h"
#include "host/meters/setup_review.h"
#include "host/plugin/plugin_host.h"
#include "host/run/meter_rounds.h"
#include "host/run/stop_signals.h"
#include "host/run/watch.h"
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
namespace {

#if !defined(_WIN32)
// The polybar format says nothing on standard error once it runs: polybar would
// show it in place of the news. (What ends it before is still said.)
void SilenceStandardError() {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    std::fflush(stderr);
    dup2(null, STDERR_FILENO);
    close(null);
}
#else
void SilenceStandardError() {}
#endif

}  // namespace

int ShowMeters(const RunOptions& runOptions, const Session& session) {
    // Relative feed addresses in the site list are read from the host folder.
    std::error_code ec;
    fs::current_path(session.folder, ec);
    if (ec) return Fail(kExitTrouble, "cannot work in the host folder " + session.folder + ": " + ec.message());

    const ShowOptions& options = runOptions.show;
    std::string error;
    if (runOptions.watch && !CatchSignals(error)) return Fail(kExitTrouble, error);
    PluginLibrary plugin;
    if (!plugin.Load(session.library, error)) return Fail(kExitTrouble, error);
    HostWindow window(session.folder);
    if (!window.Create(error)) return Fail(kExitTrouble, error);

    // What the last attempts came to, also those of earlier runs.
    FetchRecord record = FetchRecord::OfUser(session.folder);
    const std::map<std::string, std::string> addresses = ReadSiteAddresses(session, options.display.codec);
    AdoptRecord(record, addresses, window.Fetches());
    window.KeepFetchesIn(&record);

    std::unique_ptr<NewItemAlerts> alerts;
    if (runOptions.alerts.Any()) {
        alerts = std::make_unique<NewItemAlerts>(runOptions.alerts, session.folder, session.profile,
                                                 options.display.codec);
        if (!alerts->Start(error)) return Fail(kExitUsage, error);
    }
    std::vector<Meter> meters;
    if (const int status = OpenMeters(plugin, window, session, options, alerts != nullptr, meters); status >= 0)
        return status;
    if (options.format->quiet) SilenceStandardError();

#if defined(_WIN32)
    if (!options.display.raw) SetConsoleOutputCP(CP_UTF8);
#endif
    int status = kExitDone;
    SetupReview setup(session.folder, session.profile, session.meters, options.display.codec);
    // What is on screen, for a click (open) and a scroll (next, previous).
    ShownRecord shownRecord = ShownRecord::OfUser(session.folder, session.profile);
    if (runOptions.watch) {
        Watch(plugin, window, meters, options, runOptions.intervalSeconds, record, addresses, setup, shownRecord,
              alerts.get());
        shownRecord.ForgetWatcher();
    } else {
        Refresh(plugin, window, meters, options.display.codec);
        ReviewSetup(setup, plugin, window, meters);
        const Round round = ShowRound(meters, window.Fetches(), options, shownRecord.Anchors(), MillisecondsNow());
        // Noted first: a click that follows the output finds what it showed.
        shownRecord.KeepShown(round.shown, false);
        Print(round.text);
        TellFailures(meters, window.Fetches(), options);
        status = round.status;
    }

    if (StopAsked()) LimitStopTime();
    CloseMeters(plugin, meters);
    alerts.reset();
    window.KeepFetchesIn(nullptr);
    plugin.KeepUntilExit();
    return status;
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
