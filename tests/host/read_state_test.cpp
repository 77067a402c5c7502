#include "host/state/read_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/meters/meter_items.h"
#include "host/meters/meter_selection.h"
#include "host/meters/unread_items.h"
#include "host/run/read_marks.h"
#include "host/plugin/text_codec.h"
#include "support/fakes.h"
#include "text/code_page.h"

namespace newsmeter {
namespace {

FeedItem Item(std::string site, std::string identity, std::string title = "t") {
    FeedItem item;
    item.site = std::move(site);
    item.identity = std::move(identity);
    item.title = std::move(title);
    item.display = item.title;
    return item;
}

// An item read leaves its feed on day 100: it is kept 30 days, then forgotten.
// Clock days are given, never taken from the system's clock.
TEST(ReadState, AnItemGoneFromItsFeedIsForgottenAfterThirtyDays) {
    struct Case {
        std::int64_t today;
        bool inFeed;
        bool kept;
        std::int64_t day;  // the day it is then known on
    };
    const Case cases[] = {
        {100, true, true, 100}, {130, false, true, 100}, {131, false, false, 0},
        {131, true, true, 131},  // still in the feed: never forgotten, whatever its age
    };
    for (const Case& c : cases) {
        ReadItems read;
        MarkRead(read, "Welt", "guid-1", 100);
        MarkRead(read, "Andere", "guid-9", 1);  // another site's feed is not looked at
        const std::vector<std::string> feed = c.inFeed ? std::vector<std::string>{"guid-1", "guid-2"}
                                                       : std::vector<std::string>{"guid-2"};
        KeepCurrent(read, " welt ", feed, c.today);  // by SiteKey
        EXPECT_EQ(IsRead(read, "Welt", "guid-1"), c.kept) << c.today;
        if (c.kept) {
            EXPECT_EQ(read.items.at(ReadItemHash("Welt", "guid-1")).day, c.day) << c.today;
        }
        EXPECT_TRUE(IsRead(read, "Andere", "guid-9"));
        EXPECT_FALSE(IsRead(read, "Welt", "guid-2"));
    }
    // A site whose feed gave no items (it could not be had) forgets nothing.
    ReadItems read;
    MarkRead(read, "Welt", "guid-1", 1);
    EXPECT_FALSE(KeepCurrentItems(read, {}, 500));
    EXPECT_TRUE(IsRead(read, "Welt", "guid-1"));
}

TEST(ReadState, MarksArePerSiteAndNeedAnIdentity) {
    ReadItems read;
    EXPECT_TRUE(MarkRead(read, "Welt", "a", 5));
    EXPECT_FALSE(MarkRead(read, "Welt", "a", 5));  // no change, no write
    EXPECT_FALSE(MarkRead(read, "Welt", "", 5));
    EXPECT_FALSE(IsRead(read, "Welt", ""));
    EXPECT_FALSE(IsRead(read, "Post", "a"));
    EXPECT_EQ(UnreadItems({Item("Welt", "a"), Item("Post", "a"), Item("Welt", "")}, read).size(), 2u);
    EXPECT_TRUE(MarkUnread(read, "WELT", "a"));
    EXPECT_FALSE(MarkUnread(read, "Welt", "a"));
    EXPECT_TRUE(read.items.empty());
}

TEST(ReadState, TheRecordsTextAndBack) {
    ReadItems read;
    MarkRead(read, "Welt\tNachrichten", "a", 20000);
    MarkRead(read, "Post", "b", 19999);
    const std::string text = ReadStateText("/home/u/news/", read);
    const std::optional<ReadItems> back = ParseReadState(text, "/home/u/news/");
    ASSERT_TRUE(back);
    EXPECT_TRUE(IsRead(*back, "Welt\tNachrichten", "a"));
    EXPECT_TRUE(IsRead(*back, "Post", "b"));
    EXPECT_FALSE(ParseReadState(text, "/home/u/other/"));
    // A line cut short (a write that was killed) is no line.
    const std::optional<ReadItems> cut = ParseReadState(text.substr(0, text.size() - 1), "/home/u/news/");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->items.size(), 1u);
}

TEST(ReadState, TheItemsLongestOutOfSightGoFirstBeyondTheBound) {
    ReadItems read;
    for (std::size_t i = 0; i < kReadItemsKept; ++i) MarkRead(read, "Welt", "i" + std::to_string(i), 10);
    MarkRead(read, "Alt", "old", 1);
    MarkRead(read, "Neu", "new", 11);
    EXPECT_EQ(read.items.size(), kReadItemsKept);
    EXPECT_FALSE(IsRead(read, "Alt", "old"));
    EXPECT_TRUE(IsRead(read, "Neu", "new"));
}

// Read state is kept on Linux only: elsewhere the record keeps nothing.
#if !defined(_WIN32)
// The file is its user's alone from its first byte, and two updates keep both
// marks.
TEST(ReadRecord, AFileOfItsUserAloneThatKeepsEveryUpdate) {
    const vardel::testing::TempFolder folder;
    ReadRecord record(folder.Path() + "newsmeter", "/home/u/news/");
    ASSERT_TRUE(record.Update([](ReadItems& read) { return MarkRead(read, "Welt", "a", 1); })) << record.Problem();
    ASSERT_TRUE(record.Update([](ReadItems& read) { return MarkRead(read, "Welt", "b", 1); })) << record.Problem();
    struct stat st {};
    ASSERT_EQ(stat(record.File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folder.Path() + "newsmeter").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const ReadItems read = ReadRecord(folder.Path() + "newsmeter", "/home/u/news/").Read();
    EXPECT_TRUE(IsRead(read, "Welt", "a"));
    EXPECT_TRUE(IsRead(read, "Welt", "b"));
    // Another host folder's sites are others.
    EXPECT_TRUE(ReadRecord(folder.Path() + "newsmeter", "/home/u/other/").Read().items.empty());
}

#endif

// The unread filter goes before the line range: a meter of lines 1-2 shows the
// first two unread items.
TEST(UnreadSelection, UnreadItemsOnlyBeforeTheLineRange) {
    const TextCodec codec(vardel::text::CodePage::Utf8(), "UTF-8");
    ProfileIndex profile("[M]\nSiteType=1003\nSiteName=Welt\nStartZeile=1\nEndZeile=2\nStyle=1012\nUnread=1\n");
    const SelectionSettings settings = ReadSelectionSettings(profile, "M");
    ASSERT_TRUE(settings.Any());
    MeterSelection selection;
    std::string error;
    ASSERT_TRUE(MakeSelection(settings, "Welt", codec, selection, error)) << error;
    EXPECT_TRUE(selection.unreadOnly);
    auto read = std::make_shared<ReadItems>();
    MarkRead(*read, "Welt", "1", 1);
    MarkRead(*read, "Welt", "3", 1);
    selection.readItems = read;
    const std::vector<FeedItem> items = {Item("Welt", "1", "Eins"), Item("Welt", "2", "Zwei"),
                                         Item("Welt", "3", "Drei"), Item("Welt", "4", "Vier")};
    const MeterKeys keys(profile, "M");
    std::vector<std::string> shown;
    for (const MeterItem& item : MeterItemsOf(items, selection, keys, 0, codec)) shown.push_back(item.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"Zwei", "Vier"}));
    // Unread=0 is every item; another value is a set-up problem.
    EXPECT_FALSE(ReadSelectionSettings(ProfileIndex("[M]\nUnread=0\n"), "M").Any());
    EXPECT_EQ(SelectionProblems(ReadSelectionSettings(ProfileIndex("[M]\nUnread=yes\n"), "M"), codec).size(), 1u);
}

