// plain: the meters' texts as they are, in the output's code set, for a
// terminal, a script or a bar that shows text (a line per meter's line; with
// more than one meter, "[NAME]" before each). --raw prints the plug-in's bytes.
#include "host/bars/bar_format.h"
#include "host/bars/show_options.h"
#include "host/messages.h"
#include "host/meters/meter_text.h"

namespace newsmeter {
namespace {

FormatOutput ShowPlain(const ShownMeter& meter, const FormatContext& context) {
    const DisplayOptions& display = context.options.display;
    FormatOutput out;
    if (context.severalMeters) out.lines += "[" + meter.name + "]\n";
    // A meter without news shows as an empty line, never as a lone separator.
    std::string shown = display.raw || HasText(meter.text) ? ForDisplay(meter.text, display) : "";
    if (meter.window) shown = display.codec.Utf8ToOutput(*meter.window);
    // A list ends with the code for a line break; the meter's own line ends anyway.
    const std::string& tail = display.lineBreak;
    if (!display.raw && !tail.empty())
        while (shown.size() >= tail.size() && shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0)
            shown.resize(shown.size() - tail.size());
    if (!display.raw && !shown.empty()) shown.insert(0, UnreadField(meter));
    if (context.options.maxLength) shown = CutLines(shown, context.options.maxLength, display.codec.OutputIsUtf8());
    out.lines += shown + "\n";
    out.status = meter.state == MeterState::Ok ? kExitDone : kExitNoFeed;
    return out;
}

}  // namespace

extern const BarFormat kPlainFormat{.name = "plain", .show = ShowPlain, .terminalText = true};

}  // namespace newsmeter
