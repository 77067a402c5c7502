// polybar: one line per meter and round, for a custom/script module with
// "tail = true"; in the stale or error colour when something is wrong
// ("%{F#FFA500}...%{F-}"). Nothing on standard error, which polybar would show
// in place of the news; a one-shot run ends with 0 (the colour tells).
#include "host/bars/bar_format.h"

namespace newsmeter {
namespace {

// The text with "%{" broken up by a zero-width space: polybar has no escape for
// it and would take a tag from a headline; a lone "%" is text.
std::string PolybarEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        escaped += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '{') escaped += "\xE2\x80\x8B";
    }
    return escaped;
}

FormatOutput ShowPolybar(const ShownMeter& meter, const FormatContext& context) {
    const std::string text =
        PolybarEscape(OneLineText(meter.name, BarLines(meter, context), meter.state, context.bar));
    const char* colour = ColourOf(meter.state);
    if (!colour) return {text + "\n", 0};
    return {"%{F" + std::string(colour) + "}" + text + "%{F-}\n", 0};
}

}  // namespace

extern const BarFormat kPolybarFormat{"polybar", ShowPolybar, nullptr, true};

}  // namespace newsmeter
