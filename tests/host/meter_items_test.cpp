// A meter's items from the plug-in's reports, their links, and the section of
// a site merged into a meter.
#include "host/meters/meter_items.h"
#include "vardel/host_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace newsmeter {
namespace {

// The value of key in the section's lines as the plug-in reads it.
std::string Value(const ProfileSection& section, const std::string& key) {
    // Puts the section's lines under a header of its own so that ProfileIndex parses them the way
    // the plug-in reads a profile; "(none)" shows that the key is absent.
    std::string text = "[s]\n";
    for (const std::string& line : section.lines) text += line + "\n";
    return ProfileIndex(text).ReadString("s", key, "(none)", 1000);
}

// Default carries the keys that MergedSiteSection copies, Ticker and Default are the meter
// sections the item tests take keys from, Liste is merged in the DerivedProfile test, and the DLF
// section's IsDLF must reach the written file.
const char kProfile[] =
    "[DLF]\nIsDLF=1\n"
    "[Default]\nSiteName=Heimatblatt\nStartZeile=2\nEndZeile=4\nRS=\" - Heimatblatt\"\nRefreshrate=7\n"
    "[Ticker]\nSiteName=Heimatblatt\nStyle=1011\nEndZeile=4\n"
    "[Liste]\nSiteName=Techwelt\nStyle=1012\nEndZeile=4\nFLTHTMLCode=1\n"
    "[Odd]\nSiteName=Techwelt\nStyle=5\n"
    "[Other]\nSiteType=7\n"
    "[Quellen]\nSiteType=1004\nSiteName=Techwelt\nKeyNode=item;rdf:about;\nTemplate=[<dc:subject>] <title>%b\n"
    "[Suche]\nSiteType=1004\nStartZeile=guid\nEndZeile=4712\nKeyNode=channel/item\nTemplate=<title>\n";

// Fields in ItemLinks order: link, Atom href, guid, then the xml:base values from the root, the
// item and the link element.
ItemLinks Links(std::string link, std::string href = {}, std::string guid = {},
                std::vector<std::string> bases = {}) {
    return ItemLinks{std::move(link), std::move(href), std::move(guid), std::move(bases)};
}

// Only position, shown, display, title and link are set; every other field keeps its default, and
// shown is true unless it is passed.
ReportedItem Record(int position, std::string display, std::string title, std::string link = {},
                    bool shown = true) {
    ReportedItem r;
    r.position = position;
    r.shown = shown;
    r.display = std::move(display);
    r.title = std::move(title);
    r.link = std::move(link);
    return r;
}

TEST(MergedSiteSection, TheMetersKeysWithTheSitesName) {
    const ProfileIndex profile(kProfile);
    // The merged section is named "<meter> merged <n>". SiteName becomes the given name with its
    // blanks, and Default's other keys come across unchanged.
    const ProfileSection section = MergedSiteSection(profile, "Default", " Techwelt ", 2);
    EXPECT_EQ(section.name, "Default merged 2");
    EXPECT_EQ(Value(section, "SiteName"), " Techwelt ");  // quoted: blanks kept
    EXPECT_EQ(Value(section, "StartZeile"), "2");
    EXPECT_EQ(Value(section, "RS"), " - Heimatblatt");
    EXPECT_EQ(Value(section, "Refreshrate"), "7");
}

TEST(ItemsOfReports, EachSitesItemsAsTheMeterShowsOne) {
    const ProfileIndex profile(kProfile);
    const vardel::text::CodePage utf8 = vardel::text::CodePage::Utf8();
    ReportedItems own{"Heimatblatt", "", "item", {}, 0};
    // Three records give two items: the second has no title, no link and no text beyond the
    // separator.
    own.items = {Record(1, "Eins * ", "  Eins\n  zwei ", "https://h.example/1"),
                 Record(2, " * ", "", ""),  // nothing at all: no item
                 Record(3, "Drei * ", "Drei", "", false)};
    ReportedItems atom{"Techwelt", "", "entry", {}, 0};
    ReportedItem entry = Record(1, "", "Atom", "");
    entry.atomHref = "https://t.example/a";
    entry.guid = "urn:a";
    entry.updatedSeconds = 200;
    entry.publishedSeconds = 100;
    atom.items = {entry};

    // Reports pair with site names by index. The null report for "Fehlt" adds nothing, so 2 items
    // from own plus 1 from atom makes 3.
    const std::vector<FeedItem> ticker = ItemsOfReports({&own, nullptr, &atom}, {"Heimatblatt", "Fehlt", "Techwelt"},
                                                        MeterKeys(profile, "Ticker"), utf8);
    ASSERT_EQ(ticker.size(), 3u);
    EXPECT_EQ(ticker[0].display, "Eins");  // one title of a Ticker, without " * "
    // Runs of blanks and line breaks in the title collapse to one space and the ends are trimmed.
    EXPECT_EQ(ticker[0].title, "Eins zwei");
    EXPECT_EQ(ticker[0].identity, "https://h.example/1");
    EXPECT_EQ(ticker[1].position, 3);
    EXPECT_FALSE(ticker[1].shown);
    EXPECT_EQ(ticker[1].identity, "Drei");  // neither guid nor link: the title
    EXPECT_EQ(ticker[2].site, "Techwelt");
    EXPECT_EQ(ticker[2].display, "Atom");  // the other kind of feed: composed
    EXPECT_EQ(ticker[2].identity, "urn:a");
    EXPECT_EQ(ticker[2].date, 200);  // updated before published

    // A default meter's composed item keeps its link for the host code.
    const std::vector<FeedItem> links = ItemsOfReports({&atom}, {"Techwelt"}, MeterKeys(profile, "Default"), utf8);
    ASSERT_EQ(links.size(), 1u);
    // Under Default the composed display is the title, then %l, then the Atom href.
    EXPECT_EQ(links[0].display, "Atom%lhttps://t.example/a");

    // At most kItemsPerSite of a site; a cut link is said.
    ReportedItems many{"Heimatblatt", "", "item", {}, 0};
    // kItemsPerSite + 5 records, of which only the first kItemsPerSite are taken.
    for (int i = 1; i <= static_cast<int>(kItemsPerSite) + 5; ++i) many.items.push_back(Record(i, "x", "x"));
    // The cut flag belongs to one record, so only the first item has linkCut set.
    many.items[0].cut = VARDEL_CUT_LINK;
    const std::vector<FeedItem> taken = ItemsOfReports({&many}, {"Heimatblatt"}, MeterKeys(profile, "Default"), utf8);
    EXPECT_EQ(taken.size(), kItemsPerSite);
    EXPECT_TRUE(taken[0].linkCut);
    EXPECT_FALSE(taken[1].linkCut);
}

TEST(PickLink, TheFirstWebAddressOfLinkHrefAndGuid) {
    struct Case {
        ItemLinks links;
        const char* link;
    };
    // Link, href and guid are tried in that order. The scheme test ignores case, and non-web
    // schemes, hostless and blank-containing addresses are skipped; when nothing qualifies the
    // result is empty.
    const Case cases[] = {
        {Links("https://a.example/1", "", "https://guid.example/1"), "https://a.example/1"},
        {Links("", "https://atom.example/318"), "https://atom.example/318"},  // Atom: the href
        {Links("tag:a.example,2024:1", "", "HTTPS://guid.example/9"), "HTTPS://guid.example/9"},
        {Links("javascript:alert(1)", "file:///etc/passwd", "-x"), ""},
        {Links("https://", "http://a b"), ""},
        {Links(""), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PickLink(c.links), c.link) << c.links.link;
}

TEST(ItemOnScreen, TurnsFollowTheClock) {
    // The item index is the count of whole turns in the clock's milliseconds, modulo the item
    // count. At 10 s with 3 items, 30000 ms is turn 3, and 3 mod 3 = 0. At 0.5 s, 1600 ms is turn
    // 3 of 4 items, so the index is 3. A count of 0 gives 0.
    EXPECT_EQ(ItemOnScreen(10, 3, 0), 0u);
    EXPECT_EQ(ItemOnScreen(10, 3, 9'999), 0u);
    EXPECT_EQ(ItemOnScreen(10, 3, 10'000), 1u);
    EXPECT_EQ(ItemOnScreen(10, 3, 30'000), 0u);
    EXPECT_EQ(ItemOnScreen(0.5, 4, 1'600), 3u);
    EXPECT_EQ(ItemOnScreen(10, 0, 5'000), 0u);
    // 12500 ms is 2.5 s into its 10 s turn, leaving 7.5 s.
    EXPECT_DOUBLE_EQ(SecondsToNextItem(10, 12'500), 7.5);
    // Turns too short for any integer to count them still name an item.
    for (const double seconds : {2e-10, 1e-300, 5e-324})
        for (const std::size_t count : {1u, 3u, 7u}) EXPECT_LT(ItemOnScreen(seconds, count, 1'700'000'000'000), count);
}

// The anchor item starts a full turn at the anchor time. 42500 ms is three turns later, giving (2
// + 3) mod 4 = 1. 12000 ms is half a second before the anchor, which floors to one turn back and
// gives 1. An anchor of 6 among 4 items wraps to 2.
TEST(ItemOnScreen, AnAnchorGivesItsItemAWholeTurnAndTheOthersFollow) {
    // Item 2 of 4 from 12.5 s on (a step between the clock's marks).
    EXPECT_EQ(ItemOnScreen(10, 4, 12'500, 12'500, 2), 2u);
    EXPECT_EQ(ItemOnScreen(10, 4, 22'499, 12'500, 2), 2u);
    EXPECT_EQ(ItemOnScreen(10, 4, 22'500, 12'500, 2), 3u);
    EXPECT_EQ(ItemOnScreen(10, 4, 42'500, 12'500, 2), 1u);
    EXPECT_EQ(ItemOnScreen(10, 4, 12'000, 12'500, 2), 1u);  // the clock set back before it
    EXPECT_EQ(ItemOnScreen(10, 4, 12'500, 12'500, 6), 2u);  // an item beyond fewer items now
    // 7.5 s have passed since the anchor, so 2.5 s remain.
    EXPECT_DOUBLE_EQ(SecondsToNextItem(10, 20'000, 12'500), 2.5);
}

TEST(MeterItemsOf, ItemsWithTextAndTheirNumbersAmongTheShownLines) {
    // Only indices 1 to 4 are shown. Of those, the blank one and the one holding only %l have no
    // text, which leaves Zwei and Vier as the second and fourth shown lines.
    std::vector<FeedItem> read(6);
    const char* displays[] = {"Null", " ", "Zwei", "%l", "Vier", "Fünf"};
    for (std::size_t i = 0; i < read.size(); ++i) {
        read[i].display = displays[i];
        read[i].shown = i >= 1 && i <= 4;  // the meter's lines 2 to 5
    }
    const std::vector<MeterItem> items = MeterItemsOf(read);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].number, 2);
    EXPECT_EQ(items[0].text, "Zwei");
    EXPECT_EQ(items[1].number, 4);
    // feed points back at the FeedItem the meter item came from.
    ASSERT_TRUE(items[1].feed);
    EXPECT_EQ(items[1].feed->display, "Vier");
    EXPECT_TRUE(MeterItemsOf(std::vector<FeedItem>{}).empty());
}

TEST(WhyNoLink, ARefusedLinkIsNamedByWhatItIs) {
    struct Case {
        ItemLinks links;
        const char* why;
    };
    // The reason comes from the first refused value in link, href, guid order, so the javascript
    // link is named before the guid's blank. Schemes are named in lower case, and a relative
    // address is quoted in parentheses.
    const Case cases[] = {
        {Links("file:///etc/passwd"), "a file: address is not opened"},
        {Links("JavaScript:alert(1)", "", "https://x.example/1 2"), "a javascript: address is not opened"},
        {Links("", "mailto:a@x.example"), "a mailto: address is not opened"},
        {Links("artikel/1"), "a relative address (artikel/1) is not opened"},
        {Links("", "", "/a:b"), "a relative address (/a:b) is not opened"},
        {Links("https://"), "an https: address without a host is not opened"},
        {Links("http://a b"), "an http: address with blanks in it is not opened"},
        {Links(""), "the item has no link"},
    };
    for (const Case& c : cases) EXPECT_EQ(WhyNoLink(c.links), c.why) << c.links.link;
}

TEST(ResolvedLinks, ARelativeLinkReadAgainstTheFeedAndItsXmlBase) {
    const std::string feed = "https://zeitung.example/feeds/rss.xml";
    struct Case {
        ItemLinks links;  // with the bases: root, item, link element
        std::string feed;
        std::string opened;  // what PickLink then gives
    };
    // Bases apply in order, each against the result so far. In the fourth case, /andere/ replaces
    // the blog path, x/ is appended, and then 2 gives .../andere/x/2.
    const Case cases[] = {
        {Links("/artikel/5"), feed, "https://zeitung.example/artikel/5"},
        {Links("artikel/6", "", "", {"", ""}), feed, "https://zeitung.example/feeds/artikel/6"},
        {Links("", "eintrag/1", "", {"https://basis.example/blog/", "", ""}), feed,
         "https://basis.example/blog/eintrag/1"},
        {Links("", "2", "", {"https://basis.example/blog/", "/andere/", "x/"}), feed,
         "https://basis.example/andere/x/2"},
        // A feed read from a file resolves nothing, unless an xml:base is absolute.
        {Links("/artikel/5"), "feeds/stadt.xml", ""},
        {Links("/artikel/5", "", "", {"", "https://b.example/x/", ""}), "feeds/stadt.xml",
         "https://b.example/artikel/5"},
        // Only the link and the Atom href: a relative guid is no address.
        {Links("", "", "4711"), feed, ""},
        // An absolute link stays; other schemes stay for PickLink to refuse.
        {Links("https://a.example/1", "", "", {"https://b.example/"}), feed, "https://a.example/1"},
        {Links("artikel/7", "", "", {"javascript:alert(1)//"}), feed, ""},
        {Links("artikel/8"), "file:///srv/feed.xml", ""},
    };
    // Resolution cannot make a refused scheme usable. A file: feed or a javascript: base yields
    // addresses that PickLink still rejects.
    for (const Case& c : cases) EXPECT_EQ(PickLink(ResolvedLinks(c.links, c.feed)), c.opened) << c.links.link;
    EXPECT_TRUE(HasRelativeLink(Links("", "a/b")));
    // A relative guid does not count; only the link and the Atom href are checked.
    EXPECT_FALSE(HasRelativeLink(Links("https://a.example/", "", "relative-guid")));
}

TEST(DerivedProfile, TheHostsDiskCopyFlagAndTheSectionsInAFileThatGoesWithIt) {
    std::string path;
    {
        DerivedProfile derived;
        std::string error;
        const ProfileIndex profile(kProfile);
        // Write returns false and fills error on failure. The merged section is written together
        // with the profile's other content, such as the DLF flag.
        ASSERT_TRUE(derived.Write(profile, {MergedSiteSection(profile, "Liste", "Heimatblatt", 1)}, error)) << error;
        path = derived.Path();
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // A single fread into 4096 bytes; the derived file is expected to fit.
        char buffer[4096];
        const std::string text(buffer, std::fread(buffer, 1, sizeof buffer, file));
        std::fclose(file);
        const ProfileIndex written(text);
        EXPECT_EQ(written.ReadString("DLF", "IsDLF", "", 100), "1");
        EXPECT_EQ(written.ReadString("Liste merged 1", "SiteName", "", 100), "Heimatblatt");
        EXPECT_EQ(written.ReadString("Liste merged 1", "FLTHTMLCode", "", 100), "1");
    }
    // Once the DerivedProfile is destroyed, its file can no longer be opened.
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

}  // namespace
}  // namespace newsmeter
