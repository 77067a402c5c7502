// What newsmeter's records on disk share: lines of fields separated by tabs,
// integers written in decimal, a file name from a hash of what the record is of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

// A field of a line: tabs and line breaks (and every other control character)
// would end it, so they become blanks.
std::string RecordField(std::string_view text);

// The fields of a line.
std::vector<std::string_view> SplitTabs(std::string_view line);

// A decimal integer of at most 18 digits, with an optional "-"; false for
// anything else.
bool ReadInteger(std::string_view text, std::int64_t& value);

// Sixteen hexadecimal digits of a hash of the text (FNV-1a), for a file name.
std::string HashName(std::string_view text);
// Whether the text is such a hash.
bool IsHashName(std::string_view text);

}  // namespace newsmeter
