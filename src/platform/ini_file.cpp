#include "platform/ini_file.h"

#include <cstring>

namespace vardel::platform::ini {
namespace {

// The white space the profile functions trim around names and values.
bool IsProfileBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimProfileBlanks(std::string_view s) {
    while (!s.empty() && IsProfileBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsProfileBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A name or value as the C text the Windows functions would see: up to its first NUL.
std::string_view AsCText(std::string_view s) {
    const std::size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// Section and key names as they are looked up and written.
std::string_view Name(std::string_view s) { return TrimProfileBlanks(AsCText(s)); }

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A name in the form that equal names share.
std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = FoldAscii(c);
    return folded;
}

bool SameAsciiName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// One line of the text: its content [begin, end) and where the next line starts
// (end plus the length of its line end, which is 0 for a last line without one).
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    bool Terminated() const { return next > end; }
};

// In the order of LineKind, which the line view gives out.
enum class Kind { Blank, Comment, Section, Entry, Bare };

struct Parsed {
    Kind kind = Kind::Blank;
    std::string_view name;   // section name, key, or the whole trimmed bare line
    std::string_view value;  // entries only
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Steps through the lines of a text without copying it.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}

    // A line ends at LF, CR LF or a CR alone, as the Windows functions read it.
    bool Next(Line& line) {
        if (pos_ >= text_.size()) return false;
        line.begin = pos_;
        // A plain loop: find_first_of asks memchr once per byte.
        std::size_t end = pos_;
        while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
        if (end == text_.size()) {
            line.end = line.next = text_.size();
        } else {
            line.end = end;
            line.next = end + 1;
            if (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') ++line.next;
        }
        pos_ = line.next;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string_view Content(std::string_view text, const Line& line) {
    std::string_view content = text.substr(line.begin, line.end - line.begin);
    // A byte-order mark in front of the first line is no part of it.
    if (line.begin == 0 && content.substr(0, kUtf8Mark.size()) == kUtf8Mark)
        content.remove_prefix(kUtf8Mark.size());
    return content;
}

Parsed Classify(std::string_view content) {
    Parsed p;
    const std::string_view t = TrimProfileBlanks(content);
    if (t.empty()) return p;
    if (t.front() == ';') {
        p.kind = Kind::Comment;
        return p;
    }
    if (t.front() == '[') {
        const std::size_t close = t.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            p.kind = Kind::Section;
            p.name = TrimProfileBlanks(t.substr(1, close - 1));
            return p;
        }
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        p.kind = Kind::Bare;
        p.name = t;
        return p;
    }
    p.kind = Kind::Entry;
    p.name = TrimProfileBlanks(t.substr(0, eq));
    p.value = TrimProfileBlanks(t.substr(eq + 1));
    return p;
}

bool IsContent(Kind k) { return k == Kind::Entry || k == Kind::Bare; }

std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\''))
        return v.substr(1, v.size() - 2);
    return v;
}

std::string CutToBuffer(std::string_view s, std::size_t bufferSize) {
    if (bufferSize == 0) return {};
    return std::string(s.substr(0, bufferSize - 1));
}

// The whole text split into lines, with each line's meaning (for edits).
struct Layout {
    std::vector<Line> lines;
    std::vector<Parsed> parsed;
    std::string eol = "\n";
};

Layout Analyse(std::string_view text) {
    Layout layout;
    LineCursor cursor(text);
    Line line;
    bool eolKnown = false;
    while (cursor.Next(line)) {
        layout.lines.push_back(line);
        layout.parsed.push_back(Classify(Content(text, line)));
        if (!eolKnown && line.Terminated()) {
            layout.eol = std::string(text.substr(line.end, line.next - line.end));
            eolKnown = true;
        }
    }
    return layout;
}

struct SectionSpan {
    std::size_t header = 0;  // index of the section line
    std::size_t end = 0;     // index of the line after its last line
};

bool FindSection(const Layout& layout, std::string_view section, SectionSpan& span) {
    const std::size_t n = layout.lines.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (layout.parsed[i].kind != Kind::Section || !SameAsciiName(layout.parsed[i].name, section))
            continue;
        span.header = i;
        span.end = i + 1;
        while (span.end < n && layout.parsed[span.end].kind != Kind::Section) ++span.end;
        return true;
    }
    return false;
}

