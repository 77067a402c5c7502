// How long a stored answer may serve without asking the server again, and how
// long to leave a server alone that asked to be left alone: the arithmetic of
// the Linux layer's HTTP cache (platform/linux/http_cache.h), kept apart from the
// transfers so that it can be checked case by case.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vardel::platform::linux_layer {

// An explicit lifetime (max-age, Expires) longer than this serves no longer: a
// feed that says "a year" by mistake must not stand still for a year.
inline constexpr std::int64_t kMaxFreshSeconds = 24 * 60 * 60;
// A lifetime guessed from Last-Modified (a tenth of the document's age) serves at
// most this long: the guess is the cache's, not the publisher's.
inline constexpr std::int64_t kMaxHeuristicSeconds = 5 * 60;
// A 429 or 503 that names no time to wait holds off for one minute, doubled at
// each such answer in a row, up to an hour.
inline constexpr std::int64_t kFirstBackOffSeconds = 60;
inline constexpr std::int64_t kMaxBackOffSeconds = 60 * 60;

// The head fields of a response that decide its freshness ("" when absent).
struct FreshnessHead {
    std::string_view cacheControl;  // all Cache-Control lines, joined by ", "
    std::string_view pragma;
    std::string_view expires;
    std::string_view date;
    std::string_view age;
    std::string_view lastModified;
};

struct Freshness {
    // The stored answer serves without a request before this (seconds since
    // 1970); 0: it is to be revalidated at the next use.
    std::int64_t freshUntil = 0;
    // no-cache or must-revalidate: a stale copy never serves unless the server
    // confirmed it, not even while the server asks to wait.
    bool revalidate = false;
};

// The freshness of a 200 (or of the 304 that confirmed a stored 200) received at
// `now`: the lifetime is max-age, else Expires minus Date, else (only when the
// response has neither, nor no-cache) a tenth of the time since Last-Modified,
// capped; less the answer's age (Age, or the time since its Date).
Freshness FreshnessOf(const FreshnessHead& head, std::int64_t now);

// The freshness of a stored 200 that a 304 received at `now` confirmed. The
// stored answer's Cache-Control, Pragma and Expires still hold where the 304
// does not repeat them (a 304 updates the stored head field by field), so a
// no-cache or max-age=0 answer stays one to revalidate at every use even when
// its 304s say nothing of it; Date and Age are the 304's, Last-Modified the
// 304's, else the stored one.
Freshness FreshnessOfConfirmed(const FreshnessHead& confirmation, const FreshnessHead& stored, std::int64_t now);

// Whether a Cache-Control value holds the directive (case-insensitive, with or
// without an argument).
bool HasDirective(std::string_view cacheControl, std::string_view directive);

// The hold-off after the step-th answer in a row (from 0) that asked to wait
// without saying how long: one minute, doubling, at most an hour.
std::int64_t BackOffSeconds(int step);

}  // namespace vardel::platform::linux_layer
