/*
 * Checks a round's candidate items against what has been seen, then records what was read. New
 * items are picked before the read items are noted, so recording an item this round cannot hide it
 * as new. Sites read for the first time join seen.sites last, and the record is then cut back to
 * kSeenItemsKept.
 */
#include "host/meters/new_items.h"

#include <algorithm>
#include <set>
#include <utility>

#include "host/state/fetch_status.h"

namespace newsmeter {
namespace {

// Keeps the kSeenItemsKept items seen last, the others go.
void KeepRecent(SeenItems& seen) {
    if (seen.items.size() <= kSeenItemsKept) return;
    std::vector<std::pair<std::int64_t, std::string>> byDay;
    for (const auto& [hash, day] : seen.items) byDay.emplace_back(day, hash);
    // Sorts newest day first, with ties broken by hash in descending order. Every entry past
    // kSeenItemsKept in that order is erased, so the oldest days go first.
    std::sort(byDay.begin(), byDay.end(), std::greater<>());
    for (std::size_t i = kSeenItemsKept; i < byDay.size(); ++i) seen.items.erase(byDay[i].second);
}

}  // namespace

std::vector<FeedItem> FindNewItems(SeenItems& seen, const std::vector<FeedItem>& read,
                                   const std::vector<FeedItem>& candidates, const std::vector<std::string>& sitesRead,
                                   std::int64_t today, bool& changed) {
    changed = false;
    std::set<std::string> readNow, firstTime;
    for (const std::string& site : sitesRead) {
        const std::string key = SiteKey(site);
        readNow.insert(key);
        // A site missing from seen.sites is new this round, so its candidates are skipped below.
        if (!seen.sites.count(key)) firstTime.insert(key);
    }
    std::vector<FeedItem> fresh;
    std::set<std::string> announced;
    for (const FeedItem& item : candidates) {
        const std::string key = SiteKey(item.site);
        if (item.identity.empty() || !readNow.count(key) || firstTime.count(key)) continue;
        const std::string hash = SeenItemHash(item.site, item.identity);
        // announced keeps a repeated item, such as one found again through a merged site, from
        // being returned twice.
        if (seen.items.count(hash) || !announced.insert(hash).second) continue;
        fresh.push_back(item);
    }
    for (const FeedItem& item : read) {
        if (item.identity.empty() || !readNow.count(SiteKey(item.site))) continue;
        // operator[] adds an unseen hash with day 0. changed is set only when the day moves, so
        // reading the same items again on the same day leaves seen unchanged.
        std::int64_t& day = seen.items[SeenItemHash(item.site, item.identity)];
        if (day != today) {
            day = today;
            changed = true;
        }
    }
    for (const std::string& key : firstTime) {
        seen.sites.insert(key);
        changed = true;
    }
    KeepRecent(seen);
    return fresh;
}

}  // namespace newsmeter
