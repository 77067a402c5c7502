// Shared text conventions: blank trimming, the upper-case mapping used for
// name comparisons, byte-wise comparison and case-sensitive replacement.
#pragma once

#include <string>
#include <string_view>

namespace vardel::text {

// Remove leading and trailing characters of one set each, named for it:
// - blanks, code 32 only (tabs and line breaks stay);
// - blanks and tabs (a line break stays): the white space inside one line of
//   a header or a record;
// - blanks, tabs, CR and LF: the white space around a text that may span lines.
// (The INI reader trims the white space of the profile functions, its own set.)
std::string_view TrimBlanks(std::string_view s);
std::string_view TrimBlanksAndTabs(std::string_view s);
std::string_view TrimBlanksTabsAndLineBreaks(std::string_view s);

// Upper-case mapping for case-insensitive name comparisons: "a".."z" become
// "A".."Z", and exactly seven further bytes change (84->8E, 94->99, 81->9A,
// 82->90, A4->A5, 86->8F, 87->80). Every other byte stays. UpperCase changes the
// seven bytes only in a single-byte code page: in UTF-8 they are parts of
// characters (text/code_page.h).
unsigned char UpperCaseByte(unsigned char c);
std::string UpperCase(std::string_view s);

// Byte-wise comparison on unsigned bytes; of two texts with equal prefixes the
// shorter is smaller. Returns <0, 0 or >0.
int CompareBytes(std::string_view a, std::string_view b);

// Replaces every occurrence of search, left to right and without overlap,
// case-sensitive. An empty search text leaves the text unchanged.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement);

}  // namespace vardel::text
