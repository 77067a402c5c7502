// Blank trimming, the name upper-case mapping, byte order and replacement.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "text/text.h"

namespace vardel::text {
namespace {

using namespace std::string_literals;

TEST(TrimBlanks, OnlyCode32AtBothEnds) {
    // Only byte 32 counts as a blank: tab, CR, LF and 0xA0 stay at the ends, and the s-suffixed
    // row keeps its inner NUL in the string, so the NUL survives the trim.
    const std::pair<std::string, std::string> cases[] = {
        {"  a b  ", "a b"},
        {"a", "a"},
        {"", ""},
        {"     ", ""},
        {"\ta\t", "\ta\t"},
        {" \n x \r\n ", "\n x \r\n"},
        {" \xA0x\xA0 ", "\xA0x\xA0"},  // no-break space is no blank
        {" a\0b "s, "a\0b"s},
    };
    // The input is streamed into the failure message so a failing row names itself.
    for (const auto& [in, out] : cases) EXPECT_EQ(TrimBlanks(in), out) << "\"" << in << "\"";
}

// Each trim takes exactly its own set, at the ends only: one row per text, the
// expected result of each of the three.
TEST(Trim, EachSetAtBothEndsOnly) {
    struct Case {
        std::string in, blanks, blanksAndTabs, withLineBreaks;
    };
    // Each trim stops at the first byte outside its set. For "\t\r\n \t", TrimBlanks finds no
    // space at either end and leaves it whole, TrimBlanksAndTabs strips the tab and space down to
    // "\r\n", and only the line-break variant empties it.
    const Case cases[] = {
        {" \t a \t ", "\t a \t", "a", "a"},
        {"\r\n a b \r\n", "\r\n a b \r\n", "\r\n a b \r\n", "a b"},
        {"\t\r\n \t", "\t\r\n \t", "\r\n", ""},
        {" \v\fa\v ", "\v\fa\v", "\v\fa\v", "\v\fa\v"},  // vertical tab and form feed are none
        {"a\tb", "a\tb", "a\tb", "a\tb"},
        {" \t\r\n", "\t\r\n", "\r\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrimBlanks(c.in), c.blanks) << "\"" << c.in << "\"";
        EXPECT_EQ(TrimBlanksAndTabs(c.in), c.blanksAndTabs) << "\"" << c.in << "\"";
        EXPECT_EQ(TrimBlanksTabsAndLineBreaks(c.in), c.withLineBreaks) << "\"" << c.in << "\"";
    }
}

TEST(UpperCase, LettersAndExactlySevenMoreBytes) {
    const std::map<int, int> extra = {{0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x82, 0x90},
                                      {0xA4, 0xA5}, {0x86, 0x8F}, {0x87, 0x80}};
    // Every one of the 256 byte values is checked, so a byte mapped by accident fails too.
    for (int b = 0; b < 256; ++b) {
        int expected = b;
        // Letters move down by 32: 'q' (0x71) expects 'Q' (0x51).
        if (b >= 'a' && b <= 'z') expected = b - 32;
        // The seven pairs override the default, for example 0x84 expects 0x8E. Every other byte,
        // 0xE4 included, must map to itself.
        if (auto it = extra.find(b); it != extra.end()) expected = it->second;
        EXPECT_EQ(UpperCaseByte(static_cast<unsigned char>(b)), expected) << "byte " << std::hex << b;
    }
    EXPECT_EQ(UpperCase("tagesblatt \xE4\xF6\xFC\x84\x94\x81 1-z"), "TAGESBLATT \xE4\xF6\xFC\x8E\x99\x9A 1-Z");
    EXPECT_EQ(UpperCase(""), "");
}

TEST(CompareBytes, UnsignedBytesAndShorterPrefixFirst) {
    struct Case {
        std::string a, b;
        int sign;
    };
    const Case cases[] = {
        {"a", "b", -1},
        {"b", "a", 1},
        {"abc", "abc", 0},
        {"", "", 0},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"", "a", -1},
        {"Z", "a", -1},
        {"\x80", "a", 1},  // high bytes sort after ASCII
        {"\xFF", "\x80", 1},
        {"a\0b"s, "a", 1},  // an embedded NUL is a byte like any other
        {"a\0"s, "a\x01", -1},
    };
    for (const auto& c : cases) {
        const int r = CompareBytes(c.a, c.b);
        // Only the sign is compared, so a result of -7 counts as -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << "\"" << c.a << "\" vs \"" << c.b << "\"";
    }
}

TEST(ReplaceAll, LeftToRightWithoutOverlap) {
    struct Case {
        std::string text, search, replacement, expected;
    };
    // Matches are consumed left to right. In "aaa" the match at 0 takes two bytes, and the last
    // 'a' is too short to match, giving "ba". An empty search leaves the text as it is.
    const Case cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"abcabc", "b", "", "acac"},
        {"abc", "", "x", "abc"},
        {"Abc", "a", "x", "Abc"},  // case-sensitive
        {"aaaa", "a", "aa", "aaaaaaaa"},  // replacements are not searched again
        {"abab", "ab", "ba", "baba"},
        {"abc", "abc", "", ""},
        {"", "a", "b", ""},
        {"x", "xy", "z", "x"},
        {"a - b - c", " - ", "|", "a|b|c"},
        {"news: news: x", "news: ", "", "x"},
        {"a\0b\0c"s, "\0"s, "/", "a/b/c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.expected)
            << "\"" << c.text << "\" / \"" << c.search << "\"";
}

}  // namespace
}  // namespace vardel::text
