#include "platform/addresses.h"

namespace vardel::platform {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
}

bool IsHttpAddress(std::string_view address) {
    return StartsWithIgnoringCase(address, "http://") || StartsWithIgnoringCase(address, "https://");
}

bool IsFileAddress(std::string_view address) { return StartsWithIgnoringCase(address, "file:"); }

std::string WithoutUserinfo(std::string_view address) {
    // The authority follows "scheme://" and ends at the first "/", "?" or "#";
    // a login is what it holds before its last "@".
    const std::size_t slashes = address.find("://");
    if (slashes == std::string_view::npos) return std::string(address);
    const std::string_view scheme = address.substr(0, slashes);
    for (const char c : scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.'))
            return std::string(address);
    const std::size_t start = slashes + 3;
    const std::size_t end = address.find_first_of("/?#", start);
    const std::string_view authority = address.substr(start, end == std::string_view::npos ? end : end - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, start)) + std::string(address.substr(start + at + 1));
}

std::string PathOfFileUrl(std::string_view url) {
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        if (StartsWithIgnoringCase(rest, "localhost/")) rest.remove_prefix(9);
        else if (!rest.empty() && rest[0] != '/') return "//" + std::string(rest);  // a host's share
    }
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

}  // namespace vardel::platform
