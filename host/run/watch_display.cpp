#include "host/run/watch_display.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "host/bars/bar_format.h"
#include "host/bars/round_output.h"
#include "host/meters/meter_items.h"
#include "host/meters/meter_state.h"
#include "host/run/show_run.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace newsmeter {

std::string UpdatingReason(std::int64_t sinceSeconds, std::int64_t nowSeconds) {
    return "updating since " + TimeOfDayOrDate(sinceSeconds, nowSeconds);
}

WatchDisplay::WatchDisplay(const ShowOptions& options, const Session& session, Writer write)
    : options_(options),
      write_(write ? std::move(write) : Writer(Print)),
      shownRecord_(ShownRecord::OfUser(session.folder, session.profile, BarOf(options.format->name))),
      terminal_(isatty(fileno(stdout))) {}

bool WatchDisplay::Show(const std::vector<Meter>& meters, FetchStatus& fetches, std::int64_t nowMs) {
    const Round round = ShowRound(meters, fetches, options_, shownRecord_.Anchors(), nowMs);
    secondsToNextTurn_ = round.secondsToNextTurn;
    turnKnown_ = true;
    // Noted before it is printed, so that a click or a step that follows what
    // the bar shows finds it, and this watch to wake.
    NoteShown(shownRecord_, round.shown, true, options_);
    if (round.text != shown_ || !shownAny_) {
        const bool clear = terminal_ && options_.format->terminalText;
        if (!write_((clear ? "\033[H\033[2J" : "") + round.text)) return false;
        shown_ = round.text;
        shownAny_ = true;
    }
    TellFailures(meters, fetches, options_);
    return true;
}

std::int64_t WatchDisplay::MillisecondsToNextTurn(const std::vector<Meter>& meters) const {
    // Before the first round (the first output waits for the meters' answers)
    // no turn is due: its time would read as now, and the watch would spin.
    if (options_.rotateSeconds <= 0 || !turnKnown_) return -1;
    for (const Meter& meter : meters)
        if (meter.listsItems && MeterItemsOf(meter.feedItems).size() > 1)
            return static_cast<std::int64_t>(std::ceil(secondsToNextTurn_ * 1000));
    return -1;
}

}  // namespace newsmeter
