// What newsmeter prints for terminals and status bars: a meter's lines, the
// escapes every bar needs against what a feed holds, widths in display
// columns, and each format's output and status for meters that are fine, stale
// or in error.
#include <gtest/gtest.h>

#include <initializer_list>

#include "host/bars/bar_clicks.h"
#include "host/bars/bar_format.h"
#include "host/bars/marquee.h"
#include "host/bars/show_options.h"
#include "host/bars/text_width.h"
#include "host/meters/meter_items.h"
#include "host/meters/meter_text.h"
#include "host/run/round_output.h"
#include "host/state/fetch_status.h"
#include "vardel/host_window.h"

namespace newsmeter {
namespace {

// "—" and "…" as the formats write them.
const std::string kDash = " \xE2\x80\x94 ";

// A meter's items as the plug-in reports them for a meter that lists them,
// each within its line range.
void ListItems(LiveMeter& meter, std::initializer_list<const char*> displays) {
    meter.listsItems = meter.readsItems = true;
    for (const char* display : displays) {
        FeedItem item;
        item.display = display;
        item.shown = true;
        meter.feedItems.push_back(item);
    }
}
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
        {"tab\there", 8},  // ASCII: a column per character, controls too
        {"a\r\nb", 3},     // but CR LF is one cluster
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
        {"a\r\nbc", 3, "a\r\n" + kCut},       // nor half a CR LF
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

// The i3bar protocol: a block per meter, named "newsmeter" with the meter as
// instance (a click names it), escaped as JSON exactly.
TEST_F(Formats, I3barBlocksNameTheMeterAndTellTheState) {
    ShownMeter ok = Meter("Say \"hi\" \\ æ¥æ¬%bZwei");
    ok.name = "Welt \"A\"";
    EXPECT_EQ(Show("i3bar", ok).lines,
              "{\"name\":\"newsmeter\",\"instance\":\"Welt \\\"A\\\"\",\"full_text\":\"Say \\\"hi\\\" \\\\ "
              "æ¥æ¬" + kDash + "Zwei\",\"short_text\":\"Say \\\"hi\\\" \\\\ æ¥æ¬\","
              "\"urgent\":false}");
    EXPECT_EQ(Show("i3bar", Meter("Alt", MeterState::Stale)).lines,
              "{\"name\":\"newsmeter\",\"instance\":\"Liste\",\"full_text\":\"Alt\",\"short_text\":\"Alt\","
              "\"color\":\"#FFA500\",\"urgent\":false}");
    const FormatOutput error = Show("i3bar", Meter("", MeterState::Error));
    EXPECT_EQ(error.lines,
              "{\"name\":\"newsmeter\",\"instance\":\"Liste\",\"full_text\":\"Liste: no news\","
              "\"short_text\":\"Liste: no news\",\"color\":\"#FF0000\",\"urgent\":true}");
    EXPECT_EQ(error.status, 0);
    // Escaped for Pango, the block says so (i3bar draws plain text otherwise).
    options_.pango = true;
    EXPECT_EQ(Show("i3bar", Meter("A&B")).lines,
              "{\"name\":\"newsmeter\",\"instance\":\"Liste\",\"full_text\":\"A&amp;B\",\"short_text\":\"A&amp;B\","
              "\"markup\":\"pango\",\"urgent\":false}");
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
                              ":}%{A2:'/opt/news meter/newsmeter' read" + where + " --library /opt/Vardel2.so" +
                              folder + ":}%{A4:'/opt/news meter/newsmeter' previous" + where + folder +
                              ":}%{A5:'/opt/news meter/newsmeter' next" + where + folder + ":}";
    EXPECT_EQ(Show("lemonbar", Meter("Eins%bZwei")).lines, areas + "Eins" + kDash + "Zwei%{A}%{A}%{A}%{A}\n");
    EXPECT_EQ(Show("lemonbar", Meter("Alt", MeterState::Stale)).lines,
              areas + "%{F#FFA500}Alt%{F-}%{A}%{A}%{A}%{A}\n");
    EXPECT_EQ(Show("lemonbar", Meter("", MeterState::Error)).lines,
              areas + "%{F#FF0000}Liste: no news%{F-}%{A}%{A}%{A}%{A}\n");
    // "100% %{F#f00}" with a zero-width space, a joiner and a byte order mark.
    const FormatOutput hostile =
        Show("lemonbar", Meter("100% %{F#f00}%{A1:rm:}a\xE2\x80\x8B" "b\xE2\x80\x8D" "c\xEF\xBB\xBF"));
    EXPECT_EQ(hostile.lines, areas + "100%% %%{F#f00}%%{A1:rm:}abc%{A}%{A}%{A}%{A}\n");
    EXPECT_EQ(hostile.status, 0);
    // The cut counts what shows: "%" one column, the zero-width characters none.
    options_.maxLength = 5;
    EXPECT_EQ(Show("lemonbar", Meter("a\xE2\x80\x8B%%%%%%")).lines, areas + "a%%%%%%" + kCut + "%{A}%{A}%{A}%{A}\n");
    // A folder whose name holds a line break would break lemonbar's line: no clicks then.
    options_.clicks.folder = "/home/u/a\nb/";
    EXPECT_EQ(Show("lemonbar", Meter("Eins")).lines, "Eins\n");
}

// A meter of unread items: waybar's alt is the count and its class takes
// "unread" while there are some; the other formats put the count before the
// text. A meter that does not count shows as before.
TEST_F(Formats, AnUnreadCountInEveryFormat) {
    ShownMeter three = Meter("Eins");
    three.unread = 3;
    ShownMeter none = Meter("no unread news");
    none.unread = 0;
    const ShownMeter uncounted = Meter("Eins");
    EXPECT_EQ(Show("waybar", three).lines,
              "{\"text\":\"Eins\",\"tooltip\":\"Eins\",\"class\":[\"ok\",\"unread\"],\"alt\":\"3\"}\n");
    EXPECT_EQ(Show("waybar", none).lines,
              "{\"text\":\"no unread news\",\"tooltip\":\"no unread news\",\"class\":\"ok\",\"alt\":\"0\"}\n");
    EXPECT_EQ(Show("waybar", uncounted).lines,
              "{\"text\":\"Eins\",\"tooltip\":\"Eins\",\"class\":\"ok\",\"alt\":\"Liste\"}\n");
    for (const char* format : {"plain", "i3blocks", "polybar", "tmux", "conky", "lemonbar"}) {
        EXPECT_EQ(Show(format, three).lines.substr(0, 8), "(3) Eins") << format;
        EXPECT_EQ(Show(format, none).lines.substr(0, 14), "no unread news") << format;
        EXPECT_EQ(Show(format, uncounted).lines.substr(0, 5), "Eins\n") << format;
    }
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
    for (const char* name : {"plain", "waybar", "i3blocks", "i3bar", "polybar", "tmux", "conky", "lemonbar"})
        EXPECT_NE(FindFormat(name), nullptr) << name;
    EXPECT_EQ(FindFormat("dzen2"), nullptr);
    EXPECT_EQ(FormatNames(), "plain, waybar, i3blocks, i3bar, polybar, tmux, conky or lemonbar");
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

    LiveMeter ticker;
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
    LiveMeter fine = ticker;
    fine.name = "Fein";
    fine.site = "Techwelt";
    LiveMeter gone = ticker;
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

// A round of the i3bar protocol is one status line, an array of the meters'
// blocks; a one-shot run writes the header before it and closes the array.
TEST(ShowRound, I3barWritesOneStatusLinePerRoundInItsFrame) {
    ShowOptions options;
    options.format = FindFormat("i3bar");
    options.display.codec = TextCodec(vardel::text::CodePage::Utf8(), "UTF-8");
    LiveMeter one;
    one.name = "Eins";
    one.text = "A";
    ListItems(one, {"A"});
    LiveMeter two = one;
    two.name = "Zwei";
    const Round round = ShowRound({one, two}, FetchStatus(), options, {}, 0);
    EXPECT_EQ(round.text,
              "[{\"name\":\"newsmeter\",\"instance\":\"Eins\",\"full_text\":\"A\",\"short_text\":\"A\",\"urgent\":false},"
              "{\"name\":\"newsmeter\",\"instance\":\"Zwei\",\"full_text\":\"A\",\"short_text\":\"A\",\"urgent\":false}]");
    EXPECT_EQ(FrameStart(options), "{\"version\":1,\"click_events\":true}\n[\n");
    EXPECT_EQ(FrameEnd(options), "\n]\n");
    EXPECT_EQ(SetupErrorRound({}, "no profile", options).text,
              "[{\"name\":\"newsmeter\",\"instance\":\"newsmeter\",\"full_text\":\"no profile\",\"short_text\":"
              "\"no profile\",\"color\":\"#FF0000\",\"urgent\":true}]");
    options.format = FindFormat("waybar");
    EXPECT_EQ(FrameStart(options) + FrameEnd(options), "");
}

// Click events as i3bar, swaybar and i3blocks write them, in pieces as a pipe
// gives them: every whole object is one click, whatever is around it.
TEST(ClickReader, ReadsEachClickOfTheStreamWhateverItsLayout) {
    using Clicks = std::vector<std::tuple<std::string, std::string, int>>;
    struct Case {
        const char* what;
        std::string stream;
        Clicks clicks;
    };
    const Case cases[] = {
        {"i3bar", "[\n{\"name\":\"newsmeter\",\"instance\":\"Ticker\",\"button\":1,\"modifiers\":[],\"x\":5,\"y\":9}\n"
                  ",{\"name\":\"newsmeter\",\"instance\":\"Welt\",\"button\":5,\"modifiers\":[\"Mod2\"]}\n",
         {{"newsmeter", "Ticker", 1}, {"newsmeter", "Welt", 5}}},
        {"swaybar", "[\n{ \"name\": \"newsmeter\", \"instance\": \"Ticker\", \"button\": 4, \"event\": 275, \"x\": 1.5,"
                    " \"scale\": 1 },\n{ \"name\": \"newsmeter\", \"instance\": \"Ticker\", \"button\": 1 }",
         {{"newsmeter", "Ticker", 4}, {"newsmeter", "Ticker", 1}}},
        {"i3blocks", "{\"name\":\"news\",\"instance\":\"\",\"button\":2}\n{\"name\":\"news\",\"button\":3}\n",
         {{"news", "", 2}, {"news", "", 3}}},
        // Braces, brackets and quotes inside strings; escapes read.
        {"strings", "[{\"name\":\"a}]\\\"{\",\"instance\":\"\\u65e5\\ud83d\\udc4d\\ud800 \\/\",\"button\":1}",
         {{"a}]\"{", "\xE6\x97\xA5\xF0\x9F\x91\x8D\xEF\xBF\xBD /", 1}}},
        // Not JSON, or no whole number of a button: skipped, and what follows read.
        {"broken", "{\"name\":\"x\" \"button\":1}\n{\"button\":01}{\"button\":\"1\"}{\"button\":1.5}"
                   "{\"button\":1e0}{\"instance\":\"Welt\",\"button\":5}",
         {{"", "", 0}, {"", "", 0}, {"", "", 0}, {"", "Welt", 5}}},
        {"unclosed string", "{\"name\":\"a\n\",\"button\":1}{\"button\":4}", {{"", "", 4}}},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {c.stream.size(), std::size_t{1}, std::size_t{7}}) {
            ClickReader reader;
            Clicks clicks;
            for (std::size_t at = 0; at < c.stream.size(); at += piece)
                for (const BarClick& click : reader.Take(std::string_view(c.stream).substr(at, piece)))
                    clicks.emplace_back(click.name, click.instance, click.button);
            EXPECT_EQ(clicks, c.clicks) << c.what << " in pieces of " << piece;
        }
    }
    // An event larger than any click is dropped whole; the next one is read.
    ClickReader reader;
    EXPECT_TRUE(reader.Take("{\"name\":\"" + std::string(kMaxClickEventBytes, 'x') + "\",\"button\":1}").empty());
    const std::vector<BarClick> next = reader.Take(",{\"button\":5}");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].button, 5);
}

