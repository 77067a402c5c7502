#include "host/meters/unread_items.h"

#include <map>
#include <string>

#include "host/state/fetch_status.h"

namespace newsmeter {

std::vector<FeedItem> UnreadItems(const std::vector<FeedItem>& items, const ReadItems& read) {
    std::vector<FeedItem> unread;
    for (const FeedItem& item : items)
        if (!IsRead(read, item.site, item.identity)) unread.push_back(item);
    return unread;
}

bool MarkItems(ReadItems& read, const std::vector<FeedItem>& items, bool asRead, std::int64_t day) {
    bool changed = false;
    for (const FeedItem& item : items)
        changed = (asRead ? MarkRead(read, item.site, item.identity, day) : MarkUnread(read, item.site, item.identity)) ||
                  changed;
    return changed;
}

bool KeepCurrentItems(ReadItems& read, const std::vector<FeedItem>& items, std::int64_t day) {
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> bySite;  // by SiteKey
    for (const FeedItem& item : items) {
        auto& [site, identities] = bySite[SiteKey(item.site)];
        site = item.site;
        identities.push_back(item.identity);
    }
    bool changed = false;
    for (const auto& [key, site] : bySite) changed = KeepCurrent(read, site.first, site.second, day) || changed;
    return changed;
}

}  // namespace newsmeter
