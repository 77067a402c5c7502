// What the runs on a host folder note of what they showed, for open, next and
// previous: what reads back, what belongs to another folder or profile, and
// several runs on one record.
#include "host/state/shown_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fakes.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace newsmeter {
namespace {

using vardel::testing::TempFolder;

constexpr char kFolder[] = "/home/u/.config/newsmeter/";
constexpr char kProfile[] = "/home/u/.config/newsmeter/newsmeter.ini";

ShownItem Item(const char* meter, std::int64_t index, std::int64_t count, const char* text, std::int64_t atMs) {
    return ShownItem{meter, index, count, text, atMs};
}

TEST(ShownRecordText, ReadsBackWhatWasWrittenAndNothingOfAnotherFolderOrProfile) {
    MeterRecords records;
    records["ticker"] = MeterRecord{Item("Ticker", 2, 4, "Wetter:\tbis zu 28 \xC2\xB0" "C", 1'700'000'000'123),
                                    ItemAnchor{1'700'000'000'000, 3}, {4711, 4712}};
    records["liste"] = MeterRecord{Item("Liste", -1, 0, "", 5), {}, {}};
    const std::string text = ShownRecordText(kFolder, kProfile, records);

    const MeterRecords read = ParseShownRecord(text, kFolder, kProfile);
    ASSERT_EQ(read.size(), 2u);
    const MeterRecord& ticker = read.at("ticker");
    ASSERT_TRUE(ticker.shown);
    EXPECT_EQ(ticker.shown->meter, "Ticker");
    EXPECT_EQ(ticker.shown->index, 2);
    EXPECT_EQ(ticker.shown->count, 4);
    EXPECT_EQ(ticker.shown->text, "Wetter: bis zu 28 \xC2\xB0" "C");  // a tab would end the field
    EXPECT_EQ(ticker.shown->atMs, 1'700'000'000'123);
    EXPECT_EQ(ticker.anchor.ms, 1'700'000'000'000);
    EXPECT_EQ(ticker.anchor.item, 3);
    EXPECT_EQ(ticker.watchers, (std::vector<std::int64_t>{4711, 4712}));
    EXPECT_TRUE(read.at("liste").shown->WholeMeter());

    EXPECT_TRUE(ParseShownRecord(text, "/elsewhere/", kProfile).empty());
    EXPECT_TRUE(ParseShownRecord(text, kFolder, "/home/u/other.ini").empty());

    // Lines that do not read are left out: a torn last line, an item beyond the
    // count, a field that is no number.
    const std::string header = text.substr(0, text.find('\n') + 1);
    const std::string bad = header + "a\tA\t4\t4\t1\t0\t0\t\tx\n" + "b\tB\tx\t4\t1\t0\t0\t\tx\n" +
                            "c\tC\t1\t4\t1\t0\t0\t\tx\n" + "d\tD\t1\t4\t1\t0\t0";
    const MeterRecords some = ParseShownRecord(bad, kFolder, kProfile);
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some.count("c"), 1u);
}

TEST(ShownRecordFolder, TheRuntimeFolderElseTheCacheFolder) {
    EXPECT_EQ(ShownRecordFolder("/run/user/1000", "/c", "/home/u"), "/run/user/1000/newsmeter");
    EXPECT_EQ(ShownRecordFolder("relative", "/c", "/home/u"), "/c/vardel/newsmeter");
    EXPECT_EQ(ShownRecordFolder(nullptr, nullptr, "/home/u"), "/home/u/.cache/vardel/newsmeter");
    EXPECT_EQ(ShownRecordFolder(nullptr, nullptr, nullptr), "");
}

std::string NoFolder() { return ""; }
std::string SessionFolder() { return "/run/user/1000"; }
std::string SharedMemory() { return "/dev/shm/vardel-1000"; }