TEST(ClickCommand, OpensStepsAndLeavesTheOtherButtons) {
    EXPECT_STREQ(ClickCommand(1), "open");
    EXPECT_STREQ(ClickCommand(4), "previous");
    EXPECT_STREQ(ClickCommand(5), "next");
    EXPECT_STREQ(ClickCommand(2), "read");
    for (const int button : {0, 3, 6, 7, -1}) EXPECT_EQ(ClickCommand(button), nullptr) << button;
}

#if !defined(_WIN32)
// The marquee's window: exactly its columns, whole grapheme clusters only; a
// wide one across an edge shows as blanks.
TEST(MarqueeWindow, IsExactlyItsColumnsAndCutsNoGraphemeCluster) {
    const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";                 // 東京: two wide characters
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";          // 🇩🇪
    const std::string thumb = "\xF0\x9F\x91\x8D";                         // 👍
    const std::string cafe = "cafe\xCC\x81";                              // e and a combining accent
    struct Case {
        std::string loop;
        std::size_t from;
        std::size_t columns;
        std::string window;
    };
    const Case cases[] = {
        {"abcdef", 0, 3, "abc"},
        {"abcdef", 4, 4, "efab"},  // round the loop
        {"abcdef", 10, 2, "ef"},   // from is taken round the loop too
        {"a" + tokyo + "b", 0, 2, "a "},  // 東 would straddle the right edge
        {"a" + tokyo + "b", 2, 3, " " + tokyo.substr(3)},  // the window starts inside 東
        {"a" + tokyo + "b", 1, 4, tokyo},
        {"a" + tokyo + "b", 2, 4, " " + tokyo.substr(3) + "b"},
        {"x" + family + "y", 1, 2, family},
        {"x" + family + "y", 0, 2, "x "},
        {"x" + family + "y", 2, 2, " y"},
        {flag + flag, 1, 2, "  "},
        {flag + "ab", 0, 3, flag + "a"},
        {thumb + "z", 1, 3, " z "},
        {cafe + "!", 3, 2, "e\xCC\x81!"},  // the accent stays with its letter
        {cafe, 2, 5, "fe\xCC\x81" "caf"},
        {"", 0, 3, "   "},
        {"ab", 0, 0, ""},
        {"a", 0, 4, "aaaa"},  // a loop narrower than the window goes round again
    };
    for (const Case& c : cases) {
        const std::string window = MarqueeWindow(c.loop, c.from, c.columns);
        EXPECT_EQ(DisplayColumns(window), c.columns) << c.loop << " from " << c.from;
        EXPECT_EQ(window, c.window) << c.loop << " from " << c.from;
    }
    // Every place of a loop of every kind: exactly the window's columns, and
    // each of its clusters one of the loop's or a blank.
    const std::string loop = "Caf\xC3\xA9 " + tokyo + " " + family + flag + cafe + thumb + " \xE1\x84\x92\xE1\x85\xA1 ";
    const std::vector<TextCluster> clusters = GraphemeClusters(loop);
    const std::size_t width = DisplayColumns(loop);
    for (const std::size_t columns : {1u, 2u, 5u, 9u}) {
        for (std::size_t from = 0; from < width; ++from) {
            const std::string window = MarqueeWindow(loop, from, columns);
            EXPECT_EQ(DisplayColumns(window), columns) << from;
            for (const TextCluster& shown : GraphemeClusters(window)) {
                const std::string_view part = std::string_view(window).substr(shown.start, shown.size);
                bool whole = part == " ";
                for (const TextCluster& cluster : clusters)
                    whole = whole || part == std::string_view(loop).substr(cluster.start, cluster.size);
                EXPECT_TRUE(whole) << "from " << from << " columns " << columns << ": " << part;
            }
        }
    }
}
#endif

