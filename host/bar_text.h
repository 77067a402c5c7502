// What newsmeter prints for status bars: one line per meter, in UTF-8.
//
//   waybar    one JSON object per meter and round: text, tooltip, class, alt
//   i3blocks  one block per meter and round: full text, short text, and a
//             colour line only when the meter is stale or has an error; for a
//             persistent block (--watch) the full text only
//
// The plug-in's texts come in here already converted to UTF-8, with the host
// codes "%l" (a separator) and "%b" (a line break) still in them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fetch_status.h"

namespace newsmeter {

struct BarOptions {
    std::string separator = " \xE2\x80\x94 ";  // what "%l" becomes: " — "
    std::string lineJoin = " \xE2\x80\x94 ";   // between the lines of a meter in its one-line text
    bool pango = false;                        // texts for Pango markup
    std::size_t shortLength = 40;              // characters of i3blocks' short text, "…" included
};

// A meter as a bar shows it.
struct BarMeter {
    std::string name;
    std::vector<std::string> lines;  // MeterLines of its text
    MeterState state = MeterState::Ok;
    std::string failure;  // "<site>: <address>: <reason>" of its site's last failed fetch, or empty
    std::string setupError;  // why the meter is set up wrong (its state is then Error), or empty
};

// True when the plug-in's text holds anything but the host codes and blanks
// (any ASCII-compatible code page).
bool HasText(std::string_view text);

// The lines of a meter's UTF-8 text: split at "%b", "%l" replaced by the
// separator, control characters as blanks, each line without the blanks around
// it, empty lines left out. None for a text without HasText.
std::vector<std::string> MeterLines(std::string_view utf8, std::string_view separator);

// A JSON string, quotes included: '"' and '\' escaped, control characters as
// \uXXXX, ill-formed UTF-8 as U+FFFD.
std::string JsonString(std::string_view utf8);

// The text with the five characters that Pango markup reserves as entities.
std::string PangoEscape(std::string_view text);

// The text cut to at most maxChars characters (never inside one), the last of
// them "…" when it was cut.
std::string ShortText(std::string_view utf8, std::size_t maxChars);

// The meter's one-line text: its lines joined, or for an error a placeholder.
std::string BarText(const BarMeter& meter, const BarOptions& options);

// The waybar line, a JSON object and a line break.
std::string WaybarLine(const BarMeter& meter, const BarOptions& options);

// The i3blocks block: full text, short text, and the colour when stale or error,
// each on a line.
std::string I3blocksBlock(const BarMeter& meter, const BarOptions& options);

// For i3blocks' persistent blocks, which take every line as a new full text:
// the full text alone, on one line.
std::string I3blocksLine(const BarMeter& meter, const BarOptions& options);

}  // namespace newsmeter
