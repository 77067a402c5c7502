// What the bar formats share: a meter's lines, its one-line text, the colours of
// its states, the escapes and cuts. Texts here are UTF-8, the plug-in's host
// codes "%l" (a separator) and "%b" (a line break) still in what MeterLines
// takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/meters/meter_state.h"

namespace newsmeter {

struct BarOptions {
    std::string separator = " \xE2\x80\x94 ";  // what "%l" becomes: " — "
    std::string lineJoin = " \xE2\x80\x94 ";   // between the lines of a meter in its one-line text
    bool pango = false;                        // texts for Pango markup
    std::size_t shortLength = 40;              // columns of i3blocks' short text, "…" included
    std::size_t maxLength = 0;                 // columns of a meter's line ("…" included); 0: any
};

// The lines of a meter's UTF-8 text: split at "%b", "%l" replaced by the
// separator, control characters as blanks, each line without the blanks around
// it, empty lines left out. None for a text without HasText.
std::vector<std::string> MeterLines(std::string_view utf8, std::string_view separator);

// The lines joined, with between them.
std::string Joined(const std::vector<std::string>& lines, std::string_view between);

// A JSON string, quotes included: '"' and '\' escaped, control characters as
// \uXXXX, ill-formed UTF-8 as U+FFFD.
std::string JsonString(std::string_view utf8);

// The text with the five characters that Pango markup reserves as entities.
std::string PangoEscape(std::string_view text);
// The text for Pango markup when the options ask for it.
std::string ForMarkup(std::string_view text, const BarOptions& options);

// Each line of the text cut to at most maxColumns columns, the last of them "…"
// when it was cut; in a text that is not UTF-8 (a single-byte code set) a
// column is a byte and the mark "...".
std::string CutLines(std::string_view text, std::size_t maxColumns, bool utf8);

// The meter's one-line text: its lines joined by the options' lineJoin, or for
// an error without lines "NAME: no news"; well-formed UTF-8, cut to maxLength.
std::string OneLineText(const std::string& name, const std::vector<std::string>& lines, MeterState state,
                        const BarOptions& options);

// The text of i3blocks' short text: the first line (or the one-line text when
// there is none), cut to the short length (never longer than maxLength).
std::string ShortLine(const std::string& oneLine, const std::vector<std::string>& lines, const BarOptions& options);

// A tooltip: the lines, one per line, then what is wrong.
std::string TooltipText(const std::vector<std::string>& lines, const std::string& trouble);

// "#FFA500" for a stale meter, "#FF0000" for one in error; null when fine.
const char* ColourOf(MeterState state);

}  // namespace newsmeter
