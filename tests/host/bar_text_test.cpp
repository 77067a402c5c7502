// What newsmeter prints for status bars: the escapes, a meter's lines, and the
// waybar, i3blocks and polybar output of meters that are fine, stale or in error.
#include "host/bars/bar_text.h"
#include "host/meters/meter_text.h"

#include <gtest/gtest.h>

namespace newsmeter {
namespace {

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
    struct Case {
        const char* text;
        const char* json;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"Caf\xC3\xA9 \xE2\x80\x9EZur M\xC3\xBChle\xE2\x80\x9C", "\"Caf\xC3\xA9 \xE2\x80\x9EZur M\xC3\xBChle\xE2\x80\x9C\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {"a\nb\tc\x01\x1F", "\"a\\u000Ab\\u0009c\\u0001\\u001F\""},
        {"</script> & \x7F", "\"</script> & \x7F\""},  // nothing else is escaped
        {"\xFF" "ok\xC3", "\"\xEF\xBF\xBDok\xEF\xBF\xBD\""},  // ill-formed UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
    EXPECT_EQ(JsonString(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(PangoEscape, EscapesTheFiveReservedCharacters) {
    EXPECT_EQ(PangoEscape("Musik, Essen & Tr\xC3\xB6" "delmarkt"), "Musik, Essen &amp; Tr\xC3\xB6" "delmarkt");
    EXPECT_EQ(PangoEscape("<b>\"it's\"</b>"), "&lt;b&gt;&quot;it&apos;s&quot;&lt;/b&gt;");
    EXPECT_EQ(PangoEscape("&amp;"), "&amp;amp;");  // an entity already there is text too
}

TEST(ShortText, CutsAtCharactersNotBytes) {
    struct Case {
        const char* text;
        std::size_t max;
        const char* shortText;
    };
    const Case cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "ab\xE2\x80\xA6"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 3, "\xC3\xA4\xC3\xB6\xE2\x80\xA6"},       // äöüß
        {"\xD0\x94\xD0\xB5\xD0\xBB", 3, "\xD0\x94\xD0\xB5\xD0\xBB"},                 // Дел, just fits
        {"ab", 1, "\xE2\x80\xA6"},
        {"ab", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortText(c.text, c.max), c.shortText) << c.text << " " << c.max;
}

TEST(MeterLines, SplitsAtLineBreaksAndJoinsTitleAndLink) {
    const std::string sep = " \xE2\x80\x94 ";
    using Lines = std::vector<std::string>;
    struct Case {
        const char* text;
        Lines lines;
    };
    const Case cases[] = {
        {"Title%lhttps://x.example/1", {"Title" + sep + "https://x.example/1"}},
        {"One%bTwo%bThree%b", {"One", "Two", "Three"}},  // a list ends with a break
        {"A * B * ", {"A * B *"}},
        {"first\nline%b%b  second\r\n", {"first line", "second"}},
        {"100%", {"100%"}},
        {"%x%", {"%x%"}},
        // Nothing but the host codes and blanks: nothing to show.
        {"%l", {}},
        {" %l %b%b ", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(MeterLines(c.text, sep), c.lines) << c.text;
    EXPECT_TRUE(HasText("%lx"));
    EXPECT_FALSE(HasText("\t%b %l\r\n"));
}

BarMeter Meter(std::vector<std::string> lines, MeterState state = MeterState::Ok, std::string trouble = "") {
    return BarMeter{"Liste", std::move(lines), state, std::move(trouble), {}};
}

TEST(WaybarLine, OneJsonObjectPerMeter) {
    const BarOptions options;
    EXPECT_EQ(WaybarLine(Meter({"Eins", "Zwei & \"drei\""}), options),
              "{\"text\":\"Eins \xE2\x80\x94 Zwei & \\\"drei\\\"\",\"tooltip\":\"Eins\\u000AZwei & \\\"drei\\\"\","
              "\"class\":\"ok\",\"alt\":\"Liste\"}\n");
    EXPECT_EQ(WaybarLine(Meter({"Eins"}, MeterState::Stale, "last fetch failed: Techwelt: http://h/f: HTTP 404 Not Found"), options),
              "{\"text\":\"Eins\",\"tooltip\":\"Eins\\u000Alast fetch failed: Techwelt: http://h/f: HTTP 404 Not "
              "Found\",\"class\":\"stale\",\"alt\":\"Liste\"}\n");
    EXPECT_EQ(WaybarLine(Meter({}, MeterState::Error, "last fetch failed: Techwelt: f.xml: not well-formed: x"), options),
              "{\"text\":\"Liste: no news\",\"tooltip\":\"last fetch failed: Techwelt: f.xml: not well-formed: x\","
              "\"class\":\"error\",\"alt\":\"Liste\"}\n");
    EXPECT_EQ(WaybarLine(Meter({}), options), "{\"text\":\"\",\"tooltip\":\"\",\"class\":\"ok\",\"alt\":\"Liste\"}\n");
}

TEST(WaybarLine, PangoEscapesTextAndTooltipAndJoinsWithTheGivenBreak) {
    BarOptions options;
    options.pango = true;
    options.lineJoin = " | ";
    EXPECT_EQ(WaybarLine(Meter({"A & B", "<C>"}), options),
              "{\"text\":\"A &amp; B | &lt;C&gt;\",\"tooltip\":\"A &amp; B\\u000A&lt;C&gt;\",\"class\":\"ok\","
              "\"alt\":\"Liste\"}\n");
}

TEST(I3blocksBlock, FullTextShortTextAndAColourOnlyWhenSomethingIsWrong) {
    BarOptions options;
    options.shortLength = 8;
    EXPECT_EQ(I3blocksBlock(Meter({"Quantenrechner", "Speicher"}), options),
              "Quantenrechner \xE2\x80\x94 Speicher\nQuanten\xE2\x80\xA6\n");
    EXPECT_EQ(I3blocksBlock(Meter({"Kurz"}, MeterState::Stale, "x"), options), "Kurz\nKurz\n#FFA500\n");
    EXPECT_EQ(I3blocksBlock(Meter({}, MeterState::Error, "x"), options), "Liste: no news\nListe: \xE2\x80\xA6\n#FF0000\n");
    options.pango = true;
    EXPECT_EQ(I3blocksBlock(Meter({"A&B"}), options), "A&amp;B\nA&amp;B\n");
}

TEST(WaybarLine, WhileItemsTakeTurnsTheTooltipHasThemAll) {
    BarMeter meter = Meter({"Zwei"});
    meter.allLines = {"Eins", "Zwei", "Drei"};
    EXPECT_EQ(WaybarLine(meter, BarOptions()),
              "{\"text\":\"Zwei\",\"tooltip\":\"Eins\\u000AZwei\\u000ADrei\",\"class\":\"ok\",\"alt\":\"Liste\"}\n");
}

TEST(I3barLine, APersistentBlockGetsItsStateInEachObject) {
    BarOptions options;
    options.shortLength = 6;
    struct Case {
        BarMeter meter;
        const char* line;
    };
    const Case cases[] = {
        {Meter({"Eins", "Zwei"}), "{\"full_text\":\"Eins \xE2\x80\x94 Zwei\",\"short_text\":\"Eins\",\"urgent\":false}\n"},
        {Meter({"Quantenrechner"}, MeterState::Stale, "x"),
         "{\"full_text\":\"Quantenrechner\",\"short_text\":\"Quant\xE2\x80\xA6\",\"color\":\"#FFA500\",\"urgent\":false}\n"},
        {Meter({}, MeterState::Error, "x"),
         "{\"full_text\":\"Liste: no news\",\"short_text\":\"Liste\xE2\x80\xA6\",\"color\":\"#FF0000\",\"urgent\":true}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(I3barLine(c.meter, options), c.line);
    options.pango = true;
    EXPECT_EQ(I3barLine(Meter({"A&\"B"}), options),
              "{\"full_text\":\"A&amp;&quot;B\",\"short_text\":\"A&amp;&quot;B\",\"urgent\":false}\n");
}

TEST(PolybarLine, ColourTagsWhenSomethingIsWrongAndNoTagFromTheText) {
    const BarOptions options;
    EXPECT_EQ(PolybarLine(Meter({"Eins", "Zwei"}), options), "Eins \xE2\x80\x94 Zwei\n");
    EXPECT_EQ(PolybarLine(Meter({"Alt"}, MeterState::Stale, "x"), options), "%{F#FFA500}Alt%{F-}\n");
    EXPECT_EQ(PolybarLine(Meter({}, MeterState::Error, "x"), options), "%{F#FF0000}Liste: no news%{F-}\n");
    // "%{" would open a tag (polybar has no escape for it); a lone "%" is text.
    EXPECT_EQ(PolybarEscape("50% mehr %{F#f00}rot%{F-} %"), "50% mehr %\xE2\x80\x8B{F#f00}rot%\xE2\x80\x8B{F-} %");
}

TEST(MaxLength, CutsTheBarTextAndEachPlainLine) {
    BarOptions options;
    options.maxLength = 10;
    EXPECT_EQ(BarText(Meter({"Quantenrechner", "Speicher"}), options), "Quantenre\xE2\x80\xA6");
    EXPECT_EQ(BarText(Meter({"Kurz"}), options), "Kurz");
    EXPECT_EQ(CutLines("Stra\xC3\x9F" "enfest am Samstag\nkurz", 8, true), "Stra\xC3\x9F" "en\xE2\x80\xA6\nkurz");
    EXPECT_EQ(CutLines("Stra\xDF" "enfest am Samstag\nkurz", 8, false), "Stra\xDF...\nkurz");
    EXPECT_EQ(CutLines("abcdef", 2, false), "..");
}

}  // namespace
}  // namespace newsmeter
