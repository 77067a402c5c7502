#include "host/meters/live_meter.h"

#include "host/state/fetch_record.h"
#include "host/state/fetch_status.h"

namespace newsmeter {

MeterTrouble TroubleOf(const Meter& meter, const FetchStatus& fetches) {
    if (!meter.setupError.empty()) return MeterTrouble{true, "set up wrong: " + meter.setupError};
    MeterTrouble trouble = FetchTrouble(fetches.Last(meter.site), SecondsNow());
    if (!meter.updating.empty())
        trouble.reason = trouble.reason.empty() ? meter.updating : meter.updating + "; " + trouble.reason;
    return trouble;
}

}  // namespace newsmeter
