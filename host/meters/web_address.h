// Web addresses given relative to another: the href of a web page's feed link,
// an item's link relative to its feed (and to the xml:base around it).
#pragma once

#include <string>
#include <string_view>

namespace newsmeter {

// The reference resolved against the base as RFC 3986 (section 5.2, strict)
// resolves it: a reference with a scheme stands as it is (its dot segments
// removed), any other takes the base's scheme, and its authority, path and
// query as far as it has none of its own. Empty when the reference has no
// scheme and the base has none either (a file path, a relative address).
std::string ResolveAddress(std::string_view base, std::string_view reference);

// Whether the address has a scheme ("https:", "file:", "javascript:").
bool HasScheme(std::string_view address);

// Whether the address is an http or https one with a host.
bool IsWebAddressWithHost(std::string_view address);

// The address as it can stand in a request and in the site list: blanks
// around it gone, tabs and line ends in it dropped (as browsers drop them), and
// every byte outside printable ASCII, blanks and quotes written as %XX.
std::string EscapedAddress(std::string_view address);

}  // namespace newsmeter
