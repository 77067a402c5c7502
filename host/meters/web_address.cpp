#include "host/meters/web_address.h"

#include <optional>

namespace newsmeter {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// An address split into its five parts (RFC 3986, appendix B); a part that is
// missing is none, which differs from one that is empty ("?" has an empty query).
struct AddressParts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// The length of the scheme and its ":" at the start, 0 when there is none: a
// letter, then letters, digits, "+", "-" or ".", then ":".
std::size_t SchemeLength(std::string_view address) {
    if (address.empty() || !IsAsciiLetter(address[0])) return 0;
    for (std::size_t i = 1; i < address.size(); ++i) {
        const char c = address[i];
        if (c == ':') return i + 1;
        if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.')) return 0;
    }
    return 0;
}

AddressParts Split(std::string_view address) {
    AddressParts parts;
    if (const std::size_t scheme = SchemeLength(address); scheme > 0) {
        parts.scheme = std::string(address.substr(0, scheme - 1));
        address.remove_prefix(scheme);
    }
    if (const std::size_t hash = address.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(address.substr(hash + 1));
        address = address.substr(0, hash);
    }
    if (const std::size_t question = address.find('?'); question != std::string_view::npos) {
        parts.query = std::string(address.substr(question + 1));
        address = address.substr(0, question);
    }
    if (address.substr(0, 2) == "//") {
        const std::size_t slash = address.find('/', 2);
        parts.authority = std::string(address.substr(2, slash == std::string_view::npos ? slash : slash - 2));
        address = slash == std::string_view::npos ? std::string_view() : address.substr(slash);
    }
    parts.path = std::string(address);
    return parts;
}

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
    std::string output;
    const auto dropLastSegment = [&output] {
        const std::size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!input.empty()) {
        if (input.substr(0, 3) == "../") {
            input.remove_prefix(3);
        } else if (input.substr(0, 2) == "./") {
            input.remove_prefix(2);
        } else if (input.substr(0, 3) == "/./") {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.substr(0, 4) == "/../") {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The first segment, with its "/" in front, moves to the output.
            const std::size_t end = input.find('/', input[0] == '/' ? 1 : 0);
            output += input.substr(0, end);
            input.remove_prefix(end == std::string_view::npos ? input.size() : end);
        }
    }
    return output;
}

// RFC 3986, section 5.2.3.
std::string Merge(const AddressParts& base, const std::string& path) {
    if (base.authority && base.path.empty()) return "/" + path;
    const std::size_t slash = base.path.rfind('/');
    return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

// RFC 3986, section 5.3.
std::string Recompose(const AddressParts& parts) {
    std::string address;
    if (parts.scheme) address += *parts.scheme + ":";
    if (parts.authority) address += "//" + *parts.authority;
    address += parts.path;
    if (parts.query) address += "?" + *parts.query;
    if (parts.fragment) address += "#" + *parts.fragment;
    return address;
}

}  // namespace

bool HasScheme(std::string_view address) { return SchemeLength(address) > 0; }

std::string ResolveAddress(std::string_view base, std::string_view reference) {
    const AddressParts r = Split(reference);
    AddressParts t;
    if (r.scheme) {
        t = r;
        t.path = RemoveDotSegments(r.path);
        return Recompose(t);
    }
    const AddressParts b = Split(base);
    if (!b.scheme) return {};
    t.scheme = b.scheme;
    t.fragment = r.fragment;
    if (r.authority) {
        t.authority = r.authority;
        t.path = RemoveDotSegments(r.path);
        t.query = r.query;
        return Recompose(t);
    }
    t.authority = b.authority;
    if (r.path.empty()) {
        t.path = b.path;
        t.query = r.query ? r.query : b.query;
    } else {
        t.path = RemoveDotSegments(r.path[0] == '/' ? r.path : Merge(b, r.path));
        t.query = r.query;
    }
    return Recompose(t);
}

bool IsWebAddressWithHost(std::string_view address) {
    const AddressParts parts = Split(address);
    if (!parts.scheme || !parts.authority) return false;
    std::string scheme = *parts.scheme;
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (scheme != "http" && scheme != "https") return false;
    // The host is what stands after any user part and before any port.
    std::string_view host = *parts.authority;
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    return !host.empty() && host[0] != ':';
}

std::string EscapedAddress(std::string_view address) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!address.empty() && isBlank(address.front())) address.remove_prefix(1);
    while (!address.empty() && isBlank(address.back())) address.remove_suffix(1);
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace newsmeter
