/*
 * Works out whether a transfer's chain of responses shows that an http or https address has moved
 * for good, and resolves redirect locations against the address they came from. PermanentlyMovedTo
 * walks the hops in order and resolves each 301 or 308 location with ResolveLocation. That
 * function splits the base with Origin and normalises merged paths with WithoutDotSegments.
 */
#include "platform/linux/http_moved.h"

#include "platform/addresses.h"

namespace vardel::platform::linux_layer {
namespace {

// "scheme://authority" of an http or https address; "" for another.
std::string_view Origin(std::string_view url) {
    if (!IsHttpAddress(url)) return {};
    const std::size_t start = url.find("://") + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    return url.substr(0, end);
}

// The path with "." and ".." segments removed (RFC 3986, 5.2.4).
std::string WithoutDotSegments(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        if (path.substr(0, 3) == "../") path.remove_prefix(3);
        else if (path.substr(0, 2) == "./") path.remove_prefix(2);
        else if (path.substr(0, 3) == "/./") path.remove_prefix(2);
        else if (path == "/.") path = "/";
        else if (path.substr(0, 4) == "/../" || path == "/..") {
            // "/.." becomes "/" and "/../x" becomes "/x", so the next segment still starts with a
            // slash.
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            const std::size_t slash = out.rfind('/');
            // Drops the last output segment with its slash, for example "/a/b" becomes "/a"; with
            // no slash the output is emptied.
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            // A segment runs from its leading slash, if it has one, up to the next slash.
            const std::size_t next = path.find('/', path[0] == '/' ? 1 : 0);
            out += path.substr(0, next);
            path = next == std::string_view::npos ? std::string_view() : path.substr(next);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> ResolveLocation(std::string_view base, std::string_view location) {
    const std::string_view origin = Origin(base);
    if (origin.empty() || location.empty() || location.find_first_of(" \t\r\n") != std::string_view::npos)
        return std::nullopt;
    if (location.find("://") != std::string_view::npos) {
        if (!IsHttpAddress(location)) return std::nullopt;
        return std::string(location);
    }
    if (location.substr(0, 2) == "//") return std::string(base.substr(0, base.find(':') + 1)) + std::string(location);
    std::string_view rest = base.substr(origin.size());  // path, query, fragment
    const std::string_view basePath = rest.substr(0, rest.find_first_of("?#"));
    if (location[0] == '#') {
        // A fragment alone replaces the base's fragment and keeps its query.
        return std::string(base.substr(0, base.find('#'))) + std::string(location);
    }
    // A query alone keeps the base path but drops the base's query and fragment.
    if (location[0] == '?') return std::string(origin) + std::string(basePath) + std::string(location);
    const std::size_t tail = location.find_first_of("?#");
    const std::string_view path = location.substr(0, tail);
    const std::string_view suffix = tail == std::string_view::npos ? std::string_view() : location.substr(tail);
    std::string merged;
    if (path[0] == '/') {
        merged = path;
    } else {
        // The base path up to its last slash is merged with the relative path: "/feeds/a.xml" with
        // "b.xml" gives "/feeds/b.xml". An empty base path gives "/".
        const std::size_t slash = basePath.rfind('/');
        merged = (slash == std::string_view::npos ? std::string("/") : std::string(basePath.substr(0, slash + 1))) +
                 std::string(path);
    }
    // Dot segments are removed from the path only; the query or fragment is appended unchanged.
    return std::string(origin) + WithoutDotSegments(merged) + std::string(suffix);
}

std::optional<std::string> PermanentlyMovedTo(std::string_view url, const std::vector<ResponseHop>& hops) {
    if (WithoutUserinfo(url) != url) return std::nullopt;
    std::string at(url);
    std::size_t redirects = 0;
    for (std::size_t i = 0; i < hops.size(); ++i) {
        const ResponseHop& hop = hops[i];
        // 1xx responses are skipped and never count as hops or as the last one.
        if (hop.status < 200) continue;
        const bool last = i + 1 == hops.size();
        if (last) {
            const bool reached = (hop.status >= 200 && hop.status < 300) || hop.status == 304;
            if (!reached || redirects == 0 || at == url) return std::nullopt;
            return at;
        }
        // Any hop before the last one that is not 301 or 308 ends the check, including a 302 or a
        // 2xx.
        if (hop.status != 301 && hop.status != 308) return std::nullopt;
        const std::optional<std::string> next = ResolveLocation(at, hop.location);
        if (!next) return std::nullopt;
        at = *next;
        ++redirects;
    }
    // Reached only when hops is empty or holds nothing but 1xx responses.
    return std::nullopt;
}

}  // namespace vardel::platform::linux_layer
