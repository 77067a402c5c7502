// What newsmeter prints for terminals and status bars: a meter's lines, the
// escapes every bar needs against what a feed holds, widths in display
// columns, and each format's output and status for meters that are fine, stale
// or in error.
#include <gtest/gtest.h>

#include "host/bars/bar_format.h"
#include "host/bars/round_output.h"
#include "host/bars/show_options.h"
#include "host/bars/text_width.h"
#include "host/meters/meter_items.h"
#include "host/meters/meter_text.h"
#include "host/state/fetch_status.h"
#include "vardel/host_window.h"

namespace newsmeter {
namespace {

// "—" and "…" as the formats write them.
const std::string kDash = " \xE2\x80\x94 ";
const std::string kCut = "\xE2\x80\xA6";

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

TEST(MeterLines, SplitsAtLineBreaksAndJoinsTitleAndLink) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* text;
        Lines lines;
    };
    const Case cases[] = {
        {"Title%lhttps://x.example/1", {"Title" + kDash + "https://x.example/1"}},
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
    for (const Case& c : cases) EXPECT_EQ(MeterLines(c.text, kDash), c.lines) << c.text;
    EXPECT_TRUE(HasText("%lx"));
    EXPECT_FALSE(HasText("\t%b %l\r\n"));
}

// Display columns: what a terminal or a bar gives each grapheme cluster.
TEST(TextWidth, ColumnsPerGraphemeClusterAndCutsBetweenWholeClusters) {
#if defined(_WIN32)
    // No ICU in the Windows build: a code point is a column, a cut falls between code points.
    EXPECT_EQ(CutToColumns("abcd", 3), "ab" + kCut);
    EXPECT_EQ(CutToColumns("Caf\xC3\xA9s", 4), "Caf" + kCut);
    EXPECT_EQ(DisplayColumns("Caf\xC3\xA9"), 4u);
    GTEST_SKIP() << "widths in columns need ICU";
#endif
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\xB0\xE8\x81\x9E\xE8\xA8"
                                 "\x98\xE4\xBA\x8B";                     // 日本語の新聞記事: 8 wide characters
    const std::string cafe = "cafe\xCC\x81";                            // "e" and a combining acute accent
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";        // two regional indicators: one flag
    const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";       // an emoji with its skin tone
    const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";               // a text symbol made emoji by VS16
    const std::string hangul = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // conjoining jamo: one syllable
    struct Case {
        std::string text;
        std::size_t columns;
    };
    const Case widths[] = {
        {"abc", 3},     {japanese, 16}, {cafe, 4},       {flag, 2},       {thumb, 2},
        {heart, 2},     {hangul, 2},    {"a\xE2\x80\x8B" "b", 2},         {"", 0},
        {"\xFF" "a", 2},  // an ill-formed byte shows as one replacement character
    };
    for (const Case& c : widths) EXPECT_EQ(DisplayColumns(c.text), c.columns) << c.text;

    struct Cut {
        std::string text;
        std::size_t max;
        std::string cut;
    };
    const Cut cuts[] = {
        {"abcd", 3, "ab" + kCut},
        {"abc", 3, "abc"},
        {japanese, 15, japanese.substr(0, 7 * 3) + kCut},  // 7 characters, 14 columns, and "…"
        {japanese, 16, japanese},
        {cafe + "s", 5, cafe + "s"},
        {cafe + "s", 4, "caf" + kCut},  // the accent stays with its letter or goes with it
        {cafe, 4, cafe},
        {"ab" + flag + "cd", 4, "ab" + kCut},  // never half a flag
        {"ab" + flag + "cd", 5, "ab" + flag + kCut},
        {"a" + japanese, 2, "a" + kCut},  // a wide character does not fit the last column
        {"ab", 1, kCut},
        {"ab", 0, ""},
    };
    for (const Cut& c : cuts) {
        EXPECT_EQ(CutToColumns(c.text, c.max), c.cut) << c.text << " " << c.max;
        EXPECT_LE(DisplayColumns(CutToColumns(c.text, c.max)), c.max);
    }
    EXPECT_EQ(CutLines(cafe + "s\n" + japanese, 4, true), "caf" + kCut + "\n" + japanese.substr(0, 3) + kCut);
    EXPECT_EQ(CutLines("Stra\xDF" "enfest am Samstag\nkurz", 8, false), "Stra\xDF...\nkurz");
    EXPECT_EQ(CutLines("abcdef", 2, false), "..");
}

// Runs a format on meters given as the plug-in's UTF-8 texts.
class Formats : public ::testing::Test {
protected:
    Formats() { options_.display.codec = TextCodec(vardel::text::CodePage::Utf8(), "UTF-8"); }

