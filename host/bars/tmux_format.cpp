// tmux: one line per meter for "#(...)" in status-left or status-right, which
// tmux reads as a format: every "#" of the text is doubled, so that a headline
// holding "#[fg=red]" or "#(...)" shows as it is; a stale or error meter is
// coloured ("#[fg=#FFA500]...#[fg=default]"). A one-shot run ends with 0 (the
// colour tells).
#include "host/bars/bar_format.h"

namespace newsmeter {
namespace {

// The text with every "#" doubled.
std::string TmuxEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        escaped += c;
        if (c == '#') escaped += '#';
    }
    return escaped;
}

FormatOutput ShowTmux(const ShownMeter& meter, const FormatContext& context) {
    const std::string text = TmuxEscape(OneLineText(meter.name, BarLines(meter, context), meter.state, context.bar));
    const char* colour = ColourOf(meter.state);
    if (!colour) return {text + "\n", 0};
    return {"#[fg=" + std::string(colour) + "]" + text + "#[fg=default]\n", 0};
}

}  // namespace

extern const BarFormat kTmuxFormat{"tmux", ShowTmux};

}  // namespace newsmeter
