#include "host/meters/live_meter.h"

#include "host/state/fetch_record.h"
#include "host/state/fetch_status.h"

namespace newsmeter {

std::optional<std::vector<MeterItem>> ItemsOf(const Meter& meter, std::int64_t nowSeconds, const TextCodec& codec) {
    if (meter.selects) {
        if (!meter.selectionUsable || !meter.keys) return std::vector<MeterItem>{};
        return MeterItemsOf(meter.feedItems, meter.selection, *meter.keys, nowSeconds, codec);
    }
    if (meter.listsItems) return MeterItemsOf(meter.feedItems);
    return std::nullopt;
}

std::string ShownTextOf(const Meter& meter, const std::optional<std::vector<MeterItem>>& items) {
    if (!meter.selects) return meter.text;
    if (!items || !meter.keys) return {};
    return TextOfItems(*items, *meter.keys);
}

MeterTrouble TroubleOf(const Meter& meter, const FetchStatus& fetches) {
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
