#include "platform/linux/http_freshness.h"

#include <algorithm>

#include "platform/linux/http_cache.h"
#include "text/text.h"

namespace vardel::platform::linux_layer {
namespace {

// Folds only ASCII A–Z to lower case, which is enough for directive names.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Seconds written as decimal digits; larger numbers than any lifetime read as
// kMaxFreshSeconds' worth and more, never wrap. Nothing for anything else.
std::optional<std::int64_t> DeltaSeconds(std::string_view text) {
    // Drops one pair of surrounding quotes, so that max-age="600" reads as 600.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Clamping at 2^40 at every step keeps value * 10 well inside int64. A 30-digit number
        // therefore ends as 2^40 instead of wrapping to a small or negative lifetime.
        value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 40);
    }
    return value;
}

// The argument of the first occurrence of the directive; nothing when absent,
// "" when it has none.
std::optional<std::string_view> Directive(std::string_view cacheControl, std::string_view name) {
    // Walks the comma-separated items one at a time. Only the part before '=' is compared with the
    // name, so "Max-Age = 60" matches "max-age" with the argument "60".
    while (!cacheControl.empty()) {
        const std::size_t comma = cacheControl.find(',');
        const std::string_view item = text::TrimBlanksAndTabs(cacheControl.substr(0, comma));
        const std::size_t equals = item.find('=');
        if (SameIgnoringCase(text::TrimBlanksAndTabs(item.substr(0, equals)), name))
            return equals == std::string_view::npos ? std::string_view() : text::TrimBlanksAndTabs(item.substr(equals + 1));
        if (comma == std::string_view::npos) break;
        cacheControl.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

}  // namespace

bool HasDirective(std::string_view cacheControl, std::string_view directive) {
    return Directive(cacheControl, directive).has_value();
}

Freshness FreshnessOf(const FreshnessHead& head, std::int64_t now) {
    Freshness freshness;
    const bool noCache = HasDirective(head.cacheControl, "no-cache") ||
                         (head.cacheControl.empty() && HasDirective(head.pragma, "no-cache"));
    freshness.revalidate = noCache || HasDirective(head.cacheControl, "must-revalidate");
    // An early return leaves freshUntil at 0, so a no-cache or no-store answer is stale at once
    // and is revalidated at every use.
    if (noCache || HasDirective(head.cacheControl, "no-store")) return freshness;

    const std::optional<std::int64_t> date = head.date.empty() ? std::nullopt : ParseHttpDate(text::TrimBlanksAndTabs(head.date));
    // A missing or unreadable Date counts as received now. Expires minus Date then becomes Expires
    // minus now.
    const std::int64_t dated = date.value_or(now);
    std::int64_t lifetime = 0;
    if (const std::optional<std::string_view> maxAge = Directive(head.cacheControl, "max-age")) {
        // A max-age that is no number makes the answer stale.
        lifetime = std::min(DeltaSeconds(*maxAge).value_or(0), kMaxFreshSeconds);
    } else if (!text::TrimBlanksAndTabs(head.expires).empty()) {
        // An Expires that is no date ("0", "-1") means already expired.
        const std::optional<std::int64_t> expires = ParseHttpDate(text::TrimBlanksAndTabs(head.expires));
        lifetime = expires ? std::clamp(*expires - dated, std::int64_t{0}, kMaxFreshSeconds) : 0;
    } else if (!head.lastModified.empty()) {
        const std::optional<std::int64_t> modified = ParseHttpDate(text::TrimBlanksAndTabs(head.lastModified));
        // Example: Date 3600 s after Last-Modified gives 360, which is capped to
        // kMaxHeuristicSeconds (300). A Last-Modified at or after Date gives no lifetime.
        if (modified && *modified < dated) lifetime = std::min((dated - *modified) / 10, kMaxHeuristicSeconds);
    }
    // The answer is this old already: in caches on its way, or since its Date.
    const std::int64_t apparentAge = date ? std::max<std::int64_t>(0, now - *date) : 0;
    // The larger of the two ages wins. Example: max-age=600, Age 100 and a Date 30 s ago give age
    // 100, so freshUntil = now + 500.
    const std::int64_t age = std::max(apparentAge, DeltaSeconds(text::TrimBlanksAndTabs(head.age)).value_or(0));
    if (lifetime > age) freshness.freshUntil = now + (lifetime - age);
    return freshness;
}

Freshness FreshnessOfConfirmed(const FreshnessHead& confirmation, const FreshnessHead& stored, std::int64_t now) {
    const auto either = [](std::string_view own, std::string_view kept) { return own.empty() ? kept : own; };
    // Date and Age come only from the 304, because they describe this answer and not the stored
    // one.
    return FreshnessOf({either(confirmation.cacheControl, stored.cacheControl), either(confirmation.pragma, stored.pragma),
                        either(confirmation.expires, stored.expires), confirmation.date, confirmation.age,
                        either(confirmation.lastModified, stored.lastModified)},
                       now);
}

std::int64_t BackOffSeconds(int step) {
    std::int64_t seconds = kFirstBackOffSeconds;
    // The loop stops once the maximum is reached, so a huge step cannot overflow. Example: step 0
    // gives 60, step 2 gives 240, and step 6 reaches 3840, which is then cut to 3600.
    for (int i = 0; i < step && seconds < kMaxBackOffSeconds; ++i) seconds *= 2;
    return std::min(seconds, kMaxBackOffSeconds);
}

}  // namespace vardel::platform::linux_layer
