// How newsmeter picks a meter's items itself: keyword filters on the titles, a
// maximum age, merged sites, and the meter's line range after them; and the
// keys that say so in the host profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/meters/meter_check.h"
#include "host/meters/meter_items.h"
#include "host/meters/meter_selection.h"
#include "host/meters/title_filter.h"
#include "host/plugin/text_codec.h"
#include "text/code_page.h"

namespace newsmeter {
namespace {

const TextCodec kUtf8(vardel::text::CodePage::Utf8(), "UTF-8");

FeedItem Item(std::string site, std::string title, std::optional<std::int64_t> date = std::nullopt,
              std::string link = "") {
    FeedItem item;
    item.site = std::move(site);
    item.title = title;
    item.display = title + "%b";
    item.links.link = link;
    item.identity = link.empty() ? title : link;
    item.date = date;
    return item;
}

std::vector<std::string> Titles(const std::vector<FeedItem>& items) {
    std::vector<std::string> titles;
    for (const FeedItem& item : items) titles.push_back(item.title);
    return titles;
}

std::vector<std::string> Texts(const std::vector<MeterItem>& items) {
    std::vector<std::string> texts;
    for (const MeterItem& item : items) texts.push_back(item.text);
    return texts;
}

MeterSelection Selection(const std::string& profileText, const std::string& meter = "M") {
    MeterSelection selection;
    std::string error;
    const ProfileIndex profile(profileText);
    EXPECT_TRUE(MakeSelection(ReadSelectionSettings(profile, meter), MeterKeys(profile, meter).siteName, kUtf8,
                              selection, error))
        << error;
    return selection;
}

#if !defined(_WIN32)
TEST(TitleFilter, AnyLetterCaseAndUnicode) {
    struct Case {
        const char* expression;
        const char* title;
        bool matches;
    };
    const Case cases[] = {
        {"sport", "SPORT: Derby endet 2:2", true},
        {"^sport", "Wintersport im Harz", false},
        {"straße", "STRASSE gesperrt", true},   // ß folds to ss
        {"STRASSE", "Straßenfest am Samstag", true},
        {"MÖHNE", "Neue möhnebrücke", true},
        {"möhne", "Neue Mo\xCC\x88hnebru\xCC\x88" "cke", true},  // decomposed ü and ö in the title
        {"\\bbad\\b", "Neues Bad für Südtal", true},
        {"\\bbad\\b", "Bürgerbad öffnet", false},  // words of Unicode's rules
        {"ΑΘΉΝΑ", "Σεισμός στην Αθήνα", true},  // Greek, with its accent
        {"café|wetter", "WETTER: 28 °C", true},
        {"^$", "", true},
        // Plain ASCII words (and anchored ones) on ASCII titles are matched
        // without the regular expression engine, with the same results.
        {"SpOrT", "sport und spiel", true},
        {"new york", "NEW YORK: Marathon", true},
        {"^winter", "Wintersport", true},
        {"sport$", "Wintersport", true},
        {"sport$", "Sport am Sonntag", false},
        {"^sport$", "SPORT", true},
        {"^sport$", "sports", false},
        {"sport", "spo", false},
        {"c-4", "C-4 gefunden", true},
        {"sport$", "Sport\n", true},              // $ stands before a final line end
        // Other characters: those ICU may match to ASCII letters, or join to
        // the one before them, or see a line end in, leave it to ICU.
        {"kelvin", "\xE2\x84\xAA" "elvin", true},  // the Kelvin sign is K
        {"strasse", "Straße", true},
        {"zzz", "Fußball zzz", true},
        {"ss", "Fußball", true},
        {"mo", "Mo\xCC\x88hne", false},  // o and a combining diaeresis are ö
        {"ller", "Müller", true},
        {"muller", "Müller", false},
        {"sport$", "Спорт sport", true},
        {"^sport", "Спорт sport", false},
        {"sport$", "Sport\xE2\x80\xA8", true},  // before a line separator
        {"fisch", "\xEF\xAC\x81sch", true},       // the fi ligature folds to fi
        {"^x", "x\xC3", true},                    // an ill-formed byte
        // Operators are the engine's, never literal text.
        {"a.c", "ABC", true},
        {"c+", "CCC", true},
        {"x|y", "Y", true},
        {"a^b", "a^b", false},
        {"a$b", "a$b", false},
        {"(?-i)sport", "SPORT", false},
        {"^", "any title", true},
    };
    for (const Case& c : cases) {
        TitleFilter filter;
        std::string error;
        ASSERT_TRUE(filter.Make({c.expression}, {}, error)) << c.expression << ": " << error;
        EXPECT_EQ(filter.Passes(c.title), c.matches) << c.expression << " on " << c.title;
        EXPECT_EQ(TitleFilter(filter).Passes(c.title), c.matches) << "a copy: " << c.expression << " on " << c.title;
        EXPECT_TRUE(CheckExpression(c.expression, error)) << c.expression << ": " << error;
    }
}

TEST(TitleFilter, IncludeOneOfThemExcludeNone) {
    TitleFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Make({"stadt", "rat"}, {"sport", "werbung"}, error)) << error;
    EXPECT_TRUE(filter.Passes("Stadtrat tagt"));
    EXPECT_TRUE(filter.Passes("Rathaus geschlossen"));
    EXPECT_FALSE(filter.Passes("Wetter"));                   // no include matches
    EXPECT_FALSE(filter.Passes("Stadtsport am Sonntag"));   // an exclude matches
    // Titles of other scripts and plain ones, in turns, through the same filter.
    EXPECT_FALSE(filter.Passes("Stadtrat: Sport in Zürich"));
    EXPECT_TRUE(filter.Passes("Stadtrat in Zürich"));
    EXPECT_FALSE(filter.Passes("Stadtwerbung"));
    EXPECT_TRUE(filter.Passes("Stadtwerke"));
    TitleFilter none;
    EXPECT_TRUE(none.Make({}, {}, error));
    EXPECT_TRUE(none.Empty());
    EXPECT_TRUE(none.Passes("anything"));
}

TEST(TitleFilter, AnInvalidExpressionIsNamed) {
    struct Case {
        const char* expression;
        const char* why;
    };
    const Case cases[] = {
        {"(sport", "mismatched paren at the end"},
        {"[a-", "invalid range"},
        {"sport**", "rule syntax"},
        {"x{2,1}", "max lt min"},
        {"\\", "at the end"},
        {"", "it is empty"},
    };
    for (const Case& c : cases) {
        TitleFilter filter;
        std::string error;
        EXPECT_FALSE(filter.Make({"fine"}, {c.expression}, error)) << c.expression;
        EXPECT_NE(error.find(std::string("\"") + c.expression + "\" is no regular expression: "), std::string::npos)
            << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_TRUE(filter.Empty());
        EXPECT_FALSE(CheckExpression(c.expression, error));
    }
}

TEST(TitleFilter, AMatchThatNeverEndsIsNone) {
    TitleFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Make({}, {"^(a+)+$"}, error)) << error;
    // Backtracks without end on this title: stopped, and counted as no match.
    EXPECT_TRUE(filter.Passes(std::string(40, 'a') + "!"));
}

