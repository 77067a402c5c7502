// Fuzzes the OPML reader: no crash, no read out of bounds, and the feeds of any
// document it reads come back the same from the document newsmeter writes of
// them (names and addresses on one line, in UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/files/opml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    std::vector<newsmeter::FeedOutline> feeds;
    std::string error;
    if (!newsmeter::ReadOpml(content, feeds, error)) {
        FUZZ_REQUIRE(!error.empty());
        return 0;
    }
    std::vector<newsmeter::FeedOutline> again;
    FUZZ_REQUIRE(newsmeter::ReadOpml(newsmeter::WriteOpml(feeds, "Feeds"), again, error));
    FUZZ_REQUIRE(again.size() == feeds.size());
    for (std::size_t i = 0; i < feeds.size(); ++i)
        FUZZ_REQUIRE(again[i].name == feeds[i].name && again[i].address == feeds[i].address);
    return 0;
}
