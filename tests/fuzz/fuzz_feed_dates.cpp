// Fuzzes the readers of feed dates and maximum ages: no crash, no read out of
// bounds; a date read from any form is the same second when written back in
// RFC 3339, and a duration written as newsmeter writes it reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/meters/feed_dates.h"

namespace {

// "YYYY-MM-DDTHH:MM:SSZ" of seconds since 1970, for years 1 to 9999 (the
// proleptic Gregorian calendar, as days are counted in civil_from_days).
std::optional<std::string> Rfc3339(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const std::int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<std::int64_t> seconds = newsmeter::FeedDateSeconds(text)) {
        if (const std::optional<std::string> written = Rfc3339(*seconds))
            FUZZ_REQUIRE(newsmeter::FeedDateSeconds(*written) == seconds);
    }
    if (const std::optional<std::int64_t> duration = newsmeter::DurationSeconds(text)) {
        FUZZ_REQUIRE(*duration > 0);
        FUZZ_REQUIRE(newsmeter::DurationSeconds(newsmeter::DurationText(*duration)) == duration);
    }
    return 0;
}
