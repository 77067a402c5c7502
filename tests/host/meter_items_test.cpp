// The sections newsmeter derives from a meter's to show its items one by one
// and to find an item's link, and how their texts are read.
#include "host/meters/meter_items.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace newsmeter {
namespace {

// The value of key in the section's lines as the plug-in reads it.
std::string Value(const ProfileSection& section, const std::string& key) {
    std::string text = "[s]\n";
    for (const std::string& line : section.lines) text += line + "\n";
    return ProfileIndex(text).ReadString("s", key, "(none)", 1000);
}

const char kProfile[] =
    "[DLF]\nIsDLF=1\n"
    "[Default]\nSiteName=Heimatblatt\nStartZeile=2\nEndZeile=4\nRS=\" - Heimatblatt\"\nRefreshrate=7\n"
    "[Ticker]\nSiteName=Heimatblatt\nStyle=1011\nEndZeile=4\n"
    "[Liste]\nSiteName=Techwelt\nStyle=1012\nEndZeile=4\nFLTHTMLCode=1\n"
    "[Odd]\nSiteName=Techwelt\nStyle=5\n"
    "[Other]\nSiteType=7\n"
    "[Quellen]\nSiteType=1004\nSiteName=Techwelt\nKeyNode=item;rdf:about;\nTemplate=[<dc:subject>] <title>%b\n"
    "[Suche]\nSiteType=1004\nStartZeile=guid\nEndZeile=4712\nKeyNode=channel/item\nTemplate=<title>\n";

TEST(ItemsSection, EachItemAsTheMeterShowsIt) {
    const ProfileIndex profile(kProfile);
    struct Case {
        const char* meter;
        std::string templateText;  // empty: the meter gets no items instance
        const char* keyNode;
    };
    const std::string mark(1, kItemMark);
    const Case cases[] = {
        {"Default", "<title>%l<link>" + mark, "item"},
        {"Ticker", "<title>" + mark, "item"},  // one title at a time, without " * "
        {"Liste", "<title>%b" + mark, "item"},
        {"Quellen", "[<dc:subject>] <title>%b" + mark, "item;rdf:about;"},
        {"Odd", "", ""},    // shows "Fehler", no items
        {"Other", "", ""},  // shows nothing of a feed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meter);
        const ProfileSection section = ItemsSection(profile, c.meter);
        if (c.templateText.empty()) {
            EXPECT_TRUE(section.lines.empty());
            continue;
        }
        EXPECT_EQ(Value(section, "SiteType"), "1004");
        EXPECT_EQ(Value(section, "Template"), c.templateText);
        EXPECT_EQ(Value(section, "KeyNode"), c.keyNode);
    }
    // The rest is the meter's: site, lines, remove-string (blanks kept), interval, filters.
    const ProfileSection section = ItemsSection(profile, "Default");
    EXPECT_EQ(Value(section, "SiteName"), "Heimatblatt");
    EXPECT_EQ(Value(section, "StartZeile"), "2");
    EXPECT_EQ(Value(section, "EndZeile"), "4");
    EXPECT_EQ(Value(section, "RS"), " - Heimatblatt");
    EXPECT_EQ(Value(section, "Refreshrate"), "7");
    EXPECT_EQ(Value(ItemsSection(profile, "Liste"), "FLTHTMLCode"), "1");
}

TEST(ItemsSection, ATemplateWithoutRoomForTheMarkGivesNoItems) {
    const std::string full = "[M]\nSiteType=1004\nTemplate=" + std::string(199, 'x') + "\n";
    EXPECT_TRUE(ItemsSection(ProfileIndex(full), "M").lines.empty());
    const std::string fits = "[M]\nSiteType=1004\nTemplate=" + std::string(198, 'x') + "\n";
    EXPECT_FALSE(ItemsSection(ProfileIndex(fits), "M").lines.empty());
}

TEST(LinkSection, TheNthShownItemAloneWithTheLinkTemplate) {
    const ProfileIndex profile(kProfile);
    const ProfileSection second = LinkSection(profile, "Default", 2);
    EXPECT_EQ(Value(second, "StartZeile"), "3");  // the meter starts at item 2
    EXPECT_EQ(Value(second, "EndZeile"), "3");
    EXPECT_EQ(Value(second, "KeyNode"), "item");
    EXPECT_EQ(Value(second, "RS"), "");
    EXPECT_NE(Value(second, "Template").find("MyAttribut:href"), std::string::npos);
    // The key node's attribute list would come before the link.
    EXPECT_EQ(Value(LinkSection(profile, "Quellen", 1), "KeyNode"), "item");
    // A search selection shows one item, found as the meter finds it.
    const ProfileSection found = LinkSection(profile, "Suche", 1);
    EXPECT_EQ(Value(found, "StartZeile"), "guid");
    EXPECT_EQ(Value(found, "KeyNode"), "channel/item");
    EXPECT_TRUE(LinkSection(profile, "Suche", 2).lines.empty());
    EXPECT_TRUE(LinkSection(profile, "Other", 1).lines.empty());
    EXPECT_TRUE(LinkSection(profile, "Default", 0).lines.empty());
    EXPECT_TRUE(LinkSection(profile, "Default", 32767).lines.empty());  // beyond the line numbers
    EXPECT_EQ(Value(CountSection(profile, "Quellen"), "Template"), std::string(1, kItemMark));
}

TEST(SplitItems, TheTextBeforeEachMark) {
    const std::string m(1, kItemMark);
    using Items = std::vector<std::string>;
    EXPECT_EQ(SplitItems("A%lx" + m + "B" + m), (Items{"A%lx", "B"}));
    EXPECT_EQ(SplitItems(m + m), (Items{"", ""}));  // items without text keep their place
    EXPECT_EQ(SplitItems("A" + m + "cut off"), (Items{"A", "cut off"}));
    EXPECT_EQ(SplitItems(""), Items{});
}

TEST(PickLink, TheFirstWebAddressOfLinkHrefAndGuid) {
    const std::string f(1, kFieldMark);
    struct Case {
        std::string text;
        const char* link;
    };
    const Case cases[] = {
        {"https://a.example/1" + f + f + "https://guid.example/1", "https://a.example/1"},
        {f + "https://atom.example/318" + f, "https://atom.example/318"},  // Atom: the href
        {"\n  http://a.example/2\n " + f + f, "http://a.example/2"},
        {"tag:a.example,2024:1" + f + f + "HTTPS://guid.example/9", "HTTPS://guid.example/9"},
        {"javascript:alert(1)" + f + "file:///etc/passwd" + f + "-x", ""},
        {"https://" + f + "http://a b" + f, ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PickLink(c.text), c.link) << c.text;
}

TEST(ItemOnScreen, TurnsFollowTheClock) {
    EXPECT_EQ(ItemOnScreen(10, 3, 0), 0u);
    EXPECT_EQ(ItemOnScreen(10, 3, 9'999), 0u);
    EXPECT_EQ(ItemOnScreen(10, 3, 10'000), 1u);
    EXPECT_EQ(ItemOnScreen(10, 3, 30'000), 0u);
    EXPECT_EQ(ItemOnScreen(0.5, 4, 1'600), 3u);
    EXPECT_EQ(ItemOnScreen(10, 0, 5'000), 0u);
    EXPECT_DOUBLE_EQ(SecondsToNextItem(10, 12'500), 7.5);
    // Turns too short for any integer to count them still name an item.
    for (const double seconds : {2e-10, 1e-300, 5e-324})
        for (const std::size_t count : {1u, 3u, 7u}) EXPECT_LT(ItemOnScreen(seconds, count, 1'700'000'000'000), count);
}

// A link the plug-in's 2047 characters cut off is known as such: the text is
// as long as the plug-in hands over and the link is its last field.
TEST(PickLink, ALinkCutByThePluginsCapacityIsToldFromAWholeOne) {
    const std::string mark(1, kFieldMark);
    const std::string longLink = "https://x.example/" + std::string(2029, 'a');  // 2047 characters
    EXPECT_TRUE(LinkMayBeCut(longLink, longLink, PickLink(longLink)));
    const std::string cutGuid = "https://x.example/1" + mark + mark + std::string(2027, 'g');
    EXPECT_FALSE(LinkMayBeCut(cutGuid, cutGuid, PickLink(cutGuid)));
    const std::string shortLink = "https://x.example/1" + mark;
    EXPECT_FALSE(LinkMayBeCut(shortLink, shortLink, PickLink(shortLink)));
}

TEST(ItemOnScreen, AnAnchorGivesItsItemAWholeTurnAndTheOthersFollow) {
    // Item 2 of 4 from 12.5 s on (a step between the clock's marks).
    EXPECT_EQ(ItemOnScreen(10, 4, 12'500, 12'500, 2), 2u);
    EXPECT_EQ(ItemOnScreen(10, 4, 22'499, 12'500, 2), 2u);
    EXPECT_EQ(ItemOnScreen(10, 4, 22'500, 12'500, 2), 3u);
    EXPECT_EQ(ItemOnScreen(10, 4, 42'500, 12'500, 2), 1u);
    EXPECT_EQ(ItemOnScreen(10, 4, 12'000, 12'500, 2), 1u);  // the clock set back before it
    EXPECT_EQ(ItemOnScreen(10, 4, 12'500, 12'500, 6), 2u);  // an item beyond fewer items now
    EXPECT_DOUBLE_EQ(SecondsToNextItem(10, 20'000, 12'500), 2.5);
}

TEST(MeterItemsOf, ItemsWithTextAndTheirNumbersAmongTheShownLines) {
    const std::string m(1, kItemMark);
    const std::vector<MeterItem> items = MeterItemsOf(" " + m + "Zwei" + m + "%l" + m + "Vier" + m);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].number, 2);
    EXPECT_EQ(items[0].text, "Zwei");
    EXPECT_EQ(items[1].number, 4);
    EXPECT_TRUE(MeterItemsOf(m).empty());  // a feed never had: the template's text, no item
}

TEST(WhyNoLink, ARefusedLinkIsNamedByWhatItIs) {
    const std::string f(1, kFieldMark);
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"file:///etc/passwd" + f + f, "a file: address is not opened"},
        {"  JavaScript:alert(1)" + f + f + "https://x.example/1 2", "a javascript: address is not opened"},
        {f + "mailto:a@x.example" + f, "a mailto: address is not opened"},
        {"artikel/1" + f + f, "a relative address (artikel/1) is not opened"},
        {f + f + "/a:b", "a relative address (/a:b) is not opened"},
        {"https://" + f + f, "an https: address without a host is not opened"},
        {"http://a b" + f + f, "an http: address with blanks in it is not opened"},
        {f + " " + f, "the item has no link"},
    };
    for (const Case& c : cases) EXPECT_EQ(WhyNoLink(c.text), c.why) << c.text;
}

TEST(ResolvedLinks, ARelativeLinkReadAgainstTheFeedAndItsXmlBase) {
    const std::string f(1, kFieldMark);
    const std::string feed = "https://zeitung.example/feeds/rss.xml";
    struct Case {
        std::string links;
        std::string feed;
        std::string bases;  // root, item, link element
        std::string opened;  // what PickLink then gives
    };
    const Case cases[] = {
        {" /artikel/5 " + f + f, feed, "", "https://zeitung.example/artikel/5"},
        {"artikel/6" + f + f, feed, f + f, "https://zeitung.example/feeds/artikel/6"},
        {f + "eintrag/1" + f, feed, "https://basis.example/blog/" + f + f, "https://basis.example/blog/eintrag/1"},
        {f + "2" + f, feed, "https://basis.example/blog/" + f + "/andere/" + f + "x/",
         "https://basis.example/andere/x/2"},
        // A feed read from a file resolves nothing, unless an xml:base is absolute.
        {"/artikel/5" + f + f, "feeds/stadt.xml", "", ""},
        {"/artikel/5" + f + f, "feeds/stadt.xml", f + "https://b.example/x/" + f, "https://b.example/artikel/5"},
        // Only the link and the Atom href: a relative guid is no address.
        {f + f + "4711", feed, "", ""},
        // An absolute link stays; other schemes stay for PickLink to refuse.
        {"https://a.example/1" + f + f, feed, "https://b.example/", "https://a.example/1"},
        {"artikel/7" + f + f, feed, "javascript:alert(1)//" + f + f, ""},
        {"artikel/8" + f + f, "file:///srv/feed.xml", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickLink(ResolvedLinks(c.links, c.feed, c.bases)), c.opened) << c.links << " " << c.bases;
    EXPECT_TRUE(HasRelativeLink(f + "a/b" + f));
    EXPECT_FALSE(HasRelativeLink("https://a.example/" + f + f + "relative-guid"));
}

TEST(DerivedProfile, TheHostsDiskCopyFlagAndTheSectionsInAFileThatGoesWithIt) {
    std::string path;
    {
        DerivedProfile derived;
        std::string error;
        ASSERT_TRUE(derived.Write(ProfileIndex(kProfile), {ItemsSection(ProfileIndex(kProfile), "Liste"),
                                                           ItemsSection(ProfileIndex(kProfile), "Odd")},
                                  error))
            << error;
        path = derived.Path();
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        char buffer[4096];
        const std::string text(buffer, std::fread(buffer, 1, sizeof buffer, file));
        std::fclose(file);
        const ProfileIndex written(text);
        EXPECT_EQ(written.ReadString("DLF", "IsDLF", "", 100), "1");
        EXPECT_TRUE(written.HasSection("Liste items"));
        EXPECT_FALSE(written.HasSection("Odd items"));  // nothing to derive
    }
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

}  // namespace
}  // namespace newsmeter