    FormatOutput Show(const char* format, const ShownMeter& meter) {
        options_.format = FindFormat(format);
        EXPECT_NE(options_.format, nullptr) << format;
        const FormatContext context{options_, BarOptions{}, false};
        FormatContext withOptions = context;
        withOptions.bar.pango = options_.pango;
        withOptions.bar.maxLength = options_.maxLength;
        const auto show =
            options_.persistent && options_.format->showPersistent ? options_.format->showPersistent : options_.format->show;
        return show(meter, withOptions);
    }

    static ShownMeter Meter(std::string text, MeterState state = MeterState::Ok, std::string trouble = "") {
        ShownMeter meter;
        meter.name = "Liste";
        meter.text = std::move(text);
        meter.state = state;
        meter.trouble = std::move(trouble);
        return meter;
    }

    ShowOptions options_;
};

// Every format for a meter that is fine, stale and in error: the text a feed
// gave, the colour of the state, the exit status of a one-shot run.
TEST_F(Formats, EachBarsLookOfEveryState) {
    const ShownMeter ok = Meter("Eins%bZwei%b");
    const ShownMeter stale = Meter("Alt", MeterState::Stale, "last fetch failed: Techwelt: f.xml: HTTP 404 Not Found");
    const ShownMeter error = Meter("", MeterState::Error, "last fetch failed: Techwelt: f.xml: not well-formed: x");
    struct Case {
        const char* format;
        const ShownMeter& meter;
        std::string lines;
        int status;
    };
    const Case cases[] = {
        {"plain", ok, "Eins\nZwei\n", 0},
        {"plain", stale, "Alt\n", 3},
        {"plain", error, "\n", 3},
        {"waybar", ok,
         "{\"text\":\"Eins" + kDash + "Zwei\",\"tooltip\":\"Eins\\u000AZwei\",\"class\":\"ok\",\"alt\":\"Liste\"}\n", 0},
        {"waybar", stale,
         "{\"text\":\"Alt\",\"tooltip\":\"Alt\\u000Alast fetch failed: Techwelt: f.xml: HTTP 404 Not Found\","
         "\"class\":\"stale\",\"alt\":\"Liste\"}\n",
         0},
        // waybar hides a module whose one-shot command fails: the class tells.
        {"waybar", error,
         "{\"text\":\"Liste: no news\",\"tooltip\":\"last fetch failed: Techwelt: f.xml: not well-formed: x\","
         "\"class\":\"error\",\"alt\":\"Liste\"}\n",
         0},
        {"i3blocks", ok, "Eins" + kDash + "Zwei\nEins\n", 0},
        {"i3blocks", stale, "Alt\nAlt\n#FFA500\n", 0},
        {"i3blocks", error, "Liste: no news\nListe: no news\n#FF0000\n", 33},
        {"polybar", ok, "Eins" + kDash + "Zwei\n", 0},
        {"polybar", stale, "%{F#FFA500}Alt%{F-}\n", 0},
        {"polybar", error, "%{F#FF0000}Liste: no news%{F-}\n", 0},
        {"tmux", ok, "Eins" + kDash + "Zwei\n", 0},
        // tmux expands "#F" even in "#[fg=#FFA500]": lower case.
        {"tmux", stale, "#[fg=#ffa500]Alt#[fg=default]\n", 0},
        {"tmux", error, "#[fg=#ff0000]Liste: no news#[fg=default]\n", 0},
        {"conky", ok, "Eins\nZwei\n", 0},  // conky shows several lines
        {"conky", stale, "${color #FFA500}Alt${color}\n", 0},
        {"conky", error, "${color #FF0000}Liste: no news${color}\n", 0},
    };
    for (const Case& c : cases) {
        const FormatOutput out = Show(c.format, c.meter);
        EXPECT_EQ(out.lines, c.lines) << c.format;
        EXPECT_EQ(out.status, c.status) << c.format;
    }
    options_.persistent = true;  // i3blocks' persistent block: i3bar JSON
    EXPECT_EQ(Show("i3blocks", ok).lines,
              "{\"full_text\":\"Eins" + kDash + "Zwei\",\"short_text\":\"Eins\",\"urgent\":false}\n");
    EXPECT_EQ(Show("i3blocks", stale).lines,
              "{\"full_text\":\"Alt\",\"short_text\":\"Alt\",\"color\":\"#FFA500\",\"urgent\":false}\n");
    EXPECT_EQ(Show("i3blocks", error).lines,
              "{\"full_text\":\"Liste: no news\",\"short_text\":\"Liste: no news\",\"color\":\"#FF0000\","
              "\"urgent\":true}\n");
}

// What a headline holds reaches each bar as text, never as the bar's markup.
TEST_F(Formats, NothingAHeadlineHoldsIsTakenAsTheBarsMarkup) {
    const ShownMeter hostile = Meter("A & <b>B</b> #[fg=red,bg=yellow] %{F#f00} ${exec rm} #(date) 100%");
    struct Case {
        const char* format;
        const char* lines;
    };
    const Case cases[] = {
        // "#" as "\xEF\xBC\x83" (U+FF03): tmux crashes on some texts of escaped "#".
        {"tmux", "A & <b>B</b> \xEF\xBC\x83" "[fg=red,bg=yellow] %{F\xEF\xBC\x83" "f00} ${exec rm} \xEF\xBC\x83" "(date) 100%\n"},
        {"conky", "A & <b>B</b> \\#[fg=red,bg=yellow] %{F\\#f00} $${exec rm} \\#(date) 100%\n"},
        // "%{" as "\xEF\xBC\x85{" (U+FF05): polybar has no escape for it.
        {"polybar", "A & <b>B</b> #[fg=red,bg=yellow] \xEF\xBC\x85{F#f00} ${exec rm} #(date) 100%\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Show(c.format, hostile).lines, c.lines) << c.format;
    options_.pango = true;
    EXPECT_EQ(Show("waybar", hostile).lines,
              "{\"text\":\"A &amp; &lt;b&gt;B&lt;/b&gt; #[fg=red,bg=yellow] %{F#f00} ${exec rm} #(date) 100%\","
              "\"tooltip\":\"A &amp; &lt;b&gt;B&lt;/b&gt; #[fg=red,bg=yellow] %{F#f00} ${exec rm} #(date) 100%\","
              "\"class\":\"ok\",\"alt\":\"Liste\"}\n");
    EXPECT_EQ(Show("i3blocks", Meter("A&B")).lines, "A&amp;B\nA&amp;B\n");
    // Control characters and ill-formed UTF-8 never reach a bar.
    EXPECT_EQ(Show("tmux", Meter("a\x1B[31m\tb\xFF")).lines, "a [31m b\xEF\xBF\xBD\n");
}

// lemonbar prints a click area's command for the shell: each names this
// newsmeter, its bar, the meter, the profile and the folder, quoted for the shell, ":"
// escaped for lemonbar; the text's "%" doubled, no zero-width character.
TEST_F(Formats, LemonbarPutsTheTextInClickAreasThatNameTheMeter) {
    options_.clicks = {"/opt/news meter/newsmeter", "/home/u/it's:news/", "/home/u/it's:news/newsmeter.ini",
                       "/opt/Vardel2.so"};
    const std::string where = " --format lemonbar --meter Liste --profile '/home/u/it'\\''s\\:news/newsmeter.ini'";
    const std::string folder = " '/home/u/it'\\''s\\:news/'";
    const std::string areas = "%{A1:'/opt/news meter/newsmeter' open" + where + " --library /opt/Vardel2.so" + folder +
                              ":}%{A4:'/opt/news meter/newsmeter' previous" + where + folder +
                              ":}%{A5:'/opt/news meter/newsmeter' next" + where + folder + ":}";
    EXPECT_EQ(Show("lemonbar", Meter("Eins%bZwei")).lines, areas + "Eins" + kDash + "Zwei%{A}%{A}%{A}\n");
    EXPECT_EQ(Show("lemonbar", Meter("Alt", MeterState::Stale)).lines, areas + "%{F#FFA500}Alt%{F-}%{A}%{A}%{A}\n");
    EXPECT_EQ(Show("lemonbar", Meter("", MeterState::Error)).lines,
              areas + "%{F#FF0000}Liste: no news%{F-}%{A}%{A}%{A}\n");
    // "100% %{F#f00}" with a zero-width space, a joiner and a byte order mark.
    const FormatOutput hostile =
        Show("lemonbar", Meter("100% %{F#f00}%{A1:rm:}a\xE2\x80\x8B" "b\xE2\x80\x8D" "c\xEF\xBB\xBF"));
    EXPECT_EQ(hostile.lines, areas + "100%% %%{F#f00}%%{A1:rm:}abc%{A}%{A}%{A}\n");
    EXPECT_EQ(hostile.status, 0);
    // The cut counts what shows: "%" one column, the zero-width characters none.
    options_.maxLength = 5;
    EXPECT_EQ(Show("lemonbar", Meter("a\xE2\x80\x8B%%%%%%")).lines, areas + "a%%%%%%" + kCut + "%{A}%{A}%{A}\n");
    // A folder whose name holds a line break would break lemonbar's line: no clicks then.
    options_.clicks.folder = "/home/u/a\nb/";
    EXPECT_EQ(Show("lemonbar", Meter("Eins")).lines, "Eins\n");
}

TEST_F(Formats, TheTooltipListsEveryItemOnALineOfItsOwn) {
    ShownMeter meter = Meter("Zwei");
    meter.items = std::vector<std::string>{"Eins%lhttps://x.example/1", "Zwei%lhttps://x.example/2", "Drei"};
    meter.onScreen = 1;
    EXPECT_EQ(Show("waybar", meter).lines,
              "{\"text\":\"Zwei\",\"tooltip\":\"Eins" + kDash + "https://x.example/1\\u000AZwei" + kDash +
                  "https://x.example/2\\u000ADrei\",\"class\":\"ok\",\"alt\":\"Liste\"}\n");
}

TEST_F(Formats, ALengthLimitCutsEachBarsTextInColumns) {
    options_.maxLength = 10;
    const ShownMeter meter = Meter("Quantenrechner%bSpeicher");
    EXPECT_EQ(Show("polybar", meter).lines, "Quantenre" + kCut + "\n");
    EXPECT_EQ(Show("tmux", meter).lines, "Quantenre" + kCut + "\n");
#if !defined(_WIN32)
    // The look-alike of "#" takes two columns (the Windows build counts characters).
    EXPECT_EQ(Show("tmux", Meter("#1 bis #9")).lines, "\xEF\xBC\x83" "1 bis " + kCut + "\n");
#endif
    EXPECT_EQ(Show("conky", meter).lines, "Quantenre" + kCut + "\nSpeicher\n");  // each line
    EXPECT_EQ(Show("plain", meter).lines, "Quantenre" + kCut + "\nSpeicher\n");
    EXPECT_EQ(Show("i3blocks", meter).lines, "Quantenre" + kCut + "\nQuantenre" + kCut + "\n");
#if !defined(_WIN32)
    // "Café 日本語": 11 columns.
    EXPECT_EQ(Show("polybar", Meter("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E")).lines,
              "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC" + kCut + "\n");
    options_.maxLength = 11;
    EXPECT_EQ(Show("polybar", Meter("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E")).lines,
              "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n");
#endif
}

TEST(FormatTable, FindsEachFormatByItsName) {
    for (const char* name : {"plain", "waybar", "i3blocks", "polybar", "tmux", "conky", "lemonbar"})
        EXPECT_NE(FindFormat(name), nullptr) << name;
    EXPECT_EQ(FindFormat("dzen2"), nullptr);
    EXPECT_EQ(FormatNames(), "plain, waybar, i3blocks, polybar, tmux, conky or lemonbar");
}

// What a round shows of a meter: its items decide whether it has news, and
// with --rotate which one is on screen.
TEST(ShowMeter, AMeterWithoutItemsHasNoNewsWhateverItsTemplatesText) {
    ShowOptions options;
    options.format = FindFormat("i3blocks");
    FetchStatus fetches;
    FetchOutcome failed;
    failed.outcome = VARDEL_FETCH_TRANSPORT_ERROR;
    failed.site = "Heimatblatt";
    failed.address = "https://heimatblatt.example/rss.xml";
    failed.reason = "Could not resolve host";
    fetches.Record(failed);

    Meter ticker;
    ticker.name = "Ticker";
    ticker.site = "Heimatblatt";
    ticker.text = " * ";  // a Ticker whose feed was never had
    ticker.listsItems = ticker.readsItems = true;  // and no items reported
    const ShownMeter empty = ShowMeter(ticker, fetches, options, {}, 0);
    EXPECT_EQ(empty.state, MeterState::Error);
    EXPECT_EQ(empty.text, "");

    // The same with items: stale, and with --rotate the item whose turn it is.
    ticker.text = "Eins * Zwei * Drei * ";
    for (const char* title : {"Eins", "Zwei", "Drei"}) {
        FeedItem item;
        item.display = title;
        item.shown = true;
        ticker.feedItems.push_back(item);
    }
    EXPECT_EQ(ShowMeter(ticker, fetches, options, {}, 0).state, MeterState::Stale);
    options.rotateSeconds = 10;
    const ShownMeter turned = ShowMeter(ticker, fetches, options, ItemAnchor{5'000, 2}, 16'000);
    EXPECT_EQ(turned.text, "Eins");  // item 2 from 5 s on, item 0 from 15 s on
    EXPECT_EQ(turned.onScreen, 0u);
    EXPECT_EQ(turned.items->size(), 3u);

    // A round ends with the highest status of its meters and notes what it showed.
    Meter fine = ticker;
    fine.name = "Fein";
    fine.site = "Techwelt";
    Meter gone = ticker;
    gone.feedItems.clear();
    const Round round = ShowRound({fine, gone}, fetches, options, {{"fein", ItemAnchor{5'000, 2}}}, 16'000);
    EXPECT_EQ(round.status, 33);
    EXPECT_EQ(round.text, "Eins\nEins\nTicker: no news\nTicker: no news\n#FF0000\n");
    ASSERT_EQ(round.shown.size(), 2u);
    EXPECT_EQ(round.shown[0].index, 0);
    EXPECT_EQ(round.shown[0].count, 3);
    EXPECT_EQ(round.shown[0].text, "Eins");
    EXPECT_TRUE(round.shown[1].WholeMeter());
    EXPECT_DOUBLE_EQ(round.secondsToNextTurn, 9.0);  // the anchored meter turns at 25 s, not on the clock's 20 s
}

}  // namespace
}  // namespace newsmeter