// Appends a new section with its lines at the end of the text, after a blank
// line that sets it apart from what is there.
void AppendSection(std::string& text, const Layout& layout, std::string_view section,
                   std::string_view block) {
    if (!text.empty()) {
        const Line& last = layout.lines.back();
        if (!last.Terminated()) text += layout.eol;
        if (layout.parsed.back().kind != Kind::Blank) text += layout.eol;
    }
    text += '[';
    text += section;
    text += ']';
    text += layout.eol;
    text += block;
}

// Inserts block (whole lines) after line index at, giving that line a line end
// when it is the text's last line and has none.
void InsertAfter(std::string& text, const Layout& layout, std::size_t at, std::string_view block) {
    const Line& line = layout.lines[at];
    if (line.Terminated()) {
        text.insert(line.next, block);
    } else {
        text.insert(line.next, layout.eol + std::string(block));
    }
}

}  // namespace

Index::Index(std::string_view text) {
    LineCursor cursor(text);
    Line line;
    Section* current = nullptr;  // null outside a section and in later equal sections
    while (cursor.Next(line)) {
        const Parsed p = Classify(Content(text, line));
        switch (p.kind) {
            case Kind::Section: {
                const auto [it, first] = sections_.try_emplace(Folded(p.name));
                current = first ? &it->second : nullptr;
                if (first) sectionNames_.emplace_back(p.name);
                break;
            }
            case Kind::Entry:
                if (!current) break;
                current->lines.push_back(std::string(p.name) + "=" + std::string(p.value));
                current->values.try_emplace(Folded(p.name), Unquote(p.value));
                break;
            case Kind::Bare:
                if (current) current->lines.emplace_back(p.name);
                break;
            case Kind::Blank:
            case Kind::Comment:
                break;
        }
    }
}

std::string Index::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              std::size_t bufferSize) const {
    const auto s = sections_.find(Folded(Name(section)));
    if (s != sections_.end()) {
        const auto v = s->second.values.find(Folded(Name(key)));
        if (v != s->second.values.end()) return CutToBuffer(v->second, bufferSize);
    }
    std::string_view fallback = AsCText(defaultValue);
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return CutToBuffer(fallback, bufferSize);
}

bool Index::HasSection(std::string_view section) const { return sections_.count(Folded(Name(section))) > 0; }

std::vector<std::string> Index::ReadSection(std::string_view section) const {
    const auto s = sections_.find(Folded(Name(section)));
    return s == sections_.end() ? std::vector<std::string>{} : s->second.lines;
}

std::string ReadString(std::string_view text, std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::size_t bufferSize) {
    return Index(text).ReadString(section, key, defaultValue, bufferSize);
}

std::vector<std::string> ReadSection(std::string_view text, std::string_view section) {
    return Index(text).ReadSection(section);
}

bool LineReader::Next(TextLine& out) {
    LineCursor cursor(text_.substr(pos_));
    Line line;
    if (!cursor.Next(line)) return false;
    line.begin += pos_;
    line.end += pos_;
    line.next += pos_;
    pos_ = line.next;
    const Parsed p = Classify(Content(text_, line));
    out.whole = text_.substr(line.begin, line.next - line.begin);
    out.content = Content(text_, line);
    out.end = text_.substr(line.end, line.next - line.end);
    out.kind = static_cast<LineKind>(p.kind);
    out.name = p.name;
    out.value = p.value;
    return true;
}

std::vector<TextLine> Lines(std::string_view text) {
    std::vector<TextLine> lines;
    LineReader reader(text);
    TextLine line;
    while (reader.Next(line)) lines.push_back(line);
    return lines;
}

bool SameName(std::string_view a, std::string_view b) { return SameAsciiName(a, b); }

std::string FoldedName(std::string_view name) { return Folded(name); }

