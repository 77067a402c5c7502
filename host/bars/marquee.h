// The marquee of --scroll: a window of a fixed number of display columns that
// moves across a meter's items, one after the other and round again, a column
// at a step, and rests a while at each item's start. Where it is follows the
// clock from an anchor (the time and item that "next" and "previous" note, as
// for --rotate), so every run on the meter shows the same place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

// The window moves a column every step and rests this long at an item's start.
inline constexpr std::int64_t kMarqueeStepMs = 250;
inline constexpr std::int64_t kMarqueeRestMs = 2000;

// The window of exactly columns display columns on the UTF-8 text read as a
// loop (after its end it goes on from its start), from the column from on
// (taken round the loop). Only whole grapheme clusters: a wide one that would
// straddle an edge of the window shows as a space for each of its columns
// inside. A text of no columns gives blanks.
std::string MarqueeWindow(std::string_view loop, std::size_t from, std::size_t columns);

// The text padded with blanks to columns (it is no wider).
std::string PaddedToColumns(std::string_view utf8, std::size_t columns);

// Where the window is: the item at its start, the loop's column it starts at,
// and the milliseconds until it moves on.
struct MarqueePlace {
    std::size_t item = 0;
    std::size_t column = 0;
    std::int64_t msToNextStep = 0;
};

// At nowMs, for items of these widths (each with the separator after it, in
// columns, at least one item): from anchorMs on the window rests at the start
// of item anchorItem, moves over it and its separator, rests at the next one's
// start, and so on round the loop.
MarqueePlace MarqueeAt(const std::vector<std::size_t>& itemColumns, std::int64_t nowMs, std::int64_t anchorMs,
                       std::int64_t anchorItem);

}  // namespace newsmeter
