// i3bar: the i3bar protocol itself, for "status_command newsmeter --watch
// --format i3bar ..." in i3's bar block (and swaybar's): a header that asks for
// click events, then an endless array with one status line per round, each an
// array of one block per meter. A block is named "newsmeter" with the meter as
// its instance, so that a click event names the meter; its full and short
// text, its colour when stale or in error, urgent for an error. The clicks come
// on standard input (bar_clicks.h). A one-shot run writes the header and one
// status line and closes the array. It ends with 0 (the colour tells).
#include "host/bars/bar_format.h"

namespace newsmeter {
namespace {

FormatOutput ShowI3barProtocol(const ShownMeter& meter, const FormatContext& context) {
    return {I3barBlock(meter, context, true), 0};
}

// A round of --watch ends with the comma before the next one, so that a new
// start of --watch (the same output) goes on with its status line as it is.
constexpr OutputFrame kI3barFrame{
    .start = "{\"version\":1,\"click_events\":true}\n[\n",
    .roundStart = "[",
    .betweenMeters = ",",
    .roundEnd = "]",
    .afterWatchRound = ",\n",
    .end = "\n]\n",
};

}  // namespace

std::string I3barBlock(const ShownMeter& meter, const FormatContext& context, bool named) {
    const BarOptions& bar = context.bar;
    const std::vector<std::string> lines = CountedBarLines(meter, context);
    const std::string full = OneLineText(meter.name, lines, meter.state, bar);
    std::string block = "{";
    if (named) block += "\"name\":\"newsmeter\",\"instance\":" + JsonString(meter.name) + ",";
    block += "\"full_text\":" + JsonString(ForMarkup(full, bar)) +
             ",\"short_text\":" + JsonString(ForMarkup(ShortLine(full, lines, bar), bar));
    if (named && bar.pango) block += ",\"markup\":\"pango\"";
    if (const char* colour = ColourOf(meter.state)) block += ",\"color\":" + JsonString(colour);
    block += meter.state == MeterState::Error ? ",\"urgent\":true}" : ",\"urgent\":false}";
    return block;
}

extern const BarFormat kI3barFormat{
    .name = "i3bar", .show = ShowI3barProtocol, .frame = &kI3barFrame, .clicksOnInput = true};

}  // namespace newsmeter