TEST(TitleFilter, AnExpressionThatRunsAwayIsStoppedNotTriedPerTitle) {
    TitleFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Make({"^x"}, {"^x(b+)+$"}, error)) << error;
    EXPECT_FALSE(filter.Passes("xbbbb"));
    // A round of titles it runs away on: after two, it is no longer run, so a
    // title it would match at once is not excluded either while it is stopped;
    // said once.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(filter.Passes("x" + std::string(40, 'b') + "!"));
    EXPECT_TRUE(filter.Passes("xbbbb"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "newsmeter: warning: the filter \"^x(b+)+$\" runs away on these titles (it backtracks without end) and "
              "is stopped: it counts as no match for 10 seconds at a time\n");
    // The include expression still runs.
    EXPECT_FALSE(filter.Passes("ybbbb"));
    // A copy made for another thread keeps nothing of that.
    TitleFilter fresh;
    ASSERT_TRUE(fresh.Make({}, {"^x(b+)+$"}, error)) << error;
    EXPECT_FALSE(TitleFilter(fresh).Passes("xbbbb"));
}
#else
TEST(TitleFilter, RefusedWithoutIcu) {
    TitleFilter filter;
    std::string error;
    EXPECT_FALSE(filter.Make({"sport"}, {}, error));
    EXPECT_NE(error.find("built without"), std::string::npos) << error;
    EXPECT_TRUE(filter.Make({}, {}, error));
}
#endif

