// The plug-in's text of a meter as it comes: host codes "%b" (a line break) and
// "%l" (a separator) in it, in the plug-in's code page (any ASCII-compatible one).
#pragma once

#include <cstddef>
#include <string_view>

namespace newsmeter {

// True when text[i] starts a host code, "%b" or "%l".
bool IsHostCode(std::string_view text, std::size_t i);

// True when the text holds anything but the host codes and blanks.
bool HasText(std::string_view text);

}  // namespace newsmeter
