// --watch on Windows, in its simpler form: one thread asks the meters that are
// due, prints what changed and sleeps until the next meter is due or the next
// turn of --rotate, until the console asks it to end (Ctrl+C, the window
// closed). A call into the plug-in holds the display meanwhile.
#include <windows.h>

#include <algorithm>
#include <csignal>

#include "host/messages.h"
#include "host/run/meter_rounds.h"
#include "host/run/round_output.h"
#include "host/run/watch.h"
#include "host/run/watch_display.h"
#include "host/run/watch_schedule.h"
#include "text/number.h"

namespace newsmeter {
namespace {

volatile LONG g_stopAsked = 0;
HANDLE g_wake = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
    InterlockedExchange(&g_stopAsked, 1);
    if (g_wake) SetEvent(g_wake);
    return TRUE;
}

WatchSchedule ScheduleOf(const MeterRun& run, const Session& session, double intervalSeconds) {
    const ProfileIndex profile(session.profileText);
    std::vector<MeterTiming> timings;
    for (const LiveMeter& meter : run.Meters())
        timings.push_back({SiteKey(meter.site),
                           vardel::text::Int16FromText(profile.ReadString(meter.name, "Refreshrate", "5", kWholeValue))});
    const int isDlf = vardel::text::Int16FromText(profile.ReadString("DLF", "IsDLF", "0", kWholeValue));
    return WatchSchedule(std::move(timings), isDlf, static_cast<std::int64_t>(intervalSeconds * 1000));
}

}  // namespace

int Watch(const RunOptions& options, const Session& session) {
    g_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    FetchRecord record = FetchRecord::OfUser(session.folder);
    MeterRun run(session, options.show, record);
    if (const int status = run.Open(); status >= 0) return status;
    WatchSchedule schedule = ScheduleOf(run, session, options.intervalSeconds);
    WatchDisplay display(options.show, session);
    for (bool first = true; !g_stopAsked; first = false) {
        const std::int64_t now = BootMilliseconds();
        if (first || schedule.NextRound(now) <= now) {
            std::vector<std::size_t> due = schedule.Due(now);
            schedule.RoundStarted(now);
            for (const std::size_t meter : due) schedule.Answered(meter, BootMilliseconds(), run.Ask(meter));
            run.ReviewSetup();
            AdoptRecord(record, run.Addresses(), run.Window().Fetches());
        }
        if (!display.Show(run.Meters(), run.Window().Fetches(), MillisecondsNow())) break;
        std::int64_t wake = schedule.NextRound(BootMilliseconds());
        const std::int64_t turn = display.MillisecondsToNextTurn(run.Meters());
        if (turn >= 0) wake = std::min(wake, BootMilliseconds() + turn);
        const std::int64_t wait = wake == kNever ? INFINITE : std::max<std::int64_t>(0, wake - BootMilliseconds());
        WaitForSingleObject(g_wake, static_cast<DWORD>(std::min<std::int64_t>(wait, INFINITE - 1)));
    }
    display.Forget();
    run.Close();
    return kExitDone;
}

}  // namespace newsmeter