// Only a folder in memory notes every turn; the disk's folder notes the turns by
// the clock.
TEST(ShownRecordPlaceFor, TheRuntimeFolderElseAMemoryFolderElseTheDiskByTheClock) {
    struct Case {
        const char* runtime;
        std::vector<std::string (*)()> memory;
        const char* folder;
        TurnNotes turns;
    } const cases[] = {
        {"/r", {SessionFolder}, "/r/newsmeter", TurnNotes::EachTurn},
        {nullptr, {SessionFolder, SharedMemory}, "/run/user/1000/newsmeter", TurnNotes::EachTurn},
        {nullptr, {NoFolder, SharedMemory}, "/dev/shm/vardel-1000/newsmeter", TurnNotes::EachTurn},
        {nullptr, {NoFolder, NoFolder}, "/home/u/.cache/vardel/newsmeter", TurnNotes::ByTheClock},
        // Set, empty or relative, the variable names none, and no memory folder is looked for.
        {"", {SessionFolder}, "/home/u/.cache/vardel/newsmeter", TurnNotes::ByTheClock},
        {"relative", {SessionFolder}, "/home/u/.cache/vardel/newsmeter", TurnNotes::ByTheClock},
    };
    for (const Case& c : cases) {
        const ShownRecordPlace place = ShownRecordPlaceFor(c.runtime, c.memory, nullptr, "/home/u");
        EXPECT_EQ(place.folder, c.folder) << (c.runtime ? c.runtime : "(unset)");
        EXPECT_EQ(place.turns, c.turns) << (c.runtime ? c.runtime : "(unset)");
    }
    EXPECT_EQ(ShownRecordPlaceFor(nullptr, {NoFolder}, nullptr, nullptr).folder, "");
}

#if !defined(_WIN32)
ShownItem Turning(const char* meter, std::int64_t index, std::int64_t count, const char* text, std::int64_t atMs,
                  double turnSeconds) {
    ShownItem item = Item(meter, index, count, text, atMs);
    item.turnSeconds = turnSeconds;
    return item;
}

// On a disk the turns of --rotate are noted once: a run at another turn, or
// another run that shows the same, writes nothing; other items (their number)
// or another pace do. Every bar reads the pace back, with the turn's exact
// seconds.
TEST(ShownRecordFile, OnADiskTheTurnsAreNotedByTheClock) {
    TempFolder temp;
    const auto fileText = [&](const ShownRecord& record) {
        return temp.Read("shown/" + record.File().substr(record.File().rfind('/') + 1));
    };
    ShownRecord watch(temp.Path() + "shown", kFolder, kProfile, "waybar", TurnNotes::ByTheClock);
    ASSERT_TRUE(watch.KeepShown({Turning("Ticker", 0, 4, "Eins", 1000, 2.5), Item("Liste", -1, 4, "", 1000)}, true));
    const std::string written = fileText(watch);
    ASSERT_TRUE(watch.KeepShown({Turning("Ticker", 1, 4, "Zwei", 3500, 2.5), Item("Liste", -1, 4, "", 3500)}, true));
    EXPECT_EQ(fileText(watch), written);
    // One-shot runs of another bar: the first notes its bar, the next nothing.
    ShownRecord once(temp.Path() + "shown", kFolder, kProfile, "i3blocks", TurnNotes::ByTheClock);
    ASSERT_TRUE(once.KeepShown({Turning("Ticker", 2, 4, "Drei", 6000, 2.5)}, false));
    const std::string withBlock = fileText(watch);
    ShownRecord again(temp.Path() + "shown", kFolder, kProfile, "i3blocks", TurnNotes::ByTheClock);
    ASSERT_TRUE(again.KeepShown({Turning("Ticker", 3, 4, "Vier", 8500, 2.5)}, false));
    EXPECT_EQ(fileText(watch), withBlock);

    MeterRecords read = again.Read();
    const MeterRecord& ticker = read.at("ticker");
    EXPECT_TRUE(ShownFor(ticker, "waybar")->TurnsByTheClock());
    EXPECT_EQ(ShownFor(ticker, "i3blocks")->turnSeconds, 2.5);
    EXPECT_EQ(ticker.shown->turnSeconds, 2.5);
    EXPECT_FALSE(read.at("liste").shown->TurnsByTheClock());

    // Five items now, or another pace: noted.
    ASSERT_TRUE(again.KeepShown({Turning("Ticker", 3, 5, "Vier", 9000, 0.1 + 0.2)}, false));
    EXPECT_NE(fileText(watch), withBlock);
    EXPECT_EQ(ShownFor(again.Read().at("ticker"), "i3blocks")->turnSeconds, 0.1 + 0.2);
    EXPECT_EQ(ShownFor(again.Read().at("ticker"), "i3blocks")->count, 5);
}

