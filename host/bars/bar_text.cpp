/*
 * Turns a meter's texts into what status bars print. The plug-in's UTF-8 text is split at its host
 * codes into trimmed lines. Those lines are joined into one-line, short and tooltip texts, cut to
 * columns, and escaped for JSON or Pango markup. ColourOf picks the colour for stale and error
 * meters.
 */
#include "host/bars/bar_text.h"

#include <cstdio>

#include "host/bars/text_width.h"
#include "host/meters/meter_text.h"
#include "text/unicode.h"

namespace newsmeter {
namespace {

constexpr char kStaleColour[] = "#FFA500";
constexpr char kErrorColour[] = "#FF0000";

// Control bytes and DEL become blanks before trimming, so a tab at either end is trimmed like a
// space; a line made only of such bytes becomes empty.
std::string TrimmedLine(std::string line) {
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// The short text is never longer than the full one may be.
std::size_t ShortLength(const BarOptions& options) {
    // A maxLength of 0 means no limit and leaves shortLength; with maxLength 30 and shortLength 40
    // the short text gets 30.
    return options.maxLength && options.maxLength < options.shortLength ? options.maxLength : options.shortLength;
}

}  // namespace

std::vector<std::string> MeterLines(std::string_view utf8, std::string_view separator) {
    std::vector<std::string> lines;
    if (!HasText(utf8)) return lines;
    std::string line;
    const auto endLine = [&] {
        std::string trimmed = TrimmedLine(std::move(line));
        if (!trimmed.empty()) lines.push_back(std::move(trimmed));
        line.clear();
    };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // A host code takes two bytes: i moves onto its letter, "b" ends the line and the other
        // code inserts the separator. With " — " as separator, "A%lB%b%bC" gives "A — B" and "C";
        // the empty line between the two breaks is dropped.
        if (IsHostCode(utf8, i)) {
            if (utf8[++i] == 'b') endLine();
            else line += separator;
        } else {
            line += utf8[i];
        }
    }
    // The text after the last break makes the last line.
    endLine();
    return lines;
}

std::string Joined(const std::vector<std::string>& lines, std::string_view between) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += between;
        text += lines[i];
    }
    return text;
}

std::string JsonString(std::string_view utf8) {
    const std::string text = vardel::text::WellFormedUtf8(utf8);
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            json += escape;
        } else {
            json += c;
        }
    }
    json += '"';
    return json;
}

std::string PangoEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string ForMarkup(std::string_view text, const BarOptions& options) {
    // Only with pango set are the reserved characters turned into entities; otherwise the text is
    // copied as it is.
    return options.pango ? PangoEscape(text) : std::string(text);
}

std::string CutLines(std::string_view text, std::size_t maxColumns, bool utf8) {
    std::string cut;
    for (;;) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (utf8) {
            cut += CutToColumns(line, maxColumns);
        } else if (line.size() <= maxColumns) {
            cut += line;
        } else {
            // A byte-counted line longer than the limit ends in dots: maxColumns 10 keeps 7 bytes
            // and "...", while maxColumns 2 keeps no bytes and "..".
            const std::size_t keep = maxColumns > 3 ? maxColumns - 3 : 0;
            cut += std::string(line.substr(0, keep)) + std::string("...").substr(0, maxColumns - keep);
        }
        // Each line is cut on its own, and the line breaks between the lines are kept.
        if (end == std::string_view::npos) return cut;
        cut += '\n';
        text.remove_prefix(end + 1);
    }
}

std::string OneLineText(const std::string& name, const std::vector<std::string>& lines, MeterState state,
                        const BarOptions& options) {
    const std::string text = vardel::text::WellFormedUtf8(
        state == MeterState::Error && lines.empty() ? name + ": no news" : Joined(lines, options.lineJoin));
    return options.maxLength ? CutToColumns(text, options.maxLength) : text;
}

std::string ShortLine(const std::string& oneLine, const std::vector<std::string>& lines, const BarOptions& options) {
    // Only the first line is cut to the short length; with no lines, the one-line text is cut
    // instead.
    const std::string first = lines.empty() ? oneLine : vardel::text::WellFormedUtf8(lines.front());
    return CutToColumns(first, ShortLength(options));
}

std::string TooltipText(const std::vector<std::string>& lines, const std::string& trouble) {
    std::string tooltip = Joined(lines, "\n");
    // The trouble goes on its own line after the meter's lines, or stands alone when there are
    // none.
    if (!trouble.empty()) {
        if (!tooltip.empty()) tooltip += "\n";
        tooltip += trouble;
    }
    return tooltip;
}

const char* ColourOf(MeterState state) {
    switch (state) {
        case MeterState::Stale: return kStaleColour;
        case MeterState::Error: return kErrorColour;
        // Ok falls through to null, so an Ok meter gets no colour.
        case MeterState::Ok: break;
    }
    return nullptr;
}

}  // namespace newsmeter
