/*
 * Fetches the start of an address once and sorts what came back. Trouble ends the look, and a
 * UTF-16 answer is only flagged. Only other answers that IsWebPage accepts have their feeds read,
 * against the address their redirects reached.
 */
#include "host/meters/address_look.h"

#include <algorithm>

#include "host/files/site_list.h"
#include "host/meters/web_address.h"
#include "host/plugin/page_fetch.h"

namespace newsmeter {

AddressLook LookAtAddress(const std::string& address, std::uint32_t limitMs) {
    AddressLook look;
    PageStart page;
    look.trouble = FetchPageStart(address, kMaxPageBytes, limitMs, page);
    if (!look.trouble.empty()) return look;
    look.bytes = std::move(page.bytes);
    look.utf16 = IsUtf16(look.bytes);
    look.webPage = !look.utf16 && IsWebPage(look.bytes);
    if (!look.webPage) return look;
    // The page's relative links are relative to its own address, where the
    // redirects led.
    std::string pageAddress = address;
    // Each redirect is resolved against the address reached so far, so a relative Location chains
    // onto the one before. A redirect that does not resolve is passed over.
    for (const std::string& location : page.redirects)
        if (std::string next = ResolveAddress(pageAddress, EscapedAddress(location)); !next.empty())
            pageAddress = std::move(next);
    look.feeds = FeedsNamedBy(look.bytes, pageAddress);
    // This is the index of the first feed whose address the site list accepts: of three feeds with
    // only the third accepted, usable is 2.
    look.usable = static_cast<std::size_t>(
        std::find_if(look.feeds.begin(), look.feeds.end(),
                     [](const PageFeed& f) { return SiteList::WhyNotAnAddress(f.address).empty(); }) -
        look.feeds.begin());
    return look;
}

}  // namespace newsmeter
