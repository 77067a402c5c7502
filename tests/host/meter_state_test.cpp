// What a bar says is wrong with a meter, whichever the trouble's source.
#include "host/meters/meter_state.h"

#include <gtest/gtest.h>

#include "host/state/fetch_status.h"
#include "vardel/host_window.h"

namespace newsmeter {
namespace {

TEST(MeterTrouble, AFailedFetchIsStaleWithTextAndAnErrorWithout) {
    const FetchOutcome failed{VARDEL_FETCH_HTTP_STATUS, 404, "Techwelt", "http://h/f", "Not Found", 0};
    const FetchOutcome fine{VARDEL_FETCH_PARSED, 200, "Techwelt", "http://h/f", "parsed", 0};
    const MeterTrouble trouble = FetchTrouble(&failed, 0);
    EXPECT_EQ(trouble.reason, "last fetch failed: Techwelt: http://h/f: HTTP 404 Not Found");
    EXPECT_FALSE(FetchTrouble(&fine, 0).Any());
    EXPECT_FALSE(FetchTrouble(nullptr, 0).Any());
    struct Case {
        MeterTrouble trouble;
        bool hasText;
        MeterState state;
    };
    const Case cases[] = {
        {{}, true, MeterState::Ok},
        {{}, false, MeterState::Ok},
        {trouble, true, MeterState::Stale},
        {trouble, false, MeterState::Error},
        // A meter set up wrong is in error whatever it shows.
        {{true, "unknown site Nirgendwo"}, true, MeterState::Error},
    };
    for (const Case& c : cases) EXPECT_EQ(StateOf(c.trouble, c.hasText), c.state) << c.trouble.reason;
}

TEST(MeterTrouble, SaysSinceWhenTheFetchFails) {
    const std::int64_t now = 1780000000;
    const FetchOutcome failed{VARDEL_FETCH_TRANSPORT_ERROR, 0, "S", "a", "refused", now - 60};
    const std::string reason = FetchTrouble(&failed, now).reason;
    EXPECT_EQ(reason, "last fetch failed: S: a: refused (since " + TimeOfDayOrDate(now - 60, now) + ")");
    EXPECT_EQ(TimeOfDayOrDate(now - 60, now).size(), 5u);            // "HH:MM" today
    EXPECT_EQ(TimeOfDayOrDate(now - 3 * 86400, now).size(), 16u);    // with its date before
}

}  // namespace
}  // namespace newsmeter
