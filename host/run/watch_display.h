// What --watch prints: the one place its output is made and written, whenever
// what is shown changes, with what is on screen noted for a click or a scroll
// (the shown record), and what it says of a meter whose fetch takes long.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/bars/show_options.h"
#include "host/meters/live_meter.h"
#include "host/plugin/session.h"
#include "host/state/shown_record.h"

namespace newsmeter {

class FetchStatus;

// A meter waiting this long for its site is shown as not fresh (updating).
inline constexpr std::int64_t kUpdatingAfterMs = 3000;

// What a meter that has waited that long for its site shows as its trouble:
// since when (seconds since 1970, told in local time).
std::string UpdatingReason(std::int64_t sinceSeconds, std::int64_t nowSeconds);

class WatchDisplay {
public:
    // Writes the output; false when it could not go out.
    using Writer = std::function<bool(const std::string&)>;

    // The output goes out through write (by default Print, show_run.h);
    // streamBegun: an earlier start of this watch (the same output) wrote
    // rounds, so a format's frame (i3bar's header) is not written again.
    WatchDisplay(const ShowOptions& options, const Session& session, Writer write = {}, bool streamBegun = false);

    // Shows the meters as they are at nowMs (milliseconds since 1970): what is
    // on screen noted, then printed when the output differs from what was shown
    // last (or nothing was shown yet; on a terminal the plain texts are drawn
    // again in place), and the failures not told yet told on standard error.
    // False when the output could not go out: its reader is gone (or the
    // writer says the watch is to end).
    bool Show(const std::vector<LiveMeter>& meters, FetchStatus& fetches, std::int64_t nowMs);
    // Milliseconds until the next turn of --rotate or step of --scroll changes
    // what a meter shows (only a meter with two items or more has turns, only a
    // marquee that does not fit moves), after the last Show; -1 when none will.
    std::int64_t MillisecondsToNextTurn(const std::vector<LiveMeter>& meters) const;
    // This watch shows nothing any more (its end).
    void Forget() { shownRecord_.ForgetWatcher(); }
    // Something was written (by this start of the watch or an earlier one).
    bool Begun() const { return shownAny_ || streamBegun_; }

private:
    const ShowOptions& options_;
    Writer write_;
    ShownRecord shownRecord_;
    bool terminal_;
    bool shownAny_ = false;
    bool streamBegun_;
    std::int64_t msToNextStep_ = -1;
    std::string shown_;
    double secondsToNextTurn_ = 0;
    bool turnKnown_ = false;  // a round was made: secondsToNextTurn_ holds
};

}  // namespace newsmeter
