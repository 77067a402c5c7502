// Marking a meter's items read or unread (host/state/read_state.h): for open,
// for the read and unread commands, and for a bar's click in a run that shows
// the meter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/bars/show_options.h"
#include "host/files/host_profile.h"
#include "host/meters/feed_items.h"
#include "host/meters/live_meter.h"
#include "host/meters/meter_items.h"
#include "host/plugin/plugin_host.h"
#include "host/plugin/session.h"
#include "host/state/shown_record.h"

namespace newsmeter {

// A meter's items read with their fields, as a run reads and shows them.
struct MeterFeedItems {
    // Every item the meter selects, before its line range; read or not.
    std::vector<FeedItem> selected;
    // Those it shows (with its line range; the unread ones only for a meter of
    // unread items).
    std::vector<MeterItem> shown;
    // Every item of its sites, as read.
    std::vector<FeedItem> read;
    // The meter is set up wrong (its selection cannot be made).
    bool setUpWrong = false;
};

// Reads the meter's items (a section of the session's host profile) through
// newsmeter's own reader: its own instance first, which fetches the site when
// it is due as a run's does, then the reader, with the meter's selection (none
// when it has none) and, for a meter of unread items, what the user read. ""
// when read, else why not (the meter is set up wrong, the reader's profiles
// cannot be written).
std::string ReadMeterFeedItems(PluginLibrary& plugin, const HostWindow& window, const ProfileIndex& profile,
                               const Session& session, const std::string& meter, MeterFeedItems& items);

// Marks the items read (asRead) or unread in the user's record of the host
// folder, and tells it what the sites' feeds hold now (their items as read,
// KeepCurrentItems). "" when kept, else why not.
std::string MarkItemsRead(const std::string& hostFolder, const std::vector<FeedItem>& items, bool asRead,
                          const std::vector<FeedItem>& feedsNow, std::int64_t nowSeconds);

// A bar's click on a meter that a run shows: marks the item on screen read (the
// one whose turn it is with --rotate, from the meter's anchor; the first
// without), as the run's last round showed the meter. "" when marked, else why
// not ("meter News shows no item of its own reading": a meter whose items the
// plug-in picks has no fields to mark it by; use the read command then). A
// round afterwards shows the meter without it when it shows unread items only.
std::string MarkShownItemRead(Meter& meter, const ShowOptions& options, const ItemAnchor& anchor,
                              std::int64_t nowMs, const std::string& hostFolder);

}  // namespace newsmeter