// The window rests at each item's start, then moves a column a step over the
// item and its separator; from an anchor it starts at the anchor's item.
TEST(MarqueeAt, RestsAtEachItemsStartAndMovesAColumnAStep) {
    const std::vector<std::size_t> widths = {5, 3};
    const std::int64_t rest = kMarqueeRestMs, step = kMarqueeStepMs;
    const std::int64_t round = 2 * rest + 8 * step;
    struct Case {
        std::int64_t now;
        std::int64_t anchorMs;
        std::int64_t anchorItem;
        std::size_t item;
        std::size_t column;
        std::int64_t toNext;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, rest},
        {rest - 1, 0, 0, 0, 0, 1},
        {rest, 0, 0, 0, 0, step},          // it moves off the start
        {rest + step, 0, 0, 0, 1, step},
        {rest + 5 * step - 1, 0, 0, 0, 4, 1},
        {rest + 5 * step, 0, 0, 1, 5, rest},  // the next item's start
        {round, 0, 0, 0, 0, rest},            // round again
        {3 * round + rest + 2 * step + 10, 0, 0, 0, 2, step - 10},
        {10'000, 10'000, 1, 1, 5, rest},     // a step's anchor
        {10'000 + rest + 3 * step, 10'000, 1, 0, 0, rest},
        {9'000, 10'000, 3, 1, 5, rest},      // before the anchor (the clock set back): at its item
    };
    for (const Case& c : cases) {
        const MarqueePlace place = MarqueeAt(widths, c.now, c.anchorMs, c.anchorItem);
        EXPECT_EQ(place.item, c.item) << c.now;
        EXPECT_EQ(place.column, c.column) << c.now;
        EXPECT_EQ(place.msToNextStep, c.toNext) << c.now;
    }
}

