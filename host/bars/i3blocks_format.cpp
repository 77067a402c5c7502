// i3blocks. A one-shot block: full text, short text (the first line, at most 40
// columns) and, when the meter is stale or in error, its colour, each on a line;
// an error ends with 33, which i3blocks shows as urgent. A persistent block
// (--watch, with "format=json" in the block) takes every line as the block's
// new state: an i3bar JSON object with full_text, short_text, and color and
// urgent (urgent for an error only), and reads the clicks that i3blocks writes
// to its standard input (bar_clicks.h).
#include "host/bars/bar_format.h"
#include "host/messages.h"

namespace newsmeter {
namespace {

FormatOutput ShowI3blocks(const ShownMeter& meter, const FormatContext& context) {
    const BarOptions& bar = context.bar;
    const std::vector<std::string> lines = CountedBarLines(meter, context);
    const std::string full = OneLineText(meter.name, lines, meter.state, bar);
    FormatOutput out;
    out.lines = ForMarkup(full, bar) + "\n" + ForMarkup(ShortLine(full, lines, bar), bar) + "\n";
    if (const char* colour = ColourOf(meter.state)) out.lines += std::string(colour) + "\n";
    out.status = meter.state == MeterState::Error ? kExitUrgent : kExitDone;
    return out;
}

FormatOutput ShowPersistentBlock(const ShownMeter& meter, const FormatContext& context) {
    return {I3barBlock(meter, context, false) + "\n", kExitDone};
}

}  // namespace

extern const BarFormat kI3blocksFormat{
    .name = "i3blocks", .show = ShowI3blocks, .showPersistent = ShowPersistentBlock, .clicksOnInput = true};

}  // namespace newsmeter
