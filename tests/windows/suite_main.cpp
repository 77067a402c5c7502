// The unit suite's own main on Windows. With --waiting-first=FILTER it runs the
// cases FILTER names first and then every other case (of --gtest_filter, when
// given), in this one process: what
// the waiting cases leave behind (threads of calls a time limit gave up on, the
// components' state) must not break the cases after them. Without it, the suite
// runs as GoogleTest's own main runs it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    constexpr char kOption[] = "--waiting-first=";
    std::string first;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kOption, sizeof kOption - 1) == 0) first = argv[i] + sizeof kOption - 1;
    if (first.empty()) return RUN_ALL_TESTS();

    const std::string rest = ::testing::GTEST_FLAG(filter);
    ::testing::GTEST_FLAG(filter) = first;
    const int waiting = RUN_ALL_TESTS();
    // A filter has one "-", before the patterns it leaves out.
    ::testing::GTEST_FLAG(filter) = rest + (rest.find('-') == std::string::npos ? "-" : ":") + first;
    const int others = RUN_ALL_TESTS();
    return waiting != 0 ? waiting : others;
}