#if !defined(_WIN32)
// A bar's click in a run that shows a meter of unread items: the item on
// screen is marked read, and the meter shows the next one at once.
TEST(ReadMarks, AClickMarksTheItemOnScreenRead) {
    const vardel::testing::TempFolder folder;
    const char* before = std::getenv("XDG_STATE_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_STATE_HOME", folder.Path().c_str(), 1);
    const ProfileIndex profile("[M]\nSiteType=1003\nSiteName=Welt\nStartZeile=1\nEndZeile=1\nStyle=0\nUnread=1\n");
    LiveMeter meter;
    meter.name = "M";
    meter.selects = true;
    meter.keys = std::make_shared<const MeterKeys>(profile, "M");
    std::string error;
    ASSERT_TRUE(MakeSelection(ReadSelectionSettings(profile, "M"), "Welt", TextCodec::OfLocale(), meter.selection,
                              error));
    meter.feedItems = {Item("Welt", "1", "Eins"), Item("Welt", "2", "Zwei")};
    meter.feedItemsRead = true;
    ShowOptions options;
    EXPECT_EQ(MarkShownItemRead(meter, options, {}, 0, "/home/u/news/"), "");
    const std::optional<std::vector<MeterItem>> items = ItemsOf(meter, 0, options.display.codec);
    ASSERT_TRUE(items && items->size() == 1);
    EXPECT_EQ(items->front().text, "Zwei");
    EXPECT_TRUE(IsRead(ReadRecord::OfUser("/home/u/news/").Read(), "Welt", "1"));
    // A meter whose items the run took no records of has none to mark one by.
    LiveMeter plain;
    plain.name = "P";
    EXPECT_NE(MarkShownItemRead(plain, options, {}, 0, "/home/u/news/"), "");
    if (before)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

// A meter without a selection of its own whose items the run lists (--rotate, a
// tooltip) has their records too: a click marks the one whose turn it is, by
// the anchor of the round that showed it.
TEST(ReadMarks, AClickOnAMeterThatListsItsItemsMarksTheOneOnScreen) {
    const vardel::testing::TempFolder folder;
    const char* before = std::getenv("XDG_STATE_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_STATE_HOME", folder.Path().c_str(), 1);
    LiveMeter meter;
    meter.name = "Alle";
    meter.listsItems = meter.readsItems = meter.feedItemsRead = true;
    for (const char* identity : {"1", "2", "3"}) {
        meter.feedItems.push_back(Item("Welt", identity, std::string("Titel ") + identity));
        meter.feedItems.back().shown = true;
    }
    ShowOptions options;
    options.rotateSeconds = 10;
    // Anchored on item 2 at 5 s: at 16 s the third item has its turn.
    EXPECT_EQ(MarkShownItemRead(meter, options, ItemAnchor{5'000, 1}, 16'000, "/home/u/news/"), "");
    const ReadItems read = ReadRecord::OfUser("/home/u/news/").Read();
    EXPECT_TRUE(IsRead(read, "Welt", "3"));
    EXPECT_FALSE(IsRead(read, "Welt", "1"));
    EXPECT_FALSE(IsRead(read, "Welt", "2"));
    if (before)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}
#endif

}  // namespace
}  // namespace newsmeter
