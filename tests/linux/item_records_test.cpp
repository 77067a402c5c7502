// The item records the plug-in hands a Linux host at the end of a news cycle,
// read from real documents through the Linux XML component.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/instance_settings.h"
#include "config/site_table.h"
#include "support/fakes.h"
#include "vardel/host_window.h"
#include "vardel/vardel2.h"

namespace vardel::testing {
namespace {

enum Text { kDisplay, kTitle, kLink, kAtomHref, kGuid, kPublished, kUpdated, kRootBase, kItemBase, kLinkBase };

class ItemRecords : public PluginTest {
protected:
    ItemRecords() {
        config::IsDLF = 0;
        hostLink.takesItemRecords = true;
        host.folder = folder.Path();
        instance = StartInstance();
        config::SiteTable().resize(2);
        config::SiteTable()[1].Name.Assign(" Lokal ");
        config::SiteTable()[1].RefreshMinutes = 5;
        config::InstanceSettings& s = config::SettingsOf(instance);
        s.SiteType = config::kSiteTypeFreestyle;
        s.SiteName = "Lokal";
        s.SiteIndex = 1;
        s.StartZeile = "1";
        s.EndZeile = "1";
        s.KeyNode = "item";
        s.Template = "<title>|";
        s.Refreshrate = 5;
        clock.tick = 1000;
    }
    ~ItemRecords() override { config::IsDLF = 0; }

    config::InstanceSettings& Settings() { return config::SettingsOf(instance); }

    // The records of one cycle over the feed.
    const FakeHostWindow::ItemRecords& RecordsOf(const std::string& feed) {
        folder.Write("feed.xml", feed);
        config::SiteTable()[1].Address.Assign(folder.File("feed.xml"));
        GetNews(instance);
        EXPECT_EQ(host.itemRecords.size(), 1u);
        if (host.itemRecords.empty()) host.itemRecords.emplace_back();
        return host.itemRecords.back();
    }

