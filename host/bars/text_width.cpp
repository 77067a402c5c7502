#include "host/bars/text_width.h"

#include <vector>

#if !defined(_WIN32)
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#endif

namespace newsmeter {
namespace {

// The byte offsets where the text's clusters end, in order.
std::vector<std::size_t> ClusterEnds(std::string_view utf8);
// The columns of one cluster.
std::size_t ClusterColumns(std::string_view cluster);

#if !defined(_WIN32)
constexpr UChar32 kEmojiPresentationSelector = 0xFE0F;

std::vector<std::size_t> ClusterEnds(std::string_view utf8) {
    std::vector<std::size_t> ends;
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    UBreakIterator* clusters = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(clusters, text, &status);
    if (U_SUCCESS(status)) {
        // Over a UTF-8 text the boundaries are byte offsets.
        for (int32_t end = ubrk_next(clusters); end != UBRK_DONE; end = ubrk_next(clusters))
            ends.push_back(static_cast<std::size_t>(end));
    } else {
        // No break rules (ICU's data missing): every code point on its own.
        for (int32_t i = 0; i < static_cast<int32_t>(utf8.size());) {
            UChar32 c;
            U8_NEXT(utf8.data(), i, static_cast<int32_t>(utf8.size()), c);
            ends.push_back(static_cast<std::size_t>(i));
        }
    }
    ubrk_close(clusters);
    utext_close(text);
    return ends;
}

bool ZeroWidth(UChar32 c) {
    switch (u_charType(c)) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_FORMAT_CHAR: return true;
        default: break;
    }
    // The vowels and finals of conjoining Hangul join the syllable before them.
    const int syllable = u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE);
    return syllable == U_HST_VOWEL_JAMO || syllable == U_HST_TRAILING_JAMO;
}

bool Wide(UChar32 c) {
    const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH || u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) ||
           c == kEmojiPresentationSelector;
}

std::size_t ClusterColumns(std::string_view cluster) {
    bool visible = false;
    const auto size = static_cast<int32_t>(cluster.size());
    for (int32_t i = 0; i < size;) {
        UChar32 c;
        U8_NEXT(cluster.data(), i, size, c);
        if (c < 0) return 1;  // an ill-formed byte shows as one replacement character
        if (Wide(c)) return 2;
        visible = visible || !ZeroWidth(c);
    }
    return visible ? 1 : 0;
}
#else
bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::vector<std::size_t> ClusterEnds(std::string_view utf8) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i <= utf8.size(); ++i)
        if (i == utf8.size() || !Continuation(utf8[i])) ends.push_back(i);
    return ends;
}

std::size_t ClusterColumns(std::string_view) { return 1; }
#endif

}  // namespace

std::vector<TextCluster> GraphemeClusters(std::string_view utf8) {
    std::vector<TextCluster> clusters;
    std::size_t start = 0;
    for (const std::size_t end : ClusterEnds(utf8)) {
        clusters.push_back({start, end - start, ClusterColumns(utf8.substr(start, end - start))});
        start = end;
    }
    return clusters;
}

std::size_t DisplayColumns(std::string_view utf8) {
    std::size_t columns = 0, start = 0;
    for (const std::size_t end : ClusterEnds(utf8)) {
        columns += ClusterColumns(utf8.substr(start, end - start));
        start = end;
    }
    return columns;
}

std::string CutToColumns(std::string_view utf8, std::size_t maxColumns, std::string_view mark) {
    if (maxColumns == 0) return {};
    const std::vector<std::size_t> ends = ClusterEnds(utf8);
    std::size_t columns = 0, start = 0;
    std::size_t fitsWithMark = 0;  // the bytes that leave a column for the mark
    for (const std::size_t end : ends) {
        columns += ClusterColumns(utf8.substr(start, end - start));
        if (columns > maxColumns) return std::string(utf8.substr(0, fitsWithMark)) + std::string(mark);
        if (columns + 1 <= maxColumns) fitsWithMark = end;
        start = end;
    }
    return std::string(utf8);
}

}  // namespace newsmeter