// A turn's line that does not read, or that belongs to no item shown, is left
// out; the item stays as noted.
TEST(ShownRecordText, ATurnLineCountsOnlyForAnItemShown) {
    MeterRecords records;
    records["ticker"] = MeterRecord{Item("Ticker", 1, 4, "Zwei", 1000), {}, {}};
    records["liste"] = MeterRecord{Item("Liste", -1, 4, "", 1000), {}, {}};
    const std::string text = ShownRecordText(kFolder, kProfile, records);
    for (const char* line : {"[turn]\tticker\t\tx\n", "[turn]\tticker\t\t-5\n", "[turn]\tticker\t\t0\n",
                             "[turn]\tticker\twaybar\t5\n", "[turn]\tticker\t5\n", "[turn]\tliste\t\t5\n",
                             "[turn]\tnone\t\t5\n"}) {
        const MeterRecords read = ParseShownRecord(text + line, kFolder, kProfile);
        EXPECT_FALSE(read.at("ticker").shown->TurnsByTheClock()) << line;
        EXPECT_FALSE(read.at("liste").shown->TurnsByTheClock()) << line;
        EXPECT_EQ(read.size(), 2u) << line;
    }
    EXPECT_EQ(ParseShownRecord(text + "[turn]\tticker\t\t7.5\n", kFolder, kProfile).at("ticker").shown->turnSeconds,
              7.5);
}

// In memory every turn is the item itself: the pace is not noted.
TEST(ShownRecordFile, InMemoryEveryTurnIsNoted) {
    TempFolder temp;
    ShownRecord record(temp.Path() + "shown", kFolder, kProfile, "waybar", TurnNotes::EachTurn);
    ASSERT_TRUE(record.KeepShown({Turning("Ticker", 0, 4, "Eins", 1000, 2.5)}, true));
    ASSERT_TRUE(record.KeepShown({Turning("Ticker", 1, 4, "Zwei", 3500, 2.5)}, true));
    const ShownItem shown = *ShownFor(record.Read().at("ticker"), "waybar");
    EXPECT_FALSE(shown.TurnsByTheClock());
    EXPECT_EQ(shown.index, 1);
    EXPECT_EQ(shown.text, "Zwei");
}

TEST(ShownRecordFile, EveryRunNotesWhatItShowedAndAStepKeepsItsAnchor) {
    TempFolder temp;
    ShownRecord bar(temp.Path() + "shown", kFolder, kProfile);
    ShownRecord click(temp.Path() + "shown", kFolder, kProfile);
    ASSERT_TRUE(bar.Usable());
    EXPECT_TRUE(click.Read().empty());

    ASSERT_TRUE(bar.KeepShown({Item("Ticker", 1, 4, "Zwei", 1000), Item("Liste", -1, 4, "", 1000)}, true));
    ASSERT_TRUE(click.KeepAnchor(" TICKER ", ItemAnchor{1500, 2}));
    MeterRecords read = click.Read();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.at("ticker").shown->text, "Zwei");
    EXPECT_EQ(read.at("ticker").anchor.item, 2);  // the step kept what the bar noted
    EXPECT_EQ(read.at("ticker").watchers.size(), 1u);
    EXPECT_EQ(bar.Anchors().at("ticker").ms, 1500);

    // The same items again write nothing: the file stays the one written.
    const std::string before = temp.Read("shown/" + bar.File().substr(bar.File().rfind('/') + 1));
    ASSERT_TRUE(bar.KeepShown({Item("Ticker", 1, 4, "Zwei", 2000), Item("Liste", -1, 4, "", 2000)}, true));
    EXPECT_EQ(temp.Read("shown/" + bar.File().substr(bar.File().rfind('/') + 1)), before);

    // A one-shot run (a record of its own) that shows the whole meter as it
    // was writes nothing either; an item shown again is noted with its time,
    // which a step compares with its anchor.
    ShownRecord once(temp.Path() + "shown", kFolder, kProfile);
    ASSERT_TRUE(once.KeepShown({Item("Liste", -1, 4, "", 2500)}, false));
    EXPECT_EQ(temp.Read("shown/" + bar.File().substr(bar.File().rfind('/') + 1)), before);
    ASSERT_TRUE(once.KeepShown({Item("Ticker", 1, 4, "Zwei", 2600)}, false));
    EXPECT_EQ(click.Read().at("ticker").shown->atMs, 2600);
    ASSERT_TRUE(once.KeepShown({Item("Liste", -1, 5, "", 2700)}, false));  // the meter changed
    EXPECT_EQ(click.Read().at("liste").shown->atMs, 2700);

    // The next item is noted; the watcher leaves at its end.
    ASSERT_TRUE(bar.KeepShown({Item("Ticker", 2, 4, "Drei", 3000), Item("Liste", -1, 4, "", 3000)}, true));
    EXPECT_EQ(click.Read().at("ticker").shown->index, 2);
    bar.ForgetWatcher();
    EXPECT_TRUE(click.Read().at("ticker").watchers.empty());

    // Another profile of the folder is another file; no folder keeps nothing.
    EXPECT_NE(ShownRecord(temp.Path() + "shown", kFolder, "/home/u/other.ini").File(), bar.File());
    EXPECT_FALSE(ShownRecord("", kFolder, kProfile).Usable());
}

