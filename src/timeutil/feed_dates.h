// The dates of a feed's items, in every form feeds write them: RSS 2.0's
// pubDate (RFC 822 and its successors: "Tue, 03 Jun 2025 09:41:00 +0200", a
// zone name such as GMT or EST, a two-digit year), and the dc:date of RSS 1.0
// and Atom's updated and published (RFC 3339 and the W3C profile of ISO 8601:
// "2025-06-03T09:41:00Z", "2025-06-03T09:41:00.25+02:00", "2025-06-03").
// And the durations a meter's maximum age is given in ("90m", "24h", "7d").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardel::timeutil {

// Seconds since 1970 (UTC) of a date in one of the forms above, blanks around
// it allowed; nothing for a text that is none of them or names no real time
// (30 February, 25:00). A zone name that is not known counts as UTC, as RFC
// 2822 asks; a date without a time is midnight UTC, a time without a zone UTC.
std::optional<std::int64_t> FeedDateSeconds(std::string_view text);

// Seconds of a duration: one or more numbers, each followed by its unit, s
// (seconds), m (minutes), h (hours), d (days) or w (weeks): "90m", "1d12h".
// Nothing for anything else, for 0 and for more than a hundred years.
std::optional<std::int64_t> DurationSeconds(std::string_view text);

// A duration in the largest unit that tells it exactly: "90m", "36h", "7d".
std::string DurationText(std::int64_t seconds);

}  // namespace vardel::timeutil
