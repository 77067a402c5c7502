#include "host/meters/page_feeds.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "host/meters/web_address.h"
#include "platform/addresses.h"
#include "text/unicode.h"

namespace newsmeter {
namespace {

using vardel::platform::StartsWithIgnoringCase;

// An href longer than this gives no address a site can have (255 bytes), and
// is not worth resolving.
constexpr std::size_t kLongestHref = 2048;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = Lower(c);
    return lowered;
}

// The position just past the first `end` at or after from, or the text's end.
std::size_t PastNext(std::string_view text, std::size_t from, std::string_view end) {
    const std::size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
}

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    char bytes[4];
    out.append(bytes, vardel::text::PutUtf8(bytes, code));
}

int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') return Lower(c) - 'a' + 10;
    return -1;
}

// The longest name of a named reference decoded ("quot", "apos").
constexpr std::size_t kLongestEntityName = 4;

// An attribute value with its character references decoded: the five of XML
// and numeric ones (of any length: a long number is no code point, U+FFFD);
// any other "&" stays as it is. Each "&" looks only as far as its reference
// can reach, so a long value costs its length once.
std::string Decoded(std::string_view value) {
    static const std::map<std::string_view, char> kNamed = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        std::size_t end = i + 1;
        if (end < value.size() && value[end] == '#') {
            const bool hex = end + 1 < value.size() && Lower(value[end + 1]) == 'x';
            end += hex ? 2 : 1;
            const std::size_t digits = end;
            std::uint32_t code = 0;
            for (int digit; end < value.size() && (digit = DigitValue(value[end], hex)) >= 0; ++end)
                // held at 0x110000 (no code point) so that a long number never wraps
                code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
            if (end > digits && end < value.size() && value[end] == ';') {
                AppendUtf8(out, code);
                i = end;
                continue;
            }
        } else {
            while (end < value.size() && end - i <= kLongestEntityName && IsLetter(value[end])) ++end;
            if (end < value.size() && value[end] == ';') {
                if (const auto named = kNamed.find(value.substr(i + 1, end - i - 1)); named != kNamed.end()) {
                    out += named->second;
                    i = end;
                    continue;
                }
            }
        }
        out += '&';
    }
    return out;
}

// A start tag at `at` (just past its "<" and name): its attributes by name in
// lower case (the first of a name counts), and the position past its ">".
std::map<std::string, std::string> ReadAttributes(std::string_view page, std::size_t& at) {
    std::map<std::string, std::string> attributes;
    while (at < page.size()) {
        while (at < page.size() && (IsSpace(page[at]) || page[at] == '/')) ++at;
        if (at >= page.size()) break;
        if (page[at] == '>') {
            ++at;
            break;
        }
        const std::size_t nameStart = at;
        while (at < page.size() && !IsSpace(page[at]) && page[at] != '=' && page[at] != '>' && page[at] != '/') ++at;
        const std::string name = Lowered(page.substr(nameStart, at - nameStart));
        while (at < page.size() && IsSpace(page[at])) ++at;
        std::string_view value;
        if (at < page.size() && page[at] == '=') {
            ++at;
            while (at < page.size() && IsSpace(page[at])) ++at;
            if (at < page.size() && (page[at] == '"' || page[at] == '\'')) {
                const char quote = page[at++];
                const std::size_t end = page.find(quote, at);
                const std::size_t stop = end == std::string_view::npos ? page.size() : end;
                value = page.substr(at, stop - at);
                at = end == std::string_view::npos ? page.size() : end + 1;
            } else {
                const std::size_t valueStart = at;
                while (at < page.size() && !IsSpace(page[at]) && page[at] != '>') ++at;
                value = page.substr(valueStart, at - valueStart);
            }
        }
        if (!name.empty() && !attributes.count(name)) attributes.emplace(name, Decoded(value));
    }
    return attributes;
}

bool HasWord(std::string_view list, std::string_view word) {
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && IsSpace(list[i])) ++i;
        const std::size_t start = i;
        while (i < list.size() && !IsSpace(list[i])) ++i;
        if (i > start && Lowered(list.substr(start, i - start)) == word) return true;
    }
    return false;
}

// The feed type of a link's type attribute, or empty.
std::string FeedType(std::string_view type) {
    type = type.substr(0, type.find(';'));
    while (!type.empty() && IsSpace(type.front())) type.remove_prefix(1);
    while (!type.empty() && IsSpace(type.back())) type.remove_suffix(1);
    const std::string lowered = Lowered(type);
    return lowered == "application/rss+xml" || lowered == "application/atom+xml" ? lowered : std::string();
}

std::string FoldedBlanks(std::string_view text) {
    std::string folded;
    for (const char c : text) {
        const bool blank = IsSpace(c) || static_cast<unsigned char>(c) < 0x20;
        if (blank && (folded.empty() || folded.back() == ' ')) continue;
        folded += blank ? ' ' : c;
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    return folded;
}

// The address an href gives against the base; empty when it gives no http or
// https address with a host, or is empty (a link without an address, not one
// to the page itself).
std::string FeedAddress(std::string_view base, std::string_view href) {
    const std::string escaped = EscapedAddress(href);
    if (escaped.empty() || href.size() > kLongestHref) return {};
    const std::string address = EscapedAddress(ResolveAddress(base, escaped));
    return IsWebAddressWithHost(address) ? address : std::string();
}

std::string_view WithoutFragment(std::string_view address) { return address.substr(0, address.find('#')); }

}  // namespace

