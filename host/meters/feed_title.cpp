/*
 * Finds a feed's own title by scanning its bytes, with no XML parser. FeedTitle walks the tags,
 * skipping comments and stopping at the first item or entry. On the first title tag it hands the
 * text after it to TitleContent, which reads references and CDATA. The title is then taken as
 * UTF-8, or converted from Windows-1252 when it is no UTF-8 and DeclaresWesternEncoding finds a
 * Western name. Last, its blanks are folded and it is cut to kMaxTitleBytes.
 */
#include "host/meters/feed_title.h"

#include <cstdint>

#include "platform/addresses.h"
#include "text/code_page.h"
#include "text/unicode.h"

namespace newsmeter {
namespace {

using vardel::platform::StartsWithIgnoringCase;

constexpr std::size_t kMaxTitleBytes = 200;

// Only ASCII letters change, so the bytes of multibyte UTF-8 characters pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The local name of the tag at "<" (after any prefix), lower-cased; empty for
// an end tag.
std::string LocalName(std::string_view feed, std::size_t lt) {
    std::string name;
    for (std::size_t i = lt + 1; i < feed.size(); ++i) {
        const char c = feed[i];
        if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
        // Each ':' starts the name again, so "atom:title" gives "title". An end tag such as
        // "</title>" stops at once on "/" and gives an empty name.
        if (c == ':') name.clear();
        else name += Lower(c);
    }
    return name;
}

// The character a reference names ("amp", "#233", "#xE9"), or none.
bool ReferencedCharacter(std::string_view name, char32_t& cp) {
    if (name == "amp") cp = '&';
    else if (name == "lt") cp = '<';
    else if (name == "gt") cp = '>';
    else if (name == "quot") cp = '"';
    else if (name == "apos") cp = '\'';
    else if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        std::uint32_t value = 0;
        const std::string_view digits = name.substr(hex ? 2 : 1);
        // At most 8 digits are taken, so the value fits 32 bits before the range check: 8 hex
        // digits reach 0xFFFFFFFF at most.
        if (digits.empty() || digits.size() > 8) return false;
        for (const char c : digits) {
            std::uint32_t digit;
            if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
            else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') digit = static_cast<std::uint32_t>(Lower(c) - 'a' + 10);
            else return false;
            value = value * (hex ? 16 : 10) + digit;
        }
        // Zero, values past U+10FFFF and surrogates fail, and the reference then stays in the text
        // as written.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        cp = value;
    } else {
        return false;
    }
    return true;
}

// The content of a title element from after its start tag to its end tag:
// text with references read, CDATA as it is, markup inside left out.
std::string TitleContent(std::string_view feed, std::size_t from) {
    std::string text;
    std::size_t i = from;
    // Raw text stops at 800 bytes, four times the final limit, before folding and the cut.
    while (i < feed.size() && text.size() < 4 * kMaxTitleBytes) {
        if (feed.compare(i, 9, "<![CDATA[") == 0) {
            const std::size_t end = feed.find("]]>", i + 9);
            if (end == std::string_view::npos) break;
            text.append(feed.substr(i + 9, end - i - 9));
            i = end + 3;
        } else if (feed[i] == '<') {
            if (feed.compare(i, 2, "</") == 0) break;  // the title's end (markup in a title has none)
            const std::size_t end = feed.find('>', i);
            if (end == std::string_view::npos) break;
            i = end + 1;
        } else if (feed[i] == '&') {
            const std::size_t end = feed.find(';', i);
            char32_t cp = 0;
            // A reference of up to 11 characters between "&" and ";" is read. "&nbsp;", a lone "&"
            // or one without ";" is copied byte by byte.
            if (end != std::string_view::npos && end - i <= 12 && ReferencedCharacter(feed.substr(i + 1, end - i - 1), cp)) {
                char buffer[4];
                text.append(buffer, vardel::text::PutUtf8(buffer, cp));
                i = end + 1;
            } else {
                text += feed[i++];
            }
        } else {
            text += feed[i++];
        }
    }
    return text;
}

// Whether the XML declaration names a Western single-byte encoding.
bool DeclaresWesternEncoding(std::string_view feed) {
    if (!StartsWithIgnoringCase(feed, "<?xml")) return false;
    // Without "?>" the declaration runs to the end of the feed.
    const std::string_view declaration = feed.substr(0, feed.find("?>"));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return false;
    const std::size_t quote = declaration.find_first_of("\"'", at);
    if (quote == std::string_view::npos) return false;
    const std::string_view value = declaration.substr(quote + 1);
    // Each name is a case-blind prefix match right after the opening quote, so "ISO-8859-1"
    // matches.
    for (const char* name : {"iso-8859-1", "iso_8859-1", "latin1", "windows-1252", "cp1252", "us-ascii"})
        if (StartsWithIgnoringCase(value, name)) return true;
    return false;
}

// Runs of blanks, tabs and line breaks become one blank. Leading ones never enter, and a trailing
// one is removed.
std::string FoldedBlanks(std::string_view text) {
    std::string folded;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank) folded += c;
        else if (!folded.empty() && folded.back() != ' ') folded += ' ';
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    return folded;
}

}  // namespace

std::string FeedTitle(std::string_view feed) {
    // A UTF-8 byte order mark is dropped first, so "<?xml" is found at the very start, here and in
    // DeclaresWesternEncoding.
    if (feed.substr(0, 3) == "\xEF\xBB\xBF") feed.remove_prefix(3);
    for (std::size_t lt = feed.find('<'); lt != std::string_view::npos; lt = feed.find('<', lt + 1)) {
        if (feed.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = feed.find("-->", lt + 4);
            if (end == std::string_view::npos) return {};
            // The next search starts at end + 3, past "-->". An unclosed comment gives no title.
            lt = end + 2;
            continue;
        }
        const std::string name = LocalName(feed, lt);
        // A title after the first item or entry belongs to an item, so none is taken.
        if (name == "item" || name == "entry") return {};
        if (name != "title") continue;
        const std::size_t end = feed.find('>', lt);
        // An empty "<title/>" ends the search with no title rather than looking further.
        if (end == std::string_view::npos || feed[end - 1] == '/') return {};
        std::string title = TitleContent(feed, end + 1);
        // The text counts as UTF-8 when WellFormedUtf8 leaves it as it is.
        const bool utf8 = vardel::text::WellFormedUtf8(title) == title;
        if (!utf8 && DeclaresWesternEncoding(feed)) title = vardel::text::CodePage::Windows1252().ToUtf8(title);
        title = FoldedBlanks(vardel::text::WellFormedUtf8(title));
        // Utf8FitLength keeps at most 200 bytes. The second fold takes off a blank that the cut
        // may leave at the end.
        title.resize(vardel::text::Utf8FitLength(title, kMaxTitleBytes));
        return FoldedBlanks(title);
    }
    return {};
}

}  // namespace newsmeter
