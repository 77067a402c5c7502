// What one round of a run prints: the meters' texts in the plain format or a
// bar format, the failures told on standard error, and the status of a
// one-shot run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/bars/show_options.h"
#include "host/meters/live_meter.h"

namespace newsmeter {

class FetchStatus;

// Milliseconds since 1970, now (the clock --rotate turns by).
std::int64_t MillisecondsNow();

// What a meter shows now: its whole text, or with --rotate the item whose turn
// it is (items without anything to show are left out of the turns; without
// any, nothing: a template's own text, such as a Ticker's " * ", is no news).
std::string ShownText(const Meter& meter, const ShowOptions& options, std::int64_t nowMs);

// The output of one round in the options' format.
std::string RoundOutput(const std::vector<Meter>& meters, const FetchStatus& fetches, const ShowOptions& options,
                        std::int64_t nowMs);

// The failures not told yet of the meters' sites, on standard error; never in
// the polybar format, where the bar would show them in place of the news.
void TellFailures(const std::vector<Meter>& meters, FetchStatus& fetches, const ShowOptions& options);

// The exit status of a one-shot run: 3 when something is wrong with a meter; in
// the i3blocks format 33 when such a meter has nothing to show, else 0; in the
// polybar format 0, the colour tells.
int OnceStatus(const std::vector<Meter>& meters, const FetchStatus& fetches, const ShowOptions& options);

}  // namespace newsmeter
