#include "host/bars/bar_text.h"

#include <cstdio>

#include "host/meters/meter_text.h"
#include "text/unicode.h"

namespace newsmeter {
namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // "…"
constexpr char kStaleColour[] = "#FFA500";
constexpr char kErrorColour[] = "#FF0000";

std::string TrimmedLine(std::string line) {
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

std::string Joined(const std::vector<std::string>& lines, std::string_view between) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += between;
        text += lines[i];
    }
    return text;
}

std::string ForMarkup(std::string text, const BarOptions& options) {
    return options.pango ? PangoEscape(text) : text;
}

std::string Tooltip(const BarMeter& meter) {
    std::string tooltip = Joined(meter.allLines.empty() ? meter.lines : meter.allLines, "\n");
    if (!meter.trouble.empty()) {
        if (!tooltip.empty()) tooltip += "\n";
        tooltip += meter.trouble;
    }
    return tooltip;
}

// The short text is never longer than the full one may be.
std::size_t ShortLength(const BarOptions& options) {
    return options.maxLength && options.maxLength < options.shortLength ? options.maxLength : options.shortLength;
}

const char* ColourOf(MeterState state) {
    switch (state) {
        case MeterState::Stale: return kStaleColour;
        case MeterState::Error: return kErrorColour;
        case MeterState::Ok: break;
    }
    return nullptr;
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
        if (IsHostCode(utf8, i)) {
            if (utf8[++i] == 'b') endLine();
            else line += separator;
        } else {
            line += utf8[i];
        }
    }
    endLine();
    return lines;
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

std::string ShortText(std::string_view utf8, std::size_t maxChars) {
    if (maxChars == 0) return {};
    std::size_t chars = 0, i = 0, cutAt = 0;
    while (i < utf8.size()) {
        if (chars == maxChars - 1) cutAt = i;  // where "…" goes if the text is longer
        vardel::text::NextUtf8(utf8, i);
        if (++chars > maxChars) return std::string(utf8.substr(0, cutAt)) + kEllipsis;
    }
    return std::string(utf8);
}

std::string CutLines(std::string_view text, std::size_t maxChars, bool utf8) {
    std::string cut;
    for (;;) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (utf8) {
            cut += ShortText(line, maxChars);
        } else if (line.size() <= maxChars) {
            cut += line;
        } else {
            const std::size_t keep = maxChars > 3 ? maxChars - 3 : 0;
            cut += std::string(line.substr(0, keep)) + std::string("...").substr(0, maxChars - keep);
        }
        if (end == std::string_view::npos) return cut;
        cut += '\n';
        text.remove_prefix(end + 1);
    }
}

std::string BarText(const BarMeter& meter, const BarOptions& options) {
    const std::string text = meter.state == MeterState::Error && meter.lines.empty()
                                 ? meter.name + ": no news"
                                 : Joined(meter.lines, options.lineJoin);
    return options.maxLength ? ShortText(text, options.maxLength) : text;
}

std::string WaybarLine(const BarMeter& meter, const BarOptions& options) {
    return "{\"text\":" + JsonString(ForMarkup(BarText(meter, options), options)) +
           ",\"tooltip\":" + JsonString(ForMarkup(Tooltip(meter), options)) +
           ",\"class\":" + JsonString(StateName(meter.state)) + ",\"alt\":" + JsonString(meter.name) + "}\n";
}

std::string I3blocksBlock(const BarMeter& meter, const BarOptions& options) {
    const std::string full = vardel::text::WellFormedUtf8(BarText(meter, options));
    const std::string first = meter.lines.empty() ? full : vardel::text::WellFormedUtf8(meter.lines.front());
    std::string block = ForMarkup(full, options) + "\n" + ForMarkup(ShortText(first, ShortLength(options)), options) + "\n";
    if (const char* colour = ColourOf(meter.state)) block += std::string(colour) + "\n";
    return block;
}

std::string I3barLine(const BarMeter& meter, const BarOptions& options) {
    const std::string full = BarText(meter, options);
    const std::string first = meter.lines.empty() ? full : meter.lines.front();
    std::string line = "{\"full_text\":" + JsonString(ForMarkup(full, options)) +
                       ",\"short_text\":" + JsonString(ForMarkup(ShortText(first, ShortLength(options)), options));
    if (const char* colour = ColourOf(meter.state)) line += ",\"color\":" + JsonString(colour);
    line += meter.state == MeterState::Error ? ",\"urgent\":true}\n" : ",\"urgent\":false}\n";
    return line;
}

std::string PolybarEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        escaped += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '{') escaped += "\xE2\x80\x8B";
    }
    return escaped;
}

std::string PolybarLine(const BarMeter& meter, const BarOptions& options) {
    const std::string text = PolybarEscape(vardel::text::WellFormedUtf8(BarText(meter, options)));
    const char* colour = ColourOf(meter.state);
    if (!colour) return text + "\n";
    return "%{F" + std::string(colour) + "}" + text + "%{F-}\n";
}

}  // namespace newsmeter
