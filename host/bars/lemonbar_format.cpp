// lemonbar: one line per meter and round, for "newsmeter --watch --format
// lemonbar ... | lemonbar | sh" (lemonbar shows the last line it read: one
// meter per bar). The text lies in lemonbar's click areas, whose commands
// lemonbar prints on its standard output for the shell: a left click
// "newsmeter open", a middle click "read", the wheel "previous" (button 4) and
// "next" (button 5), each naming this newsmeter, the meter, the profile and the
// folder. A stale or error meter is coloured ("%{F#FFA500}...%{F-}"). Every
// "%" of the text is written "%%", every ":" of a command "\:"; lemonbar's core
// fonts draw zero-width characters as boxes, so the text has none. A one-shot
// run ends with 0 (the colour tells).
#include <algorithm>
#include <cstddef>
#include <vector>

#include "host/bars/bar_format.h"
#include "host/bars/show_options.h"
#include "text/unicode.h"

namespace newsmeter {
namespace {

// Drawn as nothing where a font has them, as boxes in lemonbar's core fonts:
// the zero-width space, joiners and direction marks, the word joiner and
// invisible operators, the byte order mark.
bool IsZeroWidth(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// The UTF-8 text without zero-width characters.
std::string WithoutZeroWidth(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (!IsZeroWidth(vardel::text::NextUtf8(text, i))) kept.append(text.substr(start, i - start));
    }
    return kept;
}

// The text with every "%" doubled.
std::string LemonbarEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '%') escaped += '%';
        escaped += c;
    }
    return escaped;
}

bool IsPlainWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+,=@").find(c) != std::string_view::npos;
}

// The argument as a POSIX shell reads it back: as it is when nothing in it
// means anything to the shell, else in single quotes.
std::string ShellWord(std::string_view argument) {
    if (!argument.empty() && std::all_of(argument.begin(), argument.end(), IsPlainWordCharacter))
        return std::string(argument);
    std::string quoted = "'";
    for (const char c : argument) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// "newsmeter COMMAND --meter NAME ... FOLDER" for the shell, its ":" escaped
// for lemonbar's click area; "" when a word holds a control character, which
// no line of lemonbar's input may (a line break would end it), and when there
// is no program to name (a run that could not be set up shows its reason).
std::string ClickCommand(const ClickTarget& target, const char* command, const std::string& meter, bool library) {
    if (target.program.empty()) return {};
    std::vector<std::string> words = {target.program, command, "--format", "lemonbar", "--meter", meter};
    if (!target.profile.empty()) words.insert(words.end(), {"--profile", target.profile});
    if (library && !target.library.empty()) words.insert(words.end(), {"--library", target.library});
    if (!target.folder.empty()) words.push_back(target.folder);
    std::string line;
    for (const std::string& word : words) {
        for (const char c : word)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
        if (!line.empty()) line += ' ';
        line += ShellWord(word);
    }
    std::string escaped;
    for (const char c : line) {
        if (c == ':') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

FormatOutput ShowLemonbar(const ShownMeter& meter, const FormatContext& context) {
    std::vector<std::string> lines = CountedBarLines(meter, context);
    // Left out before the cut, which counts the columns of what shows.
    for (std::string& line : lines) line = WithoutZeroWidth(line);
    std::string text = LemonbarEscape(OneLineText(WithoutZeroWidth(meter.name), lines, meter.state, context.bar));
    if (const char* colour = ColourOf(meter.state)) text = "%{F" + std::string(colour) + "}" + text + "%{F-}";
    const ClickTarget& target = context.options.clicks;
    const std::string open = ClickCommand(target, "open", meter.name, true);
    const std::string previous = ClickCommand(target, "previous", meter.name, false);
    const std::string next = ClickCommand(target, "next", meter.name, false);
    const std::string read = ClickCommand(target, "read", meter.name, true);
    if (open.empty() || previous.empty() || next.empty() || read.empty()) return {text + "\n", 0};
    return {"%{A1:" + open + ":}%{A2:" + read + ":}%{A4:" + previous + ":}%{A5:" + next + ":}" + text +
                "%{A}%{A}%{A}%{A}\n",
            0};
}

}  // namespace

extern const BarFormat kLemonbarFormat{.name = "lemonbar", .show = ShowLemonbar, .shownText = WithoutZeroWidth};

}  // namespace newsmeter
