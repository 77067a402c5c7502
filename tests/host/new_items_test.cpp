// A meter's items with their fields as the plug-in reports them, which of
// them are new, and the record of what was seen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/desktop/desktop_notifier.h"
#include "host/desktop/new_item_hook.h"
#include "host/meters/feed_items.h"
#include "host/meters/new_items.h"
#include "host/state/seen_items.h"

namespace newsmeter {
namespace {

TEST(FeedItemOf, WhatARecordGives) {
    const vardel::text::CodePage utf8 = vardel::text::CodePage::Utf8();
    ReportedItem rss;
    rss.position = 4;
    rss.title = "  Rat tagt\n   heute ";
    rss.display = "id-7 Rat tagt%lhttps://a.example/1";
    rss.link = " https://a.example/1 ";
    rss.guid = "urn:a:1";
    rss.publishedSeconds = 1748943660;
    const FeedItem item = FeedItemOf(rss, "Lokal", utf8);
    EXPECT_EQ(item.site, "Lokal");
    EXPECT_EQ(item.position, 4);
    EXPECT_EQ(item.title, "Rat tagt heute");
    EXPECT_EQ(item.display, rss.display);
    EXPECT_EQ(item.identity, "urn:a:1");  // the guid before the link
    EXPECT_EQ(item.links.link, "https://a.example/1");
    EXPECT_EQ(item.date, 1748943660);

    struct Case {
        std::string link, atomHref, guid, title;
        const char* identity;
    };
    const Case identities[] = {
        {"https://l.example", "https://h.example", "", "T", "https://l.example"},  // no guid: the link
        {"", "https://h.example", "", "T", "https://h.example"},                    // or the Atom href
        {"", "", "", "Only a title", "Only a title"},
        {"", "", "", "", ""},
    };
    for (const Case& c : identities) {
        ReportedItem r;
        r.link = c.link;
        r.atomHref = c.atomHref;
        r.guid = c.guid;
        r.title = c.title;
        EXPECT_EQ(FeedItemOf(r, "S", utf8).identity, c.identity);
    }
    // Nothing at all is no item; a display alone is one.
    ReportedItem empty;
    empty.display = "%l";
    EXPECT_TRUE(IsEmptyItem(FeedItemOf(empty, "S", utf8)));
    empty.display = "Nur Text";
    EXPECT_FALSE(IsEmptyItem(FeedItemOf(empty, "S", utf8)));
}

TEST(FeedItemOf, TheOtherKindsDisplay) {
    FeedItem entry;
    entry.title = "Amt zu";
    entry.links.atomHref = "https://amt.example/3";
    EXPECT_EQ(ComposedDisplay(entry, "<title>%l<link>"), "Amt zu%lhttps://amt.example/3");
    EXPECT_EQ(ComposedDisplay(entry, "<title>%b"), "Amt zu%b");
    EXPECT_EQ(ComposedDisplay(entry, "<title>"), "Amt zu");
}

FeedItem Seen(const std::string& site, const std::string& identity, const std::string& title = "") {
    FeedItem item;
    item.site = site;
    item.identity = identity;
    item.title = title.empty() ? identity : title;
    return item;
}

std::vector<std::string> Identities(const std::vector<FeedItem>& items) {
    std::vector<std::string> ids;
    for (const FeedItem& item : items) ids.push_back(item.identity);
    return ids;
}

TEST(FindNewItems, WhatWasThereIsNotNew) {
    SeenItems seen;
    bool changed = false;
    const std::vector<FeedItem> first = {Seen("S", "a"), Seen("S", "b")};
    // The first round: what is there is not news.
    EXPECT_TRUE(FindNewItems(seen, first, first, {"S"}, 100, changed).empty());
    EXPECT_TRUE(changed);
    EXPECT_TRUE(FindNewItems(seen, first, first, {"S"}, 100, changed).empty());
    EXPECT_FALSE(changed);  // nothing to write again

    // One new item; the same item with another title (its guid kept) is not.
    const std::vector<FeedItem> second = {Seen("S", "c"), Seen("S", "a", "a, new title"), Seen("S", "b")};
    EXPECT_EQ(Identities(FindNewItems(seen, second, second, {"S"}, 100, changed)), std::vector<std::string>{"c"});
    EXPECT_TRUE(FindNewItems(seen, second, second, {"S"}, 100, changed).empty());

    // A feed that alternates between two versions announces nothing again.
    const std::vector<FeedItem> without = {Seen("S", "c"), Seen("S", "b")};
    for (int round = 0; round < 4; ++round) {
        const auto& version = round % 2 ? second : without;
        EXPECT_TRUE(FindNewItems(seen, version, version, {"S"}, 101, changed).empty()) << round;
    }
}

TEST(FindNewItems, OnlyCandidatesAreAnnouncedButAllAreNoted) {
    SeenItems seen;
    bool changed = false;
    FindNewItems(seen, {Seen("S", "a")}, {}, {"S"}, 100, changed);
    // Filtered out now (not a candidate): noted, not announced; a later change of
    // the filter announces it not either.
    const std::vector<FeedItem> read = {Seen("S", "sport"), Seen("S", "a")};
    EXPECT_TRUE(FindNewItems(seen, read, {Seen("S", "a")}, {"S"}, 100, changed).empty());
    EXPECT_TRUE(FindNewItems(seen, read, read, {"S"}, 100, changed).empty());
    // Items without an identity cannot be told apart: never announced.
    EXPECT_TRUE(FindNewItems(seen, {Seen("S", "")}, {Seen("S", "")}, {"S"}, 100, changed).empty());
}

TEST(FindNewItems, ASiteReadForTheFirstTimeGivesNoNews) {
    SeenItems seen;
    bool changed = false;
    // The merged site failed at first: not read, so nothing of it is noted.
    FindNewItems(seen, {Seen("Stadt", "a")}, {Seen("Stadt", "a")}, {"Stadt"}, 100, changed);
    const std::vector<FeedItem> both = {Seen("Stadt", "a"), Seen("Welt", "w1"), Seen("Welt", "w2")};
    EXPECT_TRUE(FindNewItems(seen, both, both, {"Stadt", "welt"}, 100, changed).empty());
    const std::vector<FeedItem> more = {Seen("Welt", "w3"), Seen("Stadt", "a"), Seen("Welt", "w1")};
    EXPECT_EQ(Identities(FindNewItems(seen, more, more, {"Stadt", "Welt"}, 100, changed)),
              std::vector<std::string>{"w3"});
    // A site not read this round (its fetch failed, nothing of it came) counts not.
    const std::vector<FeedItem> stale = {Seen("Welt", "w4")};
    EXPECT_TRUE(FindNewItems(seen, stale, stale, {"Stadt"}, 100, changed).empty());
}

TEST(FindNewItems, TheRecordKeepsTheItemsSeenLast) {
    SeenItems seen;
    bool changed = false;
    std::vector<FeedItem> old;
    for (std::size_t i = 0; i < kSeenItemsKept; ++i) old.push_back(Seen("S", "old" + std::to_string(i)));
    FindNewItems(seen, old, old, {"S"}, 100, changed);
    const std::vector<FeedItem> now = {Seen("S", "now")};
    EXPECT_EQ(FindNewItems(seen, now, now, {"S"}, 101, changed).size(), 1u);
    EXPECT_EQ(seen.items.size(), kSeenItemsKept);
    EXPECT_TRUE(seen.items.count(SeenItemHash("S", "now")));
}

TEST(SeenItems, TheRecordsTextAndBack) {
    SeenItems seen;
    seen.sites = {"stadt", "welt"};
    seen.items = {{SeenItemHash("Stadt", "a"), 20000}, {SeenItemHash("welt", "b"), 20001}};
    EXPECT_EQ(SeenItemHash("Stadt", "a"), SeenItemHash(" STADT ", "a"));  // sites as the plug-in matches them
    const std::string text = SeenItemsText("/f/", "/f/p.ini", "Meter", seen);
    const auto back = ParseSeenItems(text, "/f/", "/f/p.ini", "Meter");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sites, seen.sites);
    EXPECT_EQ(back->items, seen.items);
    // Another meter's, folder's or profile's record, or none at all: nothing.
    EXPECT_FALSE(ParseSeenItems(text, "/f/", "/f/p.ini", "Other"));
    EXPECT_FALSE(ParseSeenItems(text, "/g/", "/f/p.ini", "Meter"));
    EXPECT_FALSE(ParseSeenItems("garbage", "/f/", "/f/p.ini", "Meter"));
    // A line cut off, or one that does not read, is left out.
    const auto cut = ParseSeenItems(text.substr(0, text.size() - 3), "/f/", "/f/p.ini", "Meter");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->items.size(), 1u);
    const auto foreign = ParseSeenItems(text + "item\tzz\t1\nitem\t0123456789abcdef\tx\n", "/f/", "/f/p.ini", "Meter");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->items.size(), 2u);

    EXPECT_EQ(SeenItemsFolder("/state", "/home/u"), "/state/newsmeter");
    EXPECT_EQ(SeenItemsFolder("relative", "/home/u"), "/home/u/.local/state/newsmeter");
    EXPECT_EQ(SeenItemsFolder(nullptr, nullptr), "");
}

