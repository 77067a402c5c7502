// What newsmeter prints for status bars: one line per meter, in UTF-8.
//
//   waybar    one JSON object per meter and round: text, tooltip, class, alt
//   i3blocks  one block per meter and round: full text, short text, and a
//             colour line only when the meter is stale or has an error; for a
//             persistent block (--watch, "format=json") an i3bar JSON object
//             per meter and round: full_text, short_text, color, urgent
//   polybar   one line per meter and round, in colour tags when the meter is
//             stale or has an error
//
// The plug-in's texts come in here already converted to UTF-8, with the host
// codes "%l" (a separator) and "%b" (a line break) still in them.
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
    std::size_t shortLength = 40;              // characters of i3blocks' short text, "…" included
    std::size_t maxLength = 0;                 // characters of a meter's one-line text ("…" included); 0: any
};

// A meter as a bar shows it.
struct BarMeter {
    std::string name;
    std::vector<std::string> lines;  // MeterLines of its text
    MeterState state = MeterState::Ok;
    std::string trouble;  // what is wrong (MeterTrouble's reason), or empty
    // The lines of the whole meter, for a tooltip, when the text shows a part of
    // them (one item of several in turn); empty: the lines themselves.
    std::vector<std::string> allLines;
};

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

// Each line of the text cut to at most maxChars characters, the last of them
// "…" when it was cut; in a text that is not UTF-8 (a single-byte code set) a
// character is a byte and the mark "...".
std::string CutLines(std::string_view text, std::size_t maxChars, bool utf8);

// The meter's one-line text: its lines joined, or for an error a placeholder;
// cut to the options' maxLength.
std::string BarText(const BarMeter& meter, const BarOptions& options);

// The waybar line, a JSON object and a line break.
std::string WaybarLine(const BarMeter& meter, const BarOptions& options);

// The i3blocks block: full text, short text, and the colour when stale or error,
// each on a line.
std::string I3blocksBlock(const BarMeter& meter, const BarOptions& options);

// For i3blocks' persistent blocks with "format=json", which take every line as
// the block's new state: an i3bar JSON object with full_text, short_text, and
// color and urgent when something is wrong (urgent for an error only).
std::string I3barLine(const BarMeter& meter, const BarOptions& options);

// The polybar line: the text, in the stale or error colour when something is
// wrong ("%{F#FFA500}...%{F-}"); a "%{" of the text itself is broken up so that
// polybar takes no tag from a headline.
std::string PolybarLine(const BarMeter& meter, const BarOptions& options);

// The text with "%{" broken up by a zero-width space.
std::string PolybarEscape(std::string_view text);

}  // namespace newsmeter
