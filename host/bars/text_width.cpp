#include "host/bars/text_width.h"

#include <vector>

#if !defined(_WIN32)
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "host/messages.h"
#include "host/meters/icu_library.h"
#endif

namespace newsmeter {
namespace {

// The byte offsets where the text's clusters end, in order.
std::vector<std::size_t> ClusterEnds(std::string_view utf8);
// The columns of one cluster.
std::size_t ClusterColumns(std::string_view cluster);

#if !defined(_WIN32)
constexpr UChar32 kEmojiPresentationSelector = 0xFE0F;

// A text of ASCII characters other than a carriage return: each character is a
// cluster of one column, as ICU's rules make it (only CR LF joins in ASCII).
bool EachByteOneColumn(std::string_view utf8) {
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
    return true;
}

std::vector<std::size_t> EachByteEnds(std::size_t size) {
    std::vector<std::size_t> ends(size);
    for (std::size_t i = 0; i < size; ++i) ends[i] = i + 1;
    return ends;
}

// What the widths use of ICU's common library, opened when a text first
// needs it.
struct WidthLibrary {
    decltype(&utext_openUTF8) openText = nullptr;
    decltype(&utext_close) closeText = nullptr;
    decltype(&ubrk_open) openBreaks = nullptr;
    decltype(&ubrk_setUText) setText = nullptr;
    decltype(&ubrk_next) next = nullptr;
    decltype(&ubrk_close) closeBreaks = nullptr;
    decltype(&u_charType) charType = nullptr;
    decltype(&u_getIntPropertyValue) intProperty = nullptr;
    decltype(&u_hasBinaryProperty) binaryProperty = nullptr;
    bool ready = false;
};

// Without ICU every code point is one column (as on Windows), said once.
const WidthLibrary& Widths() {
    static const WidthLibrary library = [] {
        WidthLibrary made;
        IcuLibrary common("icuuc");
        common.Bind(made.openText, NEWSMETER_ICU_NAME(utext_openUTF8));
        common.Bind(made.closeText, NEWSMETER_ICU_NAME(utext_close));
        common.Bind(made.openBreaks, NEWSMETER_ICU_NAME(ubrk_open));
        common.Bind(made.setText, NEWSMETER_ICU_NAME(ubrk_setUText));
        common.Bind(made.next, NEWSMETER_ICU_NAME(ubrk_next));
        common.Bind(made.closeBreaks, NEWSMETER_ICU_NAME(ubrk_close));
        common.Bind(made.charType, NEWSMETER_ICU_NAME(u_charType));
        common.Bind(made.intProperty, NEWSMETER_ICU_NAME(u_getIntPropertyValue));
        common.Bind(made.binaryProperty, NEWSMETER_ICU_NAME(u_hasBinaryProperty));
        made.ready = common.Ready();
        if (!made.ready)
            Note("warning: text widths count characters, not display columns (" + common.Error() + ")");
        return made;
    }();
    return library;
}

// Every code point on its own.
std::vector<std::size_t> CodePointEnds(std::string_view utf8) {
    std::vector<std::size_t> ends;
    for (int32_t i = 0; i < static_cast<int32_t>(utf8.size());) {
        UChar32 c;
        U8_NEXT(utf8.data(), i, static_cast<int32_t>(utf8.size()), c);
        ends.push_back(static_cast<std::size_t>(i));
    }
    return ends;
}

std::vector<std::size_t> ClusterEnds(std::string_view utf8) {
    if (EachByteOneColumn(utf8)) return EachByteEnds(utf8.size());
    const WidthLibrary& icu = Widths();
    if (!icu.ready) return CodePointEnds(utf8);
    std::vector<std::size_t> ends;
    UErrorCode status = U_ZERO_ERROR;
    UText* text = icu.openText(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    UBreakIterator* clusters = icu.openBreaks(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) icu.setText(clusters, text, &status);
    if (U_SUCCESS(status)) {
        // Over a UTF-8 text the boundaries are byte offsets.
        for (int32_t end = icu.next(clusters); end != UBRK_DONE; end = icu.next(clusters))
            ends.push_back(static_cast<std::size_t>(end));
    } else {
        // No break rules (ICU's data missing).
        ends = CodePointEnds(utf8);
    }
    icu.closeBreaks(clusters);
    icu.closeText(text);
    return ends;
}

bool ZeroWidth(const WidthLibrary& icu, UChar32 c) {
    switch (icu.charType(c)) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_FORMAT_CHAR: return true;
        default: break;
    }
    // The vowels and finals of conjoining Hangul join the syllable before them.
    const int syllable = icu.intProperty(c, UCHAR_HANGUL_SYLLABLE_TYPE);
    return syllable == U_HST_VOWEL_JAMO || syllable == U_HST_TRAILING_JAMO;
}

bool Wide(const WidthLibrary& icu, UChar32 c) {
    const int width = icu.intProperty(c, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH || icu.binaryProperty(c, UCHAR_EMOJI_PRESENTATION) ||
           c == kEmojiPresentationSelector;
}

std::size_t ClusterColumns(std::string_view cluster) {
    if (cluster.size() == 1 && static_cast<unsigned char>(cluster[0]) < 0x80) return 1;
    const WidthLibrary& icu = Widths();
    if (!icu.ready) return 1;
    bool visible = false;
    const auto size = static_cast<int32_t>(cluster.size());
    for (int32_t i = 0; i < size;) {
        UChar32 c;
        U8_NEXT(cluster.data(), i, size, c);
        if (c < 0) return 1;  // an ill-formed byte shows as one replacement character
        if (Wide(icu, c)) return 2;
        visible = visible || !ZeroWidth(icu, c);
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
