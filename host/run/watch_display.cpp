#include "host/run/watch_display.h"

#include <cmath>
#include <cstdio>

#include "host/bars/round_output.h"
#include "host/meters/meter_items.h"
#include "host/meters/meter_state.h"
#include "host/meters/meter_text.h"
#include "host/run/show_run.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace newsmeter {

std::string UpdatingReason(std::int64_t sinceSeconds, std::int64_t nowSeconds) {
    return "updating since " + TimeOfDayOrDate(sinceSeconds, nowSeconds);
}

std::int64_t MillisecondsToNextTurn(const std::vector<Meter>& meters, const ShowOptions& options,
                                    std::int64_t nowMs) {
    if (options.rotateSeconds <= 0) return -1;
    for (const Meter& meter : meters) {
        if (!meter.itemsInstance) continue;
        std::size_t items = 0;
        for (const std::string& item : SplitItems(meter.itemsText)) items += HasText(item) ? 1 : 0;
        if (items > 1)
            return static_cast<std::int64_t>(std::ceil(SecondsToNextItem(options.rotateSeconds, nowMs) * 1000));
    }
    return -1;
}

WatchDisplay::WatchDisplay(const ShowOptions& options) : options_(options), terminal_(isatty(fileno(stdout))) {}

bool WatchDisplay::Show(const std::vector<Meter>& meters, FetchStatus& fetches, std::int64_t nowMs) {
    const std::string now = RoundOutput(meters, fetches, options_, nowMs);
    if (now != shown_ || !shownAny_) {
        const bool clear = terminal_ && options_.format == Format::Plain;
        if (!Print((clear ? "\033[H\033[2J" : "") + now)) return false;
        shown_ = now;
        shownAny_ = true;
    }
    TellFailures(meters, fetches, options_);
    return true;
}

}  // namespace newsmeter
