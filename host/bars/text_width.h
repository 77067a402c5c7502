// How wide a text is on a terminal or in a bar: in display columns, counted per
// grapheme cluster (a letter with its combining accents, a flag, an emoji with
// its modifiers is one), East Asian wide characters and emoji two columns,
// combining marks and other zero-width characters none. A text is cut between
// whole clusters only.
//
// On Linux the clusters and widths come from ICU, opened when a text other
// than ASCII first needs it (ASCII is a column per character, CR LF one
// cluster); without it, a warning and a column per code point. The Windows
// build has no ICU to link: there every code point is one column and a cut
// falls between code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

// One grapheme cluster of a text: its bytes and its columns.
struct TextCluster {
    std::size_t start = 0;
    std::size_t size = 0;
    std::size_t columns = 0;
};

// The UTF-8 text's grapheme clusters, in order.
std::vector<TextCluster> GraphemeClusters(std::string_view utf8);

// The columns the UTF-8 text takes (ill-formed bytes one column each).
std::size_t DisplayColumns(std::string_view utf8);

// The text cut to at most maxColumns columns between whole grapheme clusters,
// ending in the mark ("…", one column) when it was cut; unchanged when it fits.
// Empty for 0 columns.
std::string CutToColumns(std::string_view utf8, std::size_t maxColumns, std::string_view mark = "\xE2\x80\xA6");

}  // namespace newsmeter