TEST(SelectedItems, FiltersApplyBeforeTheLineRange) {
#if !defined(_WIN32)
    const std::string profile = "[M]\nSiteName=S\nStyle=1012\nStartZeile=1\nEndZeile=2\nExclude1=^sport\n";
    const std::vector<FeedItem> read = {Item("S", "Sport: Derby"), Item("S", "Rat tagt"), Item("S", "SPORT live"),
                                        Item("S", "Markt"), Item("S", "Wetter")};
    const ProfileIndex index(profile);
    const std::vector<MeterItem> shown = MeterItemsOf(read, Selection(profile), MeterKeys(index, "M"), 0, kUtf8);
    // The first two items that are not sport, not fewer.
    EXPECT_EQ(Texts(shown), (std::vector<std::string>{"Rat tagt%b", "Markt%b"}));
    EXPECT_EQ(shown[1].number, 2);
    ASSERT_TRUE(shown[1].feed);
    EXPECT_EQ(shown[1].feed->title, "Markt");
    EXPECT_EQ(TextOfItems(shown, MeterKeys(index, "M")), "Rat tagt%bMarkt%b");

    // Everything filtered out: an empty meter.
    const std::string all = "[M]\nSiteName=S\nExclude1=.\n";
    EXPECT_TRUE(MeterItemsOf(read, Selection(all), MeterKeys(ProfileIndex(all), "M"), 0, kUtf8).empty());
#endif
}

TEST(SelectedItems, TheLineRangeAsThePlugInTakesIt) {
    const std::vector<FeedItem> read = {Item("S", "Eins"), Item("S", "Zwei"), Item("S", "Drei")};
    struct Case {
        const char* start;
        const char* end;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"2", "3", {"Zwei%b", "Drei%b"}},
        {"2", "1", {"Zwei%b"}},              // an end below the start: the start
        {"5", "9", {"Drei%b"}},              // beyond the items: the last
        {"0", "1", {"Eins%b"}},              // line 0 shows no item
        {"titel", "Eins", {}},               // a search selection: none (check names it)
    };
    for (const Case& c : cases) {
        const std::string profile =
            std::string("[M]\nSiteName=S\nStyle=1011\nMaxAge=1d\nStartZeile=") + c.start + "\nEndZeile=" + c.end + "\n";
        const ProfileIndex index(profile);
        EXPECT_EQ(Texts(MeterItemsOf(read, Selection(profile), MeterKeys(index, "M"), 0, kUtf8)), c.shown)
            << c.start << "-" << c.end;
    }
    // A Ticker's text: each item followed by " * ", as the plug-in writes it.
    const std::string ticker = "[M]\nSiteName=S\nStyle=1011\nMaxAge=1d\nEndZeile=2\n";
    const ProfileIndex index(ticker);
    const auto shown = MeterItemsOf(read, Selection(ticker), MeterKeys(index, "M"), 0, kUtf8);
    EXPECT_EQ(TextOfItems(shown, MeterKeys(index, "M")), "Eins%b * Zwei%b * ");
}

TEST(SelectedItems, AMaximumAge) {
    constexpr std::int64_t kNow = 1'750'000'000;
    constexpr std::int64_t kHour = 3600;
    const std::vector<FeedItem> read = {
        Item("S", "an hour old", kNow - kHour),
        Item("S", "two days old", kNow - 48 * kHour),
        Item("S", "undated"),
        Item("S", "dated tomorrow", kNow + 24 * kHour),
        Item("S", "just at the limit", kNow - 24 * kHour),
    };
    const std::string profile = "[M]\nSiteName=S\nMaxAge=24h\n";
    EXPECT_EQ(Titles(SelectedItems(read, Selection(profile), kNow, kUtf8)),
              (std::vector<std::string>{"an hour old", "undated", "dated tomorrow", "just at the limit"}));
}

TEST(SelectedItems, MergedSitesNewestFirst) {
    const std::vector<FeedItem> read = {
        // The meter's own site, in feed order.
        Item("Stadt", "Stadt 10:00", 1000, "https://stadt.example/1"),
        Item("Stadt", "Stadt undated", std::nullopt, "https://stadt.example/2"),
        Item("Stadt", "Stadt 08:00", 800, "https://both.example/story"),
        // A merged site.
        Item("Welt", "Welt 09:00", 900, "https://welt.example/1"),
        Item("Welt", "Welt undated", std::nullopt, ""),
        Item("Welt", "Welt 11:00 (the same story)", 1100, "https://both.example/story"),
    };
    const std::string profile = "[M]\nSiteName=Stadt\nStyle=1012\nEndZeile=10\nMerge1=Welt\nMerge2=stadt\n";
    const MeterSelection selection = Selection(profile);
    EXPECT_EQ(selection.mergeSites, std::vector<std::string>{"Welt"});  // never the meter's own site again
    // Newest first, undated after in the order read, the same link once (the newest copy).
    EXPECT_EQ(Titles(SelectedItems(read, selection, 0, kUtf8)),
              (std::vector<std::string>{"Welt 11:00 (the same story)", "Stadt 10:00", "Welt 09:00", "Stadt undated",
                                        "Welt undated"}));
    // Each item with its site's name before it.
    const ProfileIndex index(profile);
    const auto shown = MeterItemsOf(read, selection, MeterKeys(index, "M"), 0, kUtf8);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].text, "Welt: Welt 11:00 (the same story)%b");
    EXPECT_EQ(shown[1].text, "Stadt: Stadt 10:00%b");
}

