// Fuzzes the scanner of a web page's feed links: no crash, no read out of
// bounds, and every feed it gives is one of the two feed types at an escaped
// http or https address with a host, at most kMaxPageFeeds of them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/meters/page_feeds.h"
#include "host/meters/web_address.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Mostly a page at a real address, sometimes at one from the input.
    const std::string address =
        input.ConsumeBool() ? input.ConsumeRandomLengthString(64) : "https://www.example.org/news/index.html";
    const std::string page = input.ConsumeRemainingBytesAsString();

    newsmeter::IsWebPage(page);
    const std::vector<newsmeter::PageFeed> feeds = newsmeter::FeedsNamedBy(page, address);
    FUZZ_REQUIRE(feeds.size() <= newsmeter::kMaxPageFeeds);
    for (const newsmeter::PageFeed& feed : feeds) {
        FUZZ_REQUIRE(feed.type == "application/rss+xml" || feed.type == "application/atom+xml");
        FUZZ_REQUIRE(newsmeter::IsWebAddressWithHost(feed.address));
        FUZZ_REQUIRE(newsmeter::EscapedAddress(feed.address) == feed.address);
    }
    return 0;
}
