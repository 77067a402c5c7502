// The start of what a web address answers, fetched by newsmeter itself through
// the plug-in's HTTP module (sites add looks at a page for the feeds it names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace newsmeter {

// Fetches address through the HTTP module beside the plug-in newsmeter would
// load, keeping at most maxBytes of the body in bytes, within limitMs. "" when
// the answer was had (2xx; a body cut at maxBytes counts as had), else why not:
// "HTTP 404 Not Found", the transport's error, or the plug-in that was missing.
std::string FetchPageStart(const std::string& address, std::size_t maxBytes, std::uint32_t limitMs,
                           std::string& bytes);

}  // namespace newsmeter
