// What one round of a run prints: each meter as its format shows it (the item
// whose turn it is with --rotate), the failures told on standard error, the
// status of a one-shot run, and what was on screen, for the shown record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/bars/show_options.h"
#include "host/meters/live_meter.h"
#include "host/state/shown_record.h"

namespace newsmeter {

class FetchStatus;

// Milliseconds since 1970, now (the clock --rotate turns by).
std::int64_t MillisecondsNow();

// Whether the run asks for each meter's items besides its text: to show them in
// turn (--rotate), or for a bar format, which lists them in a tooltip and tells
// a meter without items from one with news.
bool NeedsItems(const ShowOptions& options);

// The meter as a round shows it now: its whole text, or with --rotate the item
// whose turn it is (from the meter's anchor), in its state; with --scroll the
// marquee's window, and the item at its start as the one on screen (none when
// every item fits in the window, which then stays).
ShownMeter ShowMeter(const LiveMeter& meter, const FetchStatus& fetches, const ShowOptions& options,
                     const ItemAnchor& anchor, std::int64_t nowMs);

struct Round {
    std::string text;  // the output
    int status = 0;    // of a one-shot run
    std::vector<ShownItem> shown;  // what was on screen of each meter
    // With --rotate, seconds until the next item's turn of any meter.
    double secondsToNextTurn = 0;
    // With --scroll, milliseconds until a marquee moves; -1: none moves.
    std::int64_t msToNextStep = -1;
};

// The round's output in the options' format (in its frame, without what goes
// before the first round and after the last: FrameStart, FrameEnd); anchors by
// MeterKey.
Round ShowRound(const std::vector<LiveMeter>& meters, const FetchStatus& fetches, const ShowOptions& options,
                const std::map<std::string, ItemAnchor>& anchors, std::int64_t nowMs);

// What a bar shows when the run could not be set up (no host profile, no such
// meter, no plug-in): each meter asked for, else one named "newsmeter", in
// error with the reason (in the locale's code set) as its text and trouble, so
// that the bar shows the failure in its error look instead of going blank.
Round SetupErrorRound(const std::vector<std::string>& meters, const std::string& reason, const ShowOptions& options);

// What the format writes before a run's first round, and after a one-shot
// run's round; "" for a format without a frame.
std::string FrameStart(const ShowOptions& options);
std::string FrameEnd(const ShowOptions& options);

// The failures not told yet of the meters' sites, on standard error; never in a
// quiet format (polybar), where the bar would show them in place of the news.
void TellFailures(const std::vector<LiveMeter>& meters, FetchStatus& fetches, const ShowOptions& options);

}  // namespace newsmeter
