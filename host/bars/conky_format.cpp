// conky: a meter's lines, each on its own line (or joined by --break), for
// "${execpi ...}", which reads the output as conky text: every "$" of the text
// is doubled and every "#" (which starts a comment there) escaped as "\#", so
// that a headline holding "${exec ...}" or "#1" shows as it is; a stale
// or error meter is coloured ("${color #FFA500}...${color}"). A one-shot run
// ends with 0 (the colour tells).
#include "host/bars/bar_format.h"
#include "host/bars/show_options.h"
#include "text/unicode.h"

namespace newsmeter {
namespace {

// The text with every "$" doubled and every "#" escaped.
std::string ConkyEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '#') escaped += '\\';
        escaped += c;
        if (c == '$') escaped += '$';
    }
    return escaped;
}

FormatOutput ShowConky(const ShownMeter& meter, const FormatContext& context) {
    const std::vector<std::string> lines = CountedBarLines(meter, context);
    std::string text = meter.state == MeterState::Error && lines.empty()
                           ? meter.name + ": no news"
                           : Joined(lines, context.options.breakGiven ? context.bar.lineJoin : "\n");
    text = vardel::text::WellFormedUtf8(text);
    if (context.bar.maxLength) text = CutLines(text, context.bar.maxLength, true);
    text = ConkyEscape(text);
    const char* colour = ColourOf(meter.state);
    if (!colour) return {text + "\n", 0};
    return {"${color " + std::string(colour) + "}" + text + "${color}\n", 0};
}

}  // namespace

extern const BarFormat kConkyFormat{"conky", ShowConky};

}  // namespace newsmeter