    TempFolder folder;
    std::int32_t instance = 0;
};

TEST_F(ItemRecords, EachItemOfAnRssFeedWithItsFields) {
    Settings().StartZeile = "2";
    Settings().EndZeile = "2";
    Settings().RS = "Ticker: ";
    const auto& got = RecordsOf(
        "<rss xmlns:dc='http://purl.org/dc/elements/1.1/'><channel>"
        "<item><title>Ticker: Eins</title><link>http://x.example/1</link><guid>g1</guid>"
        "<pubDate>Tue, 03 Jun 2025 09:41:00 +0200</pubDate></item>"
        "<item><title>Zwei</title><dc:date>kein Datum</dc:date><dc:date>2025-06-03</dc:date></item>"
        "</channel></rss>");
    EXPECT_EQ(got.instance, instance);
    EXPECT_EQ(got.site, "Lokal");
    EXPECT_EQ(got.itemName, "item");
    ASSERT_EQ(got.records.size(), 2u);
    const auto& first = got.texts[0];
    EXPECT_EQ(got.records[0].position, 1);
    EXPECT_EQ(got.records[0].shown, 0);
    EXPECT_EQ(got.records[1].shown, 1);
    EXPECT_EQ(first[kDisplay], "Eins|");  // the remove-string applies
    EXPECT_EQ(first[kTitle], "Eins");
    EXPECT_EQ(first[kLink], "http://x.example/1");
    EXPECT_EQ(first[kGuid], "g1");
    EXPECT_EQ(first[kPublished], "Tue, 03 Jun 2025 09:41:00 +0200");
    EXPECT_EQ(got.records[0].published_parsed, 1);
    EXPECT_EQ(got.records[0].published_seconds, 1748936460);
    EXPECT_EQ(got.records[0].cut, 0u);
    // The first dc:date is what the component's lookup finds, and it reads as
    // no date: given as it is, unparsed.
    EXPECT_EQ(got.texts[1][kPublished], "kein Datum");
    EXPECT_EQ(got.records[1].published_parsed, 0);
    EXPECT_EQ(got.texts[1][kLink], "");
}

TEST_F(ItemRecords, AnAtomFeedUnderTheKeyNodeItemGivesItsEntriesWithTheAlternateHrefAndTheBases) {
    Settings().SiteType = config::kSiteTypeNews;
    Settings().Style = config::kStyleDefault;
    const auto& got = RecordsOf(
        "<feed xmlns='http://www.w3.org/2005/Atom' xml:base='http://x.example/news/'>"
        "<entry xml:base='2025/'><title>Eins</title><id>urn:1</id>"
        "<link rel='self' href='http://x.example/self'/>"
        "<link rel='alternate' xml:base='juni/' href='eins.html'/>"
        "<updated>2025-06-03T09:41:00Z</updated><published>2025-06-01T08:00:00Z</published></entry>"
        "</feed>");
    EXPECT_EQ(got.itemName, "entry");
    ASSERT_EQ(got.records.size(), 1u);
    const auto& t = got.texts[0];
    EXPECT_EQ(t[kTitle], "Eins");
    EXPECT_EQ(t[kAtomHref], "eins.html");
    EXPECT_EQ(t[kGuid], "urn:1");
    EXPECT_EQ(t[kRootBase], "http://x.example/news/");
    EXPECT_EQ(t[kItemBase], "2025/");
    EXPECT_EQ(t[kLinkBase], "juni/");
    EXPECT_EQ(t[kPublished], "2025-06-01T08:00:00Z");
    EXPECT_EQ(t[kUpdated], "2025-06-03T09:41:00Z");
    EXPECT_EQ(got.records[0].updated_parsed, 1);
    EXPECT_EQ(got.records[0].updated_seconds, 1748943660);
}

// Texts beyond the bound are cut between characters and say so; what a filter
// decodes into a control character stays text of its field.
TEST_F(ItemRecords, LongTextsAreCutAndFlaggedAndDecodedReferencesStayInTheirField) {
    Settings().FLTHTMLCode = 1;
    const std::string longTitle(VARDEL_ITEM_TEXT_LIMIT + 10, 'a');
    const std::string longDate(10000, '9');
    const auto& got = RecordsOf("<rss><channel>"
                                "<item><title>" + longTitle + "</title><pubDate>" + longDate + "</pubDate></item>"
                                "<item><title>Eins &amp;#030; Zwei &amp;#031; &amp;quot;Drei&amp;quot;</title></item>"
                                "</channel></rss>");
    ASSERT_EQ(got.records.size(), 2u);
    EXPECT_EQ(got.texts[0][kTitle].size(), VARDEL_ITEM_TEXT_LIMIT);
    EXPECT_EQ(got.records[0].cut, static_cast<std::uint32_t>(VARDEL_CUT_TITLE | VARDEL_CUT_DISPLAY));
    EXPECT_EQ(got.texts[0][kPublished], longDate);
    EXPECT_EQ(got.records[0].published_parsed, 0);
    EXPECT_EQ(got.texts[1][kTitle], "Eins \x1E Zwei \x1F \"Drei\"");
    EXPECT_EQ(got.records[1].cut, 0u);
}

// The named entities' decoder keeps 1023 bytes; a record's title is decoded
// whole, with a reference at every place of the pieces it is decoded in.
TEST_F(ItemRecords, ATitleLongerThanTheEntityBufferIsDecodedWhole) {
    Settings().FLTHTMLCode = 1;
    std::string title, expected;
    for (int i = 0; i < 500; ++i) {
        title += "x&amp;amp;";
        expected += "x&";
    }
    const auto& got = RecordsOf("<rss><channel><item><title>" + title + "</title></item></channel></rss>");
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.texts[0][kTitle], expected);
}

TEST_F(ItemRecords, ItemsBeyondTheLimitAreCounted) {
    std::string feed = "<rss><channel>";
    for (unsigned i = 0; i < VARDEL_ITEM_RECORD_LIMIT + 3; ++i) feed += "<item><title>t</title></item>";
    const auto& got = RecordsOf(feed + "</channel></rss>");
    EXPECT_EQ(got.records.size(), VARDEL_ITEM_RECORD_LIMIT);
    EXPECT_EQ(got.leftOut, 3u);
}

// A host that answers the query with 0 (one that does not know it), and a host
// that takes no records at all (Windows), get none; the text is the same.
TEST_F(ItemRecords, AreSentOnlyToAHostThatAsksForThem) {
    folder.Write("feed.xml", "<rss><channel><item><title>Eins</title></item></channel></rss>");
    config::SiteTable()[1].Address.Assign(folder.File("feed.xml"));
    host.wantItemRecords = false;
    EXPECT_STREQ(GetNews(instance), "Eins|");
    EXPECT_EQ(host.itemRecordQueries, 1);
    EXPECT_TRUE(host.itemRecords.empty());

    hostLink.takesItemRecords = false;
    clock.tick += 10 * 60 * 1000;
    EXPECT_STREQ(GetNews(instance), "Eins|");
    EXPECT_EQ(host.itemRecordQueries, 1);
    EXPECT_TRUE(host.itemRecords.empty());
}

}  // namespace
}  // namespace vardel::testing