bool IsWebPage(std::string_view bytes) {
    bytes = bytes.substr(0, kMaxPageBytes);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::size_t at = 0;
    for (;;) {
        while (at < bytes.size() && IsSpace(bytes[at])) ++at;
        if (at >= bytes.size() || bytes[at] != '<') return false;
        const std::string_view rest = bytes.substr(at);
        if (rest.substr(0, 4) == "<!--") {
            at = PastNext(bytes, at + 4, "-->");
        } else if (rest.substr(0, 2) == "<?") {
            at = PastNext(bytes, at + 2, "?>");
        } else if (StartsWithIgnoringCase(rest, "<!doctype")) {
            std::size_t name = at + 9;
            while (name < bytes.size() && IsSpace(bytes[name])) ++name;
            return StartsWithIgnoringCase(bytes.substr(name), "html") &&
                   (name + 4 >= bytes.size() || IsSpace(bytes[name + 4]) || bytes[name + 4] == '>');
        } else {
            // The first element: its local name. A page may leave out its
            // <html> and <head>, and begin with what its head holds.
            std::size_t end = at + 1;
            while (end < bytes.size() && !IsSpace(bytes[end]) && bytes[end] != '>' && bytes[end] != '/') ++end;
            std::string_view name = bytes.substr(at + 1, end - at - 1);
            if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
            const std::string lowered = Lowered(name);
            for (const char* element : {"html", "head", "body", "meta", "title", "link", "base", "script", "style"})
                if (lowered == element) return true;
            return false;
        }
    }
}

bool IsUtf16(std::string_view bytes) {
    const std::string_view start = bytes.substr(0, 2);
    return start == "\xFF\xFE" || start == "\xFE\xFF" || start == std::string_view("<\0", 2) ||
           start == std::string_view("\0<", 2);
}

std::vector<PageFeed> FeedsNamedBy(std::string_view page, std::string_view pageAddress) {
    page = page.substr(0, kMaxPageBytes);
    std::vector<PageFeed> feeds;
    std::string base(pageAddress);
    bool baseSeen = false;
    std::size_t at = 0;
    while (feeds.size() < kMaxPageFeeds) {
        at = page.find('<', at);
        if (at == std::string_view::npos) break;
        const std::string_view rest = page.substr(at);
        if (rest.substr(0, 4) == "<!--") {
            at = PastNext(page, at + 4, "-->");
            continue;
        }
        if (rest.substr(0, 9) == "<![CDATA[") {
            at = PastNext(page, at + 9, "]]>");
            continue;
        }
        if (rest.substr(0, 2) == "<!" || rest.substr(0, 2) == "<?") {
            at = PastNext(page, at + 2, ">");
            continue;
        }
        const bool end = rest.substr(0, 2) == "</";
        std::size_t nameEnd = at + (end ? 2 : 1);
        if (nameEnd >= page.size() || !IsLetter(page[nameEnd])) {
            ++at;
            continue;
        }
        const std::size_t nameStart = nameEnd;
        while (nameEnd < page.size() && !IsSpace(page[nameEnd]) && page[nameEnd] != '>' && page[nameEnd] != '/')
            ++nameEnd;
        std::string name = Lowered(page.substr(nameStart, nameEnd - nameStart));
        if (const std::size_t colon = name.rfind(':'); colon != std::string::npos) name.erase(0, colon + 1);
        if (end) {
            if (name == "head") break;
            at = PastNext(page, nameEnd, ">");
            continue;
        }
        if (name == "body") break;
        at = nameEnd;
        const std::map<std::string, std::string> attributes = ReadAttributes(page, at);
        const auto value = [&attributes](const char* key) {
            const auto found = attributes.find(key);
            return found == attributes.end() ? std::string() : found->second;
        };
        if (name == "script" || name == "style" || name == "template" || name == "title" || name == "textarea") {
            // Their text is no markup: what looks like a tag in it is none.
            std::size_t close = at;
            for (;;) {
                close = page.find("</", close);
                if (close == std::string_view::npos || StartsWithIgnoringCase(page.substr(close + 2), name)) break;
                close += 2;
            }
            at = close == std::string_view::npos ? page.size() : close;
        } else if (name == "base" && !baseSeen && attributes.count("href")) {
            baseSeen = true;
            const std::string resolved = ResolveAddress(pageAddress, EscapedAddress(value("href")));
            if (!resolved.empty()) base = resolved;
        } else if (name == "link" && HasWord(value("rel"), "alternate")) {
            const std::string type = FeedType(value("type"));
            const std::string address = type.empty() ? std::string() : FeedAddress(base, value("href"));
            // A link to the page itself ("#", "") names no feed.
            bool known = address.empty() || WithoutFragment(address) == WithoutFragment(pageAddress);
            for (const PageFeed& feed : feeds) known = known || feed.address == address;
            if (!known) feeds.push_back({address, FoldedBlanks(value("title")), type});
        }
    }
    return feeds;
}

}  // namespace newsmeter
