#include "host/meters/live_meter.h"

#include "host/state/fetch_record.h"
#include "host/state/fetch_status.h"

namespace newsmeter {

std::optional<std::vector<MeterItem>> ItemsOf(const Meter& meter, std::int64_t nowSeconds, const TextCodec& codec) {
    if (meter.selects) {
        if (!meter.selectionUsable || !meter.keys) return std::vector<MeterItem>{};
        return MeterItemsOf(meter.feedItems, meter.selection, *meter.keys, nowSeconds, codec);
    }
    if (meter.itemsInstance) return MeterItemsOf(meter.itemsText);
    return std::nullopt;
}

std::string ShownTextOf(const Meter& meter, const std::optional<std::vector<MeterItem>>& items) {
    if (!meter.selects) return meter.text;
    if (!items || !meter.keys) return {};
    return TextOfItems(*items, *meter.keys);
}

MeterTrouble TroubleOf(const Meter& meter, const FetchStatus& fetches) {
    if (!meter.setupError.empty()) return MeterTrouble{true, "set up wrong: " + meter.setupError};
    const std::int64_t now = SecondsNow();
    for (const std::string& site : meter.sites) {
        const MeterTrouble trouble = FetchTrouble(fetches.Last(site), now);
        if (trouble.Any()) return trouble;
    }
    return FetchTrouble(fetches.Last(meter.site), now);
}

}  // namespace newsmeter
