// The Linux layer's tick counter counts as the Windows one does, through the
// time the machine sleeps. The ctest tick_count_through_sleep runs this in a
// time namespace whose boot-time clock is a day ahead of its monotonic clock, as
// after a day of sleep.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>

#include "platform/services.h"

namespace vardel::testing {
namespace {

std::uint32_t TickOf(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

TEST(TickCount, CountsTheTimeTheMachineSlept) {
    const std::uint32_t before = TickOf(CLOCK_BOOTTIME);
    const std::uint32_t tick = platform::Services().clock->TickCount();
    const std::uint32_t after = TickOf(CLOCK_BOOTTIME);
    // Unsigned differences: the counter may wrap between the readings.
    EXPECT_LE(tick - before, after - before) << "the tick count is not the boot-time clock's";
}

}  // namespace
}  // namespace vardel::testing
