#include "host/run/watch.h"

#include <algorithm>
#include <cstdio>

#include "host/bars/round_output.h"
#include "host/run/meter_rounds.h"
#include "host/run/stop_signals.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace newsmeter {

bool Print(const std::string& out) {
    const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    return std::fflush(stdout) == 0 && written;
}

void Watch(PluginLibrary& plugin, HostWindow& window, std::vector<Meter>& meters, const ShowOptions& options,
           double intervalSeconds, const FetchRecord& record, const std::map<std::string, std::string>& addresses,
           SetupReview& setup, ShownRecord& shownRecord, NewItemAlerts* alerts) {
    const bool terminal = isatty(fileno(stdout));
    std::string shown;
    for (bool first = true; !StopAsked(); first = false) {
        Refresh(plugin, window, meters, options.display.codec);
        if (StopAsked()) break;
        ReviewSetup(setup, plugin, window, meters);
        // Another run's attempt (a bar's one-shot, another watch) counts here too.
        AdoptRecord(record, addresses, window.Fetches());
        if (alerts) alerts->AfterRound(meters, window.Fetches());
        const std::int64_t nowMs = MillisecondsNow();
        const Round round = ShowRound(meters, window.Fetches(), options, shownRecord.Anchors(), nowMs);
        // Noted before it is printed, so that a click or a step that follows
        // what the bar shows finds it, and this watch to wake.
        shownRecord.KeepShown(round.shown, true);
        // Printed whenever what is shown changed (for the bars a class too); on a
        // terminal the plain texts are drawn again in place.
        if (round.text != shown || first) {
            const bool clear = terminal && options.format->terminalText;
            if (!Print((clear ? "\033[H\033[2J" : "") + round.text)) break;  // the reader is gone
            shown = round.text;
        }
        TellFailures(meters, window.Fetches(), options);
        double wait = intervalSeconds;
        if (options.rotateSeconds > 0) wait = std::min(wait, round.secondsToNextTurn);
        WaitForNextRound(wait);
    }
}

}  // namespace newsmeter