bool WriteString(std::string& text, std::string_view section, std::string_view key,
                 std::string_view value) {
    const std::string_view sectionName = Name(section);
    const std::string_view keyName = Name(key);
    const std::string_view newValue = AsCText(value);
    if (HasLineBreak(sectionName) || HasLineBreak(keyName) || HasLineBreak(newValue)) return false;
    // Such keys would read back as something else: a comment, a section line, or
    // a shorter key.
    if (!keyName.empty() &&
        (keyName.front() == ';' || keyName.front() == '[' || keyName.find('=') != std::string_view::npos))
        return false;

    const Layout layout = Analyse(text);
    SectionSpan span;
    if (!FindSection(layout, sectionName, span)) {
        std::string block(keyName);
        block += '=';
        block += newValue;
        block += layout.eol;
        AppendSection(text, layout, sectionName, block);
        return true;
    }

    std::size_t lastContent = span.header;
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        const Parsed& p = layout.parsed[i];
        if (p.kind == Kind::Entry && SameAsciiName(p.name, keyName)) {
            // The entry keeps its indentation and its key as spelled; the rest of
            // the line is the new value.
            const Line& line = layout.lines[i];
            const std::size_t keyAt = static_cast<std::size_t>(p.name.data() - text.data());
            std::string replacement(text, line.begin, keyAt - line.begin);
            replacement += p.name;
            replacement += '=';
            replacement += newValue;
            text.replace(line.begin, line.end - line.begin, replacement);
            return true;
        }
        if (IsContent(p.kind)) lastContent = i;
    }
    std::string block(keyName);
    block += '=';
    block += newValue;
    block += layout.eol;
    InsertAfter(text, layout, lastContent, block);
    return true;
}

bool WriteSection(std::string& text, std::string_view section, const std::vector<std::string>& lines) {
    const std::string_view sectionName = Name(section);
    if (HasLineBreak(sectionName)) return false;
    for (const std::string& line : lines)
        if (HasLineBreak(AsCText(line))) return false;

    const Layout layout = Analyse(text);
    std::string block;
    for (const std::string& line : lines) {
        block += AsCText(line);
        block += layout.eol;
    }

    SectionSpan span;
    if (!FindSection(layout, sectionName, span)) {
        if (!lines.empty()) AppendSection(text, layout, sectionName, block);
        return true;
    }

    std::size_t firstContent = span.end;
    for (std::size_t i = span.header + 1; i < span.end && firstContent == span.end; ++i)
        if (IsContent(layout.parsed[i].kind)) firstContent = i;

    // Rebuild the section: the new lines take the place of its first entry (or
    // follow the section line when it has none); comments and blank lines stay.
    const Line& header = layout.lines[span.header];
    std::string out(text, 0, header.next);
    if (!header.Terminated()) out += layout.eol;
    if (firstContent == span.end) out += block;
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        const Line& line = layout.lines[i];
        if (i == firstContent) out += block;
        if (IsContent(layout.parsed[i].kind)) continue;
        out.append(text, line.begin, line.next - line.begin);
    }
    if (span.end < layout.lines.size()) out.append(text, layout.lines[span.end].begin);
    text = std::move(out);
    return true;
}

namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 to UTF-8; an unpaired surrogate or an odd last byte becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    if (i < bytes.size()) AppendUtf8(out, 0xFFFD);
    return out;
}

// The next character of UTF-8 text at i (advanced past it); an ill-formed byte
// is U+FFFD.
char32_t NextUtf8(std::string_view text, std::size_t& i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    i += length;
    return c;
}

std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto put = [&](char32_t u) {
        const auto high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = NextUtf8(text, i);
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

}  // namespace

FileEncoding DecodeFile(std::string_view bytes, std::string& text) {
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        text = Utf16ToUtf8(bytes.substr(2), false);
        return FileEncoding::Utf16LE;
    }
    if (bytes.substr(0, 2) == "\xFE\xFF") {
        text = Utf16ToUtf8(bytes.substr(2), true);
        return FileEncoding::Utf16BE;
    }
    if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        text = bytes.substr(kUtf8Mark.size());
        return FileEncoding::Utf8;
    }
    text = bytes;
    return FileEncoding::Plain;
}

std::string EncodeFile(std::string_view text, FileEncoding encoding) {
    switch (encoding) {
        case FileEncoding::Utf16LE: return "\xFF\xFE" + Utf8ToUtf16(text, false);
        case FileEncoding::Utf16BE: return "\xFE\xFF" + Utf8ToUtf16(text, true);
        case FileEncoding::Utf8: return std::string(kUtf8Mark) + std::string(text);
        case FileEncoding::Plain: break;
    }
    return std::string(text);
}

}  // namespace vardel::platform::ini
