// The one look at a new site's address that sites add, sites set and add
// share: the start of its answer, and the feeds a web page names, read
// against the page's own address (where its redirects led).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/meters/page_feeds.h"

namespace newsmeter {

struct AddressLook {
    std::string trouble;  // why the address cannot be had now; "" when it was
    bool utf16 = false;   // an answer in UTF-16, which is not looked into
    bool webPage = false;
    std::string bytes;    // the start of the answer
    std::vector<PageFeed> feeds;  // a web page's feeds
    std::size_t usable = 0;       // the first feed a site can have; feeds.size() for none

    bool HasUsableFeed() const { return usable < feeds.size(); }
};

// Fetches the start of address (at most kMaxPageBytes, within limitMs) and,
// for a web page, the feeds its head names.
AddressLook LookAtAddress(const std::string& address, std::uint32_t limitMs);

}  // namespace newsmeter
