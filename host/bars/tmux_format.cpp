// tmux: one line per meter for "#(...)" in status-left or status-right. tmux
// reads what "#(...)" prints as a format and then draws it, each step with "#"
// sequences of its own: no escape of "#" survives both, and tmux 3.3a crashes
// its server on some texts of escaped "#" (doubled, also inside its literal
// "#{l:...}"). So no "#" of a headline reaches tmux: each shows as "＃"
// (U+FF03, the fullwidth number sign, two columns wide, counted as such by the
// length limit); with no "#" in it, nothing else of the text means anything to
// tmux. A stale or error meter is coloured ("#[fg=#ffa500]...#[fg=default]", in
// lower case: "#F" is expanded even inside "#[...]"). A one-shot run ends with
// 0 (the colour tells).
#include <cctype>

#include "host/bars/bar_format.h"

namespace newsmeter {
namespace {

constexpr std::string_view kNumberSignLookAlike = "\xEF\xBC\x83";  // U+FF03

// The text with every "#" as its look-alike.
std::string WithoutNumberSigns(std::string_view text) {
    std::string replaced;
    replaced.reserve(text.size());
    for (const char c : text) {
        if (c == '#') replaced += kNumberSignLookAlike;
        else replaced += c;
    }
    return replaced;
}

std::string LowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

FormatOutput ShowTmux(const ShownMeter& meter, const FormatContext& context) {
    // Replaced before the cut, which counts the look-alike's two columns.
    std::vector<std::string> lines = CountedBarLines(meter, context);
    for (std::string& line : lines) line = WithoutNumberSigns(line);
    const std::string text = OneLineText(WithoutNumberSigns(meter.name), lines, meter.state, context.bar);
    const char* colour = ColourOf(meter.state);
    if (!colour) return {text + "\n", 0};
    return {"#[fg=" + LowerCase(colour) + "]" + text + "#[fg=default]\n", 0};
}

}  // namespace

extern const BarFormat kTmuxFormat{.name = "tmux", .show = ShowTmux, .shownText = WithoutNumberSigns};

}  // namespace newsmeter