TEST(SelectionKeys, ReadInFileOrderWrittenToReadBack) {
    const std::string profile =
        "[M]\nSiteName=S\nexclude=a\nInclude2=\" b \"\nExclude10=c\nInclude=\nMAXAGE=90m\nMaxAge=7d\n"
        "Merge1=Welt\nIncluded=x\nMerge=Land\n";
    const SelectionSettings settings = ReadSelectionSettings(ProfileIndex(profile), "M");
    ASSERT_EQ(settings.include.size(), 1u);  // the empty one counts as missing; "Included" is none
    EXPECT_EQ(settings.include[0].key, "Include2");
    EXPECT_EQ(settings.include[0].value, " b ");
    ASSERT_EQ(settings.exclude.size(), 2u);
    EXPECT_EQ(settings.exclude[1].key, "Exclude10");
    ASSERT_TRUE(settings.maxAge);
    EXPECT_EQ(settings.maxAge->value, "90m");  // the first of two equal keys
    ASSERT_EQ(settings.merge.size(), 2u);
    EXPECT_TRUE(IsSelectionKey("include7"));
    EXPECT_FALSE(IsSelectionKey("Included"));
    EXPECT_FALSE(IsSelectionKey("MaxAge2"));

    std::string written = "[M]\n";
    for (const KeyValue& key : SelectionKeys({" b ", "'q'"}, {"^x"}, "7d", {"Welt"}))
        written += key.key + "=" + key.value + "\n";
    EXPECT_EQ(written, "[M]\nInclude1=\" b \"\nInclude2=\"'q'\"\nExclude1=^x\nMaxAge=7d\nMerge1=Welt\n");
    const SelectionSettings back = ReadSelectionSettings(ProfileIndex(written), "M");
    EXPECT_EQ(back.include[0].value, " b ");
    EXPECT_EQ(back.include[1].value, "'q'");
}

TEST(CheckMeter, NewsmetersOwnKeysAreCheckedNotTakenForTypingErrors) {
    const std::string profile =
        "[M]\nSiteName=Stadt\nInclude1=(open\nExclude1=fine\nMaxAge=7 days\nMerge1=Welt\nMerge2=Nirgends\n"
        "[Search]\nSiteName=Stadt\nStartZeile=guid\nMaxAge=1d\n";
    const ProfileIndex index(profile);
    SetupFiles files;
    files.siteListRead = true;
    files.siteList = "[Sites]\nStadt=a.xml\nWelt=b.xml\n";
    files.profile = &index;
    std::vector<std::string> found;
    for (const MeterProblem& problem : CheckMeter(files, "M", kUtf8)) found.push_back(problem.key + ": " + problem.text);
#if !defined(_WIN32)
    ASSERT_EQ(found.size(), 3u) << ::testing::PrintToString(found);
    EXPECT_EQ(found[0], "Include1: \"(open\" is no regular expression: mismatched paren at the end");
    EXPECT_EQ(found[1], "MaxAge: MaxAge=7 days is no duration: a number and s, m, h, d or w (\"90m\", \"24h\", \"7d\")");
    EXPECT_EQ(found[2], "Merge2: site \"Nirgends\" is not in the site list (sites: Stadt, Welt)");
    const auto search = CheckMeter(files, "Search", kUtf8);
    ASSERT_EQ(search.size(), 1u);
    EXPECT_EQ(search[0].key, "StartZeile");
#else
    // newsmeter for Windows picks no items: every meter with such keys is set up wrong.
    ASSERT_EQ(found.size(), 4u) << ::testing::PrintToString(found);
    EXPECT_NE(found[0].find("Include1: keyword filters need ICU"), std::string::npos) << found[0];
    EXPECT_NE(found[2].find("Include1: newsmeter for Windows picks no items itself"), std::string::npos) << found[2];
    EXPECT_EQ(found[3], "Merge2: site \"Nirgends\" is not in the site list (sites: Stadt, Welt)");
    const auto search = CheckMeter(files, "Search", kUtf8);
    ASSERT_EQ(search.size(), 2u);
    EXPECT_EQ(search[0].key, "MaxAge");
    EXPECT_EQ(search[1].key, "StartZeile");
#endif
}

}  // namespace
}  // namespace newsmeter