// Two bars on one meter: each click finds what its own bar showed; a click that
// names no bar, or a bar that noted nothing, finds the latest of any bar.
TEST(ShownRecordFile, EachBarKeepsWhatItShowed) {
    TempFolder temp;
    ShownRecord waybar(temp.Path() + "shown", kFolder, kProfile, "waybar");
    ShownRecord block(temp.Path() + "shown", kFolder, kProfile, "i3blocks block news");
    ASSERT_TRUE(waybar.KeepShown({Item("Ticker", 1, 4, "Zwei", 1000)}, true));
    ASSERT_TRUE(block.KeepShown({Item("Ticker", 3, 4, "Vier", 2000)}, false));
    // Read back through the file's text, as another process reads it.
    const MeterRecords read = ShownRecord(temp.Path() + "shown", kFolder, kProfile).Read();
    const MeterRecord& ticker = read.at("ticker");
    EXPECT_EQ(ShownFor(ticker, "waybar")->text, "Zwei");
    EXPECT_EQ(ShownFor(ticker, "i3blocks block news")->text, "Vier");
    EXPECT_EQ(ShownFor(ticker, "")->text, "Vier");
    EXPECT_EQ(ShownFor(ticker, "polybar")->text, "Vier");
    EXPECT_EQ(ticker.watchers.size(), 1u);  // the watching waybar's
    // A meter renamed takes what each bar showed along.
    ASSERT_TRUE(waybar.MoveMeter("Ticker", "Nachrichten"));
    EXPECT_EQ(ShownFor(waybar.Read().at("nachrichten"), "waybar")->index, 1);
}

TEST(BarOf, TheFormatAndTheBlockOfI3blocks) {
    unsetenv("BLOCK_NAME");
    unsetenv("BLOCK_INSTANCE");
    EXPECT_EQ(BarOf("waybar"), "waybar");
    EXPECT_EQ(BarOf(""), "");
    setenv("BLOCK_NAME", "news", 1);
    EXPECT_EQ(BarOf("i3blocks"), "i3blocks block news");
    setenv("BLOCK_INSTANCE", "eins", 1);
    EXPECT_EQ(BarOf("i3blocks"), "i3blocks block news instance eins");
    unsetenv("BLOCK_NAME");
    unsetenv("BLOCK_INSTANCE");
}

TEST(ShownRecordFile, AWatcherThatIsGoneIsLeftOut) {
    TempFolder temp;
    MeterRecords records;
    // A process number no newsmeter has: this test program's parent is no newsmeter.
    records["ticker"] = MeterRecord{Item("Ticker", 0, 2, "Eins", 1000), {}, {static_cast<std::int64_t>(getppid())}};
    ShownRecord record(temp.Path() + "shown", kFolder, kProfile);
    temp.Write("shown/" + record.File().substr(record.File().rfind('/') + 1),
               ShownRecordText(kFolder, kProfile, records));
    ASSERT_TRUE(record.KeepAnchor("Ticker", ItemAnchor{2000, 1}));
    EXPECT_TRUE(record.Read().at("ticker").watchers.empty());
    EXPECT_FALSE(IsRunningNewsmeter(getpid()));
}
#endif

}  // namespace
}  // namespace newsmeter
