// When --watch asks which meter: after each hold, due times close together in
// one round, no round closer to the last than --interval, and which sites the
// plug-in will download (and so are fetched ahead).
#include "host/run/watch_schedule.h"

#include <gtest/gtest.h>

namespace newsmeter {
namespace {

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kSecond = 1000;

TEST(WatchSchedule, EveryMeterIsDueAtFirstThenAfterItsHold) {
    WatchSchedule schedule({{"a", 5}, {"b", 10}}, 0, kSecond);
    EXPECT_EQ(schedule.Due(0), (std::vector<std::size_t>{0, 1}));
    schedule.RoundStarted(0);
    schedule.Answered(0, 100, true);
    schedule.Answered(1, 200, true);
    EXPECT_TRUE(schedule.Due(101).empty());
    EXPECT_EQ(schedule.NextRound(300), 100 + 5 * kMinute);
    EXPECT_EQ(schedule.Due(100 + 5 * kMinute), std::vector<std::size_t>{0});
    // An answer inside the hold (no news cycle) starts no new hold.
    schedule.Answered(0, 100 + 5 * kMinute, false);
    EXPECT_EQ(schedule.Due(100 + 5 * kMinute + 1), std::vector<std::size_t>{0});
}

TEST(WatchSchedule, NextRoundGathersDueTimesCloseTogetherAndKeepsTheSpacing) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> answeredAt;  // each meter's full cycle, 1-minute holds
        std::int64_t lastRound;
        std::int64_t spacing;
        std::int64_t now;
        std::int64_t next;
    };
    const Case cases[] = {
        {"one meter", {0}, 0, kSecond, 10, kMinute},
        {"two within the window: the later", {0, 3 * kSecond}, 0, kSecond, 10, kMinute + 3 * kSecond},
        {"chained: the window counts from the first", {0, 4 * kSecond, 8 * kSecond}, 0, kSecond, 10,
         kMinute + 4 * kSecond},
        {"far apart: the first", {0, 30 * kSecond}, 0, kSecond, 10, kMinute},
        {"spacing holds a due meter back", {0}, kMinute - kSecond, 10 * kSecond, kMinute, kMinute + 9 * kSecond},
        {"a hold that ran out long ago (a resume): now", {0}, 0, kSecond, 90 * kMinute, 90 * kMinute},
    };
    for (const Case& c : cases) {
        std::vector<MeterTiming> meters(c.answeredAt.size(), MeterTiming{"s", 1});
        WatchSchedule schedule(meters, 0, c.spacing);
        schedule.RoundStarted(c.lastRound);
        for (std::size_t i = 0; i < c.answeredAt.size(); ++i) schedule.Answered(i, c.answeredAt[i], true);
        EXPECT_EQ(schedule.NextRound(c.now), c.next) << c.name;
    }
    // A meter shown on every call is due at every round: the spacing alone paces them.
    WatchSchedule everyCall({{"s", 0}}, 0, 2 * kSecond);
    everyCall.RoundStarted(1000);
    everyCall.Answered(0, 1100, true);
    EXPECT_EQ(everyCall.NextRound(1100), 3000);
    // Nothing due, ever: no round (a meter put off far ahead).
    WatchSchedule putOff({{"s", 5}}, 0, kSecond);
    putOff.PutOff(0, kNever);
    EXPECT_EQ(putOff.NextRound(0), kNever);
}

TEST(WatchSchedule, WhichSitesThePluginWillDownload) {
    // Download-only mode: a site's interval (its last meter's) since its last
    // attempt, less the plug-in's 10 ms.
    WatchSchedule memory({{"a", 5}, {"a", 2}, {"b", 0}}, 0, kSecond);
    EXPECT_TRUE(memory.WillDownload("a", 0)) << "never fetched";
    memory.Fetched("a", 1000);
    memory.Fetched("b", 1000);
    EXPECT_FALSE(memory.WillDownload("a", 1000 + 2 * kMinute - 11));
    EXPECT_TRUE(memory.WillDownload("a", 1000 + 2 * kMinute - 10));
    EXPECT_TRUE(memory.WillDownload("b", 1001)) << "interval 0: every cycle";

    // Disk-copy mode: the stamp of the site list.
    WatchSchedule copies({{"a", 5}, {"c", 5}}, 1, kSecond);
    copies.DownloadStampPasses("a", 5000);
    EXPECT_FALSE(copies.WillDownload("a", 5000));
    EXPECT_TRUE(copies.WillDownload("a", 5001));
    EXPECT_TRUE(copies.WillDownload("c", 0)) << "no stamp";
    EXPECT_EQ(copies.StampPasses("a"), 5000);
    EXPECT_EQ(copies.StampPasses("c"), kNever);

    // Any other mode fetches nothing.
    EXPECT_FALSE(WatchSchedule({{"a", 5}}, 2, kSecond).WillDownload("a", 0));
}

}  // namespace
}  // namespace newsmeter
