// The dates of feed items in the forms feeds write them, and the durations of a
// maximum age.
#include "host/meters/feed_dates.h"

#include <gtest/gtest.h>

namespace newsmeter {
namespace {

// 2025-06-03 09:41:00 UTC
constexpr std::int64_t kJune3 = 1748943660;

TEST(FeedDateSeconds, EveryFormFeedsWrite) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        // RSS 2.0 pubDate (RFC 822): offsets, zone names, day names or none.
        {"Tue, 03 Jun 2025 09:41:00 +0000", kJune3},
        {"Tue, 03 Jun 2025 11:41:00 +0200", kJune3},
        {"Tue, 03 Jun 2025 04:41:00 -0500", kJune3},
        {"Tue, 03 Jun 2025 09:41:00 GMT", kJune3},
        {"Tue, 03 Jun 2025 09:41:00 UT", kJune3},
        {"Tue, 03 Jun 2025 05:41:00 EDT", kJune3},
        {"Tue, 03 Jun 2025 02:41:00 PDT", kJune3},
        {"Tue, 03 Jun 2025 11:41:00 CEST", kJune3},
        {"Tue, 03 Jun 2025 09:41:00 Z", kJune3},
        {"3 Jun 2025 09:41 +0000", kJune3},                 // one-digit day, no seconds, no day name
        {"  tue, 03 JUNE 2025 09:41:00 gmt  ", kJune3},      // any letter case, a whole month's name
        {"Tue, 03 Jun 25 09:41:00 GMT", kJune3},            // a two-digit year
        {"Tue, 03 Jun 2025 09:41:00 +02:00", kJune3 - 7200},  // an offset with a colon, as some write it
        {"Tue, 03 Jun 2025 09:41:00 XYZ", kJune3},          // an unknown zone counts as UTC (RFC 2822)
        {"Tue, 03 Jun 2025 09:41:00 +0000 (UTC)", kJune3},  // a comment after the zone
        {"Tue, 03 Jun 2025 09:41:60 +0000", kJune3 + 59},   // a leap second
        // RFC 3339 (Atom updated, published) and W3C-DTF (RDF dc:date).
        {"2025-06-03T09:41:00Z", kJune3},
        {"2025-06-03T11:41:00+02:00", kJune3},
        {"2025-06-03T09:41:00.250Z", kJune3},
        {"2025-06-03t09:41:00z", kJune3},
        {"2025-06-03 09:41:00Z", kJune3},
        {"2025-06-03T09:41Z", kJune3},
        {"2025-06-03T09:41:00", kJune3},  // no zone: UTC
        {"2025-06-03", kJune3 - 9 * 3600 - 41 * 60},
        {"2025-06", 1748736000},
        {"2025", 1735689600},
        {"1969-12-31T23:59:59Z", -1},
        {"2024-02-29T00:00:00Z", 1709164800},
        // Undated: nothing to read, or no real time.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"yesterday", std::nullopt},
        {"Tue, 31 Jun 2025 09:41:00 GMT", std::nullopt},
        {"Tue, 03 Jun 2025 24:00:00 GMT", std::nullopt},
        {"Tue, 03 Jun 2025 09:41:00 +2400", std::nullopt},
        {"Tue 03 Jun 2025 09:41:00 GMT", std::nullopt},  // a day name without its comma
        {"Tue, 03 Foo 2025 09:41:00 GMT", std::nullopt},
        {"Tue, 03 Jun 2025 09:41:00 GMT trailing", std::nullopt},
        {"2025-13-03T09:41:00Z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2025-06-03T09:41:00+0", std::nullopt},
        {"2025-06-03T09:41:00Zjunk", std::nullopt},
        {"2025-06-03T09", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(FeedDateSeconds(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(DurationSeconds, NumbersWithUnits) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"90m", 5400},     {"24h", 86400},  {"7d", 604800},  {"2w", 1209600}, {"45s", 45},
        {"1d12h", 129600}, {"", std::nullopt}, {"0d", std::nullopt}, {"7", std::nullopt},
        {"d", std::nullopt}, {"7 d", std::nullopt}, {"7D", std::nullopt}, {"-1h", std::nullopt},
        {"99999999999999999999d", std::nullopt}, {"40000d", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DurationSeconds(c.text), c.seconds) << '"' << c.text << '"';
    EXPECT_EQ(DurationText(5400), "90m");
    EXPECT_EQ(DurationText(604800), "7d");
    EXPECT_EQ(DurationText(129600), "36h");
    EXPECT_EQ(DurationText(45), "45s");
}

}  // namespace
}  // namespace newsmeter
