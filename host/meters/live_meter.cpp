/*
 * Derives what a live meter shows from its last reading: its items, unread count and text when
 * newsmeter selects the items, and the trouble to report. A selecting meter builds its text from
 * ItemsOf's result, while any other meter keeps the plug-in's text.
 */
#include "host/meters/live_meter.h"

#include "host/meters/unread_items.h"
#include "host/state/fetch_record.h"
#include "host/state/fetch_status.h"

namespace newsmeter {

std::optional<std::vector<MeterItem>> ItemsOf(const LiveMeter& meter, std::int64_t nowSeconds, const TextCodec& codec) {
    if (meter.selects) {
        // Missing keys or an unusable selection give an empty list rather than nullopt, so the
        // meter shows nothing.
        if (!meter.selectionUsable || !meter.keys) return std::vector<MeterItem>{};
        return MeterItemsOf(meter.feedItems, meter.selection, *meter.keys, nowSeconds, codec);
    }
    if (meter.listsItems) return MeterItemsOf(meter.feedItems);
    return std::nullopt;
}

std::optional<std::size_t> UnreadCountOf(const LiveMeter& meter, std::int64_t nowSeconds, const TextCodec& codec) {
    if (!meter.selects || !meter.selection.unreadOnly) return std::nullopt;
    // No count is given before the first reading, so an empty feedItems is not taken as zero
    // unread.
    if (!meter.selectionUsable || !meter.feedItemsRead) return std::nullopt;
    return SelectedItems(meter.feedItems, meter.selection, nowSeconds, codec).size();
}

bool AllItemsRead(const LiveMeter& meter, std::int64_t nowSeconds, const TextCodec& codec) {
    // An absent count compares unequal to zero, so a meter without an unread count never counts as
    // all read.
    if (UnreadCountOf(meter, nowSeconds, codec) != std::size_t{0}) return false;
    MeterSelection all = meter.selection;
    all.unreadOnly = false;
    // True only when some item would show with read ones included, so an empty feed gives false.
    return !SelectedItems(meter.feedItems, all, nowSeconds, codec).empty();
}

void TakeReadState(LiveMeter& meter, ReadRecord& record, std::int64_t nowSeconds) {
    if (!meter.selection.unreadOnly) return;
    ReadItems read = record.Read();
    const std::int64_t day = DayOf(nowSeconds);
    // The record is written only after a fresh reading whose pruning changed the copy; the same
    // pruning is then redone on the record's own items.
    if (meter.feedItemsFresh && KeepCurrentItems(read, meter.feedItems, day))
        record.Update([&](ReadItems& kept) { return KeepCurrentItems(kept, meter.feedItems, day); });
    meter.selection.readItems = std::make_shared<const ReadItems>(std::move(read));
}

std::string ShownTextOf(const LiveMeter& meter, const std::optional<std::vector<MeterItem>>& items) {
    if (!meter.selects) return meter.text;
    if (!items || !meter.keys) return {};
    return TextOfItems(*items, *meter.keys);
}

MeterTrouble TroubleOf(const LiveMeter& meter, const FetchStatus& fetches) {
    if (!meter.gone.empty()) return MeterTrouble{true, meter.gone};
    if (!meter.setupError.empty()) return MeterTrouble{true, "set up wrong: " + meter.setupError};
    const std::int64_t now = SecondsNow();
    MeterTrouble trouble = FetchTrouble(fetches.Last(meter.site), now);
    // A merged site that failed, when the meter's own did not.
    for (std::size_t i = 0; i < meter.sites.size() && !trouble.Any(); ++i)
        trouble = FetchTrouble(fetches.Last(meter.sites[i]), now);
    if (!meter.updating.empty())
        trouble.reason = trouble.reason.empty() ? meter.updating : meter.updating + "; " + trouble.reason;
    return trouble;
}

}  // namespace newsmeter
