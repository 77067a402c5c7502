// What a bar shows about a meter besides its text: whether something is wrong
// with it, and why. The trouble may come from its site's last fetch (the feed
// could not be had) or from the meter's own set-up; the bar writers take either
// the same way.
#pragma once

#include <cstdint>
#include <string>

namespace newsmeter {

struct FetchOutcome;

// ok; stale (something is wrong, an older text is still shown); error (wrong,
// and nothing to show).
enum class MeterState { Ok, Stale, Error };

struct MeterTrouble {
    // The meter cannot show anything as it is set up: an error, text or not.
    bool setup = false;
    // Why, on one line ("last fetch failed: SITE: ADDRESS: REASON (since 10:02)");
    // empty when nothing is wrong.
    std::string reason;

    bool Any() const { return !reason.empty(); }
};

// The trouble of a meter whose site's last fetch is the given one (none when it
// succeeded or never reported). now and the fetch's since are seconds since
// 1970; the time is told in local time, as the clock of today or with its date.
MeterTrouble FetchTrouble(const FetchOutcome* last, std::int64_t now);

MeterState StateOf(const MeterTrouble& trouble, bool hasText);

// "ok", "stale", "error": the class of a waybar module.
const char* StateName(MeterState state);

// "10:02" for a time of the day now is in, else "2026-06-01 10:02" (local time).
std::string TimeOfDayOrDate(std::int64_t when, std::int64_t now);

}  // namespace newsmeter