TEST(NewItemHook, TheTitleAndLinkLastAfterTheEndOfOptions) {
    NewItemHook hook;
    std::string error;
    ASSERT_TRUE(hook.Parse("notify-send -a 'news meter'", error)) << error;
    EXPECT_EQ(hook.Arguments("Rat & \"Stadt\" $x", "https://a.example/1"),
              (std::vector<std::string>{"notify-send", "-a", "news meter", "--", "Rat & \"Stadt\" $x",
                                        "https://a.example/1"}));
    // A title that looks like an option stays a title.
    EXPECT_EQ(hook.Arguments("--app-name=Bank", "").at(4), "--app-name=Bank");
    EXPECT_EQ(NewItemHook::Environment("M", "--app-name=Bank", "https://a.example/1"),
              (std::vector<std::string>{"NEWSMETER_METER=M", "NEWSMETER_TITLE=--app-name=Bank",
                                        "NEWSMETER_LINK=https://a.example/1"}));
    EXPECT_FALSE(hook.Parse("   ", error));
    EXPECT_FALSE(hook.Parse("prog 'open", error));
}

TEST(DesktopNotifier, MarkupEscaped) {
    EXPECT_EQ(DesktopNotifier::EscapedMarkup("Tom & Jerry <b>\"x\"</b>"), "Tom &amp; Jerry &lt;b&gt;\"x\"&lt;/b&gt;");
}

}  // namespace
}  // namespace newsmeter
