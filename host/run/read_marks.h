// Marking a meter's items read or unread (host/state/read_state.h): for open,
// for the read and unread commands, and for a bar's click in a run that shows
// the meter.
#pragma once

#include <cstddef>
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

// A meter's items from the plug-in's records, as a run reads and shows them.
struct MeterFeedItems {
    // Every item of its sites, as read.
    std::vector<FeedItem> read;
    // Every item the meter selects (its filters, maximum age and merged sites),
    // before its line range; read or not. All of read for a meter without a
    // selection of its own.
    std::vector<FeedItem> selected;
    // Those it shows (with its line range; the unread ones only for a meter of
    // unread items), each with something to show.
    std::vector<MeterItem> shown;
    // The items in the plug-in's line range of a meter without a selection of
    // its own, also those that show nothing (they count as lines).
    std::vector<FeedItem> lines;
    bool selects = false;  // the meter has a selection of its own
    // The meter is set up wrong (its selection cannot be made).
    bool setUpWrong = false;

    // How many items the meter shows by number (--item N), and the Nth of
    // them, from 1 to NumberedCount().
    std::size_t NumberedCount() const { return selects ? shown.size() : lines.size(); }
    const FeedItem& Numbered(std::size_t n) const { return selects ? *shown[n - 1].feed : lines[n - 1]; }
};

// Reads the meter's items (a section of the session's host profile): its own
// instance and one per merged site asked once, which fetch their sites when
// due as a run's do, and their records taken, with the meter's selection (none
// when it has none) and, for a meter of unread items, what the user read. ""
// when read, else why not (the meter is set up wrong, the merged sites'
// profile cannot be written).
std::string ReadMeterFeedItems(PluginLibrary& plugin, HostWindow& window, const ProfileIndex& profile,
                               const Session& session, const std::string& meter, MeterFeedItems& items);

// Marks the items read (asRead) or unread in the user's record of the host
// folder, and tells it what the sites' feeds hold now (their items as read,
// KeepCurrentItems). "" when kept, else why not.
std::string MarkItemsRead(const std::string& hostFolder, const std::vector<FeedItem>& items, bool asRead,
                          const std::vector<FeedItem>& feedsNow, std::int64_t nowSeconds);

// A bar's click on a meter that a run shows: marks the item on screen read (the
// one whose turn it is with --rotate, from the meter's anchor; the first
// without), as the run's last round showed the meter. "" when marked, else why
// not ("meter News lists no items in this run": the run took no records of its
// items; use the read command then). A round afterwards shows the meter without
// it when it shows unread items only.
std::string MarkShownItemRead(LiveMeter& meter, const ShowOptions& options, const ItemAnchor& anchor,
                              std::int64_t nowMs, const std::string& hostFolder);

}  // namespace newsmeter
