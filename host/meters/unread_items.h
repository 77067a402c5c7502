// A meter's items against what the user has read (host/state/read_state.h):
// the filter of a meter that shows only unread items, its unread count, the
// marks a read or unread command makes.
#pragma once

#include <cstdint>
#include <vector>

#include "host/meters/feed_items.h"
#include "host/state/read_state.h"

namespace newsmeter {

// The items not marked read, in their order.
std::vector<FeedItem> UnreadItems(const std::vector<FeedItem>& items, const ReadItems& read);

// Marks the items read (on the day given) or unread; true when that changed
// the record.
bool MarkItems(ReadItems& read, const std::vector<FeedItem>& items, bool asRead, std::int64_t day);

// What the sites' feeds hold, from their items as read on the day given
// (KeepCurrent for each site with items: a site whose feed gave none, as when
// it could not be had, forgets nothing). True when that changed the record.
bool KeepCurrentItems(ReadItems& read, const std::vector<FeedItem>& items, std::int64_t day);

}  // namespace newsmeter
