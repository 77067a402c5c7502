#include "host/run/watch_display.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "host/bars/bar_format.h"
#include "host/meters/meter_items.h"
#include "host/meters/meter_state.h"
#include "host/run/round_output.h"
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

WatchDisplay::WatchDisplay(const ShowOptions& options, const Session& session, Writer write, bool streamBegun)
    : options_(options),
      write_(write ? std::move(write) : Writer(Print)),
      shownRecord_(ShownRecord::OfUser(session.folder, session.profile, BarOf(options.format->name))),
      terminal_(isatty(fileno(stdout))),
      streamBegun_(streamBegun) {
    // A watch shows each turn at the clock's mark, so the clock's item is the
    // one on screen: the record notes the turns' length once, in memory too,
    // instead of a write under the folder's lock at every turn.
    shownRecord_.NoteTurnsByTheClock();
}

bool WatchDisplay::Show(const std::vector<LiveMeter>& meters, FetchStatus& fetches, std::int64_t nowMs) {
    const Round round = ShowRound(meters, fetches, options_, shownRecord_.Anchors(), nowMs);
    secondsToNextTurn_ = round.secondsToNextTurn;
    turnKnown_ = true;
    msToNextStep_ = round.msToNextStep;
    // Noted before it is printed, so that a click or a step that follows what
    // the bar shows finds it, and this watch to wake.
    NoteShown(shownRecord_, round.shown, true, options_);
    if (round.text != shown_ || !shownAny_) {
        const bool clear = terminal_ && options_.format->terminalText;
        std::string out = clear ? "\033[H\033[2J" : "";
        if (const OutputFrame* frame = options_.format->frame) {
            if (!Begun()) out += frame->start;
            out += round.text + frame->afterWatchRound;
        } else {
            out += round.text;
        }
        if (!write_(out)) return false;
        shown_ = round.text;
        shownAny_ = true;
    }
    TellFailures(meters, fetches, options_);
    return true;
}

std::int64_t WatchDisplay::MillisecondsToNextTurn(const std::vector<LiveMeter>& meters) const {
    // Before the first round (the first output waits for the meters' answers)
    // no turn is due: its time would read as now, and the watch would spin.
    if (!turnKnown_) return -1;
    if (options_.scrollColumns > 0) return msToNextStep_;
    if (options_.rotateSeconds <= 0) return -1;
    for (const LiveMeter& meter : meters)
        if (meter.listsItems && MeterItemsOf(meter.feedItems).size() > 1)
            return static_cast<std::int64_t>(std::ceil(secondsToNextTurn_ * 1000));
    return -1;
}

}  // namespace newsmeter
