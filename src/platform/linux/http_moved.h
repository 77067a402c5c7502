// Where a feed has moved for good: an answer reached only through permanent
// redirects (301 or 308 on every hop) names the address its publisher wants
// asked from now on. The Linux layer keeps it in the HTTP cache entry of the
// address asked (platform/linux/http_cache.h), and newsmeter writes it into the
// site list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardel::platform::linux_layer {

// One response of a transfer: its status and its Location ("" for none).
struct ResponseHop {
    long status = 0;
    std::string location;
};

// The location made absolute against the address it was given by (RFC 3986
// reference resolution for http and https: an absolute address, "//host/...",
// "/path", "?query", "#fragment" or a relative path, with "." and ".."
// segments removed). Nothing when it cannot be (no http or https base, an
// empty location, a location with a line break or a blank).
std::optional<std::string> ResolveLocation(std::string_view base, std::string_view location);

// The address the feed has moved to for good, when the transfer of url reached
// its answer (a 2xx or 304) through one redirect or more and each of them was a
// 301 or 308: the last location, made absolute. Nothing when any hop was
// temporary (302, 303, 307), when no redirect was followed, when the answer is
// an error, when url carries a login (the new address would lose it), or when
// the new address is no http or https address or the same as url. 1xx responses
// do not count as hops.
std::optional<std::string> PermanentlyMovedTo(std::string_view url, const std::vector<ResponseHop>& hops);

}  // namespace vardel::platform::linux_layer
