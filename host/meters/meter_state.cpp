/*
 * Turns a site's last fetch into a meter's trouble, and a trouble into the state a bar shows.
 * FetchTrouble builds the reason line, StateOf chooses the state from that reason and the setup
 * flag, and StateName gives the state's output name.
 */
#include "host/meters/meter_state.h"

#include <ctime>

#include "host/state/fetch_status.h"

namespace newsmeter {
namespace {

std::tm LocalTime(std::int64_t when) {
    const auto t = static_cast<std::time_t>(when);
    // On Windows the converted time is copied out of localtime's result; if conversion fails, the
    // zeroed tm is used.
    std::tm local{};
#if defined(_WIN32)
    if (const std::tm* converted = std::localtime(&t)) local = *converted;
#else
    localtime_r(&t, &local);
#endif
    return local;
}

}  // namespace

std::string TimeOfDayOrDate(std::int64_t when, std::int64_t now) {
    const std::tm then = LocalTime(when);
    const std::tm today = LocalTime(now);
    // Same day means same local year and day of year, so 23:59 and 00:01 the next morning count as
    // different days and get the date.
    const bool sameDay = then.tm_year == today.tm_year && then.tm_yday == today.tm_yday;
    char text[32];
    std::strftime(text, sizeof text, sameDay ? "%H:%M" : "%Y-%m-%d %H:%M", &then);
    return text;
}

MeterTrouble FetchTrouble(const FetchOutcome* last, std::int64_t now) {
    MeterTrouble trouble;
    if (!last || !last->Failed()) return trouble;
    trouble.reason = "last fetch failed: " + FailureDescription(*last);
    if (last->since > 0) trouble.reason += " (since " + TimeOfDayOrDate(last->since, now) + ")";
    return trouble;
}

MeterState StateOf(const MeterTrouble& trouble, bool hasText) {
    if (!trouble.Any()) return MeterState::Ok;
    // Old text makes the trouble stale, except setup trouble, which is always an error.
    return hasText && !trouble.setup ? MeterState::Stale : MeterState::Error;
}

const char* StateName(MeterState state) {
    switch (state) {
        case MeterState::Stale: return "stale";
        case MeterState::Error: return "error";
        case MeterState::Ok: break;
    }
    return "ok";
}

}  // namespace newsmeter
