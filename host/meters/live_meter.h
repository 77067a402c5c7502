// A meter of a run: the plug-in's instances that show it, and what they
// returned last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/meters/meter_items.h"
#include "host/meters/meter_keys.h"
#include "host/meters/meter_selection.h"
#include "host/meters/meter_state.h"

namespace newsmeter {

class FetchStatus;
class ReadRecord;
class TextCodec;

struct LiveMeter {
    std::string name;
    std::string site;  // its profile's SiteName, in UTF-8
    // Every site whose fetches count for the meter, in UTF-8: its own, then the
    // sites merged into it.
    std::vector<std::string> sites;
    std::int32_t instance = 0;
    std::string text;  // as GetNews returned it last
    std::string setupError;  // why it is set up wrong, or empty
    // Why the meter is no more (its section went from the profile under a
    // watching run, which cannot start anew without it); empty otherwise.
    std::string gone;
    // One instance per site merged into the meter, in the order of its sites.
    std::vector<std::int32_t> mergedInstances;
    // While its site is being fetched for longer than a moment: why what it
    // shows is not fresh ("updating since 10:02"); empty otherwise.
    std::string updating;

    // The meter's items are reported by the plug-in (meter_items.h): for a
    // selection of its own, the announcement of new items or the output's
    // items one by one.
    bool readsItems = false;
    // Its items one by one are the output's, out of the plug-in's own line range
    // (a meter that does not select its own, with an output that needs them).
    bool listsItems = false;
    std::vector<FeedItem> feedItems;  // as read last
    bool feedItemsRead = false;       // read at least once
    bool feedItemsFresh = false;      // read in the last round
    bool announced = false;           // its new items are announced: all its items are read
    // newsmeter picks the meter's items itself (meter_selection.h); when the
    // selection cannot be made (selectionUsable false), the meter shows nothing.
    bool selects = false;
    bool selectionUsable = true;
    MeterSelection selection;
    std::shared_ptr<const MeterKeys> keys;
};

// The meter's items as it shows them, when they are known: the selected ones
// of a meter that selects, else those in its line range.
std::optional<std::vector<MeterItem>> ItemsOf(const LiveMeter& meter, std::int64_t nowSeconds, const TextCodec& codec);

// The meter's unread count, when it shows only unread items: those of its
// sites' items that it selects and are not marked read, before its line range.
std::optional<std::size_t> UnreadCountOf(const LiveMeter& meter, std::int64_t nowSeconds, const TextCodec& codec);
// Whether the meter shows only unread items, has items, and every one of them
// is marked read: it then shows kNoUnreadNews, which is no failure.
bool AllItemsRead(const LiveMeter& meter, std::int64_t nowSeconds, const TextCodec& codec);
inline constexpr const char* kNoUnreadNews = "no unread news";

// For a meter that shows only unread items: takes what the record of read items
// holds now, and after a fresh reading of its items tells the record what its
// sites' feeds hold (KeepCurrentItems; written only when that changes it, about
// once a day).
void TakeReadState(LiveMeter& meter, ReadRecord& record, std::int64_t nowSeconds);

// The meter's text as it shows it: made of its items when newsmeter picks them,
// else the plug-in's.
std::string ShownTextOf(const LiveMeter& meter, const std::optional<std::vector<MeterItem>>& items);

// What is wrong with the meter: its set-up first (it cannot show anything as it
// is), else the last fetch of one of its sites, after a fetch that is taking
// long.
MeterTrouble TroubleOf(const LiveMeter& meter, const FetchStatus& fetches);

}  // namespace newsmeter
