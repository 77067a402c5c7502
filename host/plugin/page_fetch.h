// The start of what a web address answers, fetched by newsmeter itself through
// the plug-in's HTTP module (sites add looks at a page for the feeds it names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace newsmeter {

struct PageStart {
    std::string bytes;  // at most the maxBytes asked for
    // The Location of each redirect followed on the way, in turn, as the
    // servers gave them (a relative one against the address before it).
    std::vector<std::string> redirects;
};

// Fetches address through the HTTP module beside the plug-in newsmeter would
// load, keeping at most maxBytes of the body in bytes, within limitMs; a body
// announced larger is read only that far. "" when the answer was had (2xx, or
// the stored answer still current by a 304; a body cut at maxBytes counts as
// had), else why not: "HTTP 404 Not Found", "redirect loop", the transport's
// error, or the plug-in that was missing.
std::string FetchPageStart(const std::string& address, std::size_t maxBytes, std::uint32_t limitMs,
                           PageStart& page);

}  // namespace newsmeter