// The look-alike of "#" is two display columns (the Windows build counts characters).
#if !defined(_WIN32)
// A meter under --scroll: the window on its items as the format shows them,
// the item at its start on screen; all of them in place when they fit.
TEST(ShowMeter, AScrolledMeterShowsTheWindowAndTheItemAtItsStart) {
    ShowOptions options;
    options.format = FindFormat("tmux");
    options.display.codec = TextCodec(vardel::text::CodePage::Utf8(), "UTF-8");
    options.scrollColumns = 8;
    LiveMeter ticker;
    ticker.name = "Ticker";
    ticker.text = "#1 * Zwei * ";
    ListItems(ticker, {"#1", "Zwei"});
    // "＃1 — Zwei — ": the look-alike of "#" is two columns; 13 in all.
    const ShownMeter first = ShowMeter(ticker, FetchStatus(), options, {}, 0);
    EXPECT_EQ(first.window, "\xEF\xBC\x83" "1" + kDash + "Zw");
    EXPECT_EQ(first.onScreen, 0u);
    EXPECT_EQ(first.text, "#1");
    EXPECT_EQ(first.msToNextStep, kMarqueeRestMs);
    const ShownMeter second = ShowMeter(ticker, FetchStatus(), options, {}, kMarqueeRestMs + 7 * kMarqueeStepMs + 1);
    EXPECT_EQ(second.window, "Zwei" + kDash + " ");  // the look-alike across the edge: a blank
    EXPECT_EQ(second.onScreen, 1u);
    EXPECT_EQ(second.text, "Zwei");
    const FormatContext context{options, BarOptions{}, false};
    EXPECT_EQ(options.format->show(second, context).lines, "Zwei" + kDash + " \n");

    options.scrollColumns = 20;
    const ShownMeter fits = ShowMeter(ticker, FetchStatus(), options, {}, 0);
    EXPECT_EQ(fits.window, "\xEF\xBC\x83" "1" + kDash + "Zwei" + std::string(10, ' '));
    EXPECT_FALSE(fits.onScreen);
    EXPECT_EQ(fits.msToNextStep, -1);
}
#endif

}  // namespace
}  // namespace newsmeter
