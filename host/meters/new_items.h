// Which of a meter's items are new, for --notify and --on-new.
//
// An item is known by its site and identity (its guid or Atom id, else its
// link, else its title), so an item whose title or date changed is not new.
// What newsmeter has seen (state/seen_items.h) holds every item it read of the
// meter's sites, also those its filters leave out, so a changed filter
// announces nothing; an item that left the feed is kept for a while. A site
// read for the first time (the meter seen for the first time, a site merged
// into it since) gives no new items: what is there already is not news.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/meters/feed_items.h"
#include "host/state/seen_items.h"

namespace newsmeter {

// More new items of one meter in one round than this are announced as one.
inline constexpr std::size_t kBurstAbove = 5;

// The items of candidates (those the meter would show, in its order) that are
// new, by what seen holds; every item read of the sites read (plug-in code
// page; a site whose items count this round: it has items or its last fetch
// succeeded) is noted as seen today (days since 1970). True in changed when
// seen changed.
std::vector<FeedItem> FindNewItems(SeenItems& seen, const std::vector<FeedItem>& read,
                                   const std::vector<FeedItem>& candidates, const std::vector<std::string>& sitesRead,
                                   std::int64_t today, bool& changed);

}  // namespace newsmeter
