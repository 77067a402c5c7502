// polybar: one line per meter and round, for a custom/script module with
// "tail = true"; in the stale or error colour when something is wrong
// ("%{F#FFA500}...%{F-}"). Nothing on standard error, which polybar would show
// in place of the news; a one-shot run ends with 0 (the colour tells).
#include "host/bars/bar_format.h"

namespace newsmeter {
namespace {

constexpr std::string_view kPercentLookAlike = "\xEF\xBC\x85";  // U+FF05

// The text with the "%" of every "%{" as its look-alike "％" (the fullwidth
// percent sign): polybar has no escape for "%{" and would take a tag from a
// headline; a lone "%" is text. No zero-width character, which some of the
// bar's fonts draw as a box.
std::string PolybarSafe(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '{') safe += kPercentLookAlike;
        else safe += text[i];
    }
    return safe;
}

FormatOutput ShowPolybar(const ShownMeter& meter, const FormatContext& context) {
    // Replaced before the cut, which counts the look-alike's two columns.
    std::vector<std::string> lines = CountedBarLines(meter, context);
    for (std::string& line : lines) line = PolybarSafe(line);
    const std::string text = OneLineText(PolybarSafe(meter.name), lines, meter.state, context.bar);
    const char* colour = ColourOf(meter.state);
    if (!colour) return {text + "\n", 0};
    return {"%{F" + std::string(colour) + "}" + text + "%{F-}\n", 0};
}

}  // namespace

extern const BarFormat kPolybarFormat{
    .name = "polybar", .show = ShowPolybar, .quiet = true, .shownText = PolybarSafe};

}  // namespace newsmeter
