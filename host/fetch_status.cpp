/*
 * Turns the plug-in's fetch reports into FetchOutcome copies and renders failures as single-line
 * text. FetchStatus keeps the last outcome per normalized site name, so Record returns a failure
 * line only when a site's outcome changes. StateOf and StateName turn a site's failure and the
 * presence of text into a bar state.
 */
#include "fetch_status.h"

#include <cstddef>

#include "text/unicode.h"
#include "vardel/host_window.h"

namespace newsmeter {
namespace {

// The report's end, up to and including its last field.
constexpr std::size_t kReportFields = offsetof(vardel_fetch_report, reason) + sizeof(const char*);

std::string TextOrEmpty(const char* text) { return text ? text : ""; }

// The text on one line: line breaks, tabs and other control characters become
// blanks; ill-formed UTF-8 becomes U+FFFD.
std::string OnOneLine(std::string_view text) {
    // Repairing the UTF-8 comes first, so the bytes of multibyte characters (all 0x80 or above)
    // are never mistaken for control characters.
    std::string line = vardel::text::WellFormedUtf8(text);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return line;
}

// Only space and tab are trimmed, and an all-blank text becomes empty.
std::string_view TrimBlanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// The same outcome, however the report spelled the site's name.
bool SameOutcome(const FetchOutcome& a, const FetchOutcome& b) {
    // The site is left out: "Example " and "example" share a key, so a respelling alone counts as
    // no change.
    return a.outcome == b.outcome && a.httpStatus == b.httpStatus && a.address == b.address && a.reason == b.reason;
}

}  // namespace

bool FetchOutcome::Failed() const { return outcome != VARDEL_FETCH_PARSED; }

std::optional<FetchOutcome> ReadFetchReport(const vardel_fetch_report* report) {
    // The size is checked before any other field is read.
    if (!report || report->size < kReportFields) return std::nullopt;
    FetchOutcome fetch;
    fetch.outcome = report->outcome;
    fetch.httpStatus = report->http_status;
    fetch.site = TextOrEmpty(report->site);
    fetch.address = TextOrEmpty(report->address);
    fetch.reason = TextOrEmpty(report->reason);
    return fetch;
}

std::string FailureReason(const FetchOutcome& fetch) {
    // For example, status 404 with reason "Not Found" gives "HTTP 404 Not Found", and an unknown
    // outcome 7 with reason "x" gives "failed (outcome 7): x".
    switch (fetch.outcome) {
        case VARDEL_FETCH_PARSED: return "parsed";
        case VARDEL_FETCH_HTTP_STATUS: {
            std::string reason = "HTTP " + std::to_string(fetch.httpStatus);
            if (!fetch.reason.empty()) reason += " " + fetch.reason;
            return reason;
        }
        case VARDEL_FETCH_TRANSPORT_ERROR: return fetch.reason.empty() ? "no answer" : fetch.reason;
        case VARDEL_FETCH_NOT_WELL_FORMED:
            return fetch.reason.empty() ? "not well-formed" : "not well-formed: " + fetch.reason;
        default:
            return "failed (outcome " + std::to_string(fetch.outcome) + ")" +
                   (fetch.reason.empty() ? "" : ": " + fetch.reason);
    }
}

std::string FailureDescription(const FetchOutcome& fetch) {
    // Trimming comes after control characters have become blanks, so a trailing line break is
    // trimmed as well.
    return std::string(TrimBlanks(OnOneLine(fetch.site + ": " + fetch.address + ": " + FailureReason(fetch))));
}

std::string FailureLine(const FetchOutcome& fetch) { return "newsmeter: " + FailureDescription(fetch); }

std::string SiteKey(std::string_view site) {
    // For example, " Example.COM\t" gives "example.com"; letters outside ASCII keep their case.
    std::string key(TrimBlanks(site));
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::optional<std::string> FetchStatus::Record(const FetchOutcome& fetch) {
    // try_emplace inserts only for a new key, and first says so. The entry is overwritten either
    // way, so the stored site spelling follows the latest report.
    const auto [entry, first] = last_.try_emplace(SiteKey(fetch.site), fetch);
    const bool changed = first || !SameOutcome(entry->second, fetch);
    entry->second = fetch;
    // A success never returns a line, even after a failure. For example, 404, 404, success, 404
    // prints on the first and the last 404 only.
    if (fetch.Failed() && changed) return FailureLine(fetch);
    return std::nullopt;
}

const FetchOutcome* FetchStatus::Last(std::string_view site) const {
    const auto found = last_.find(SiteKey(site));
    return found == last_.end() ? nullptr : &found->second;
}

bool FetchStatus::LastFailed(std::string_view site) const {
    const FetchOutcome* last = Last(site);
    return last && last->Failed();
}

bool FetchStatus::AnyFailed() const {
    for (const auto& [key, last] : last_)
        if (last.Failed()) return true;
    return false;
}

MeterState StateOf(bool siteFailed, bool hasText) {
    if (!siteFailed) return MeterState::Ok;
    return hasText ? MeterState::Stale : MeterState::Error;
}

// Ok, like any value outside the enum, reaches the "ok" after the switch.
const char* StateName(MeterState state) {
    switch (state) {
        case MeterState::Stale: return "stale";
        case MeterState::Error: return "error";
        case MeterState::Ok: break;
    }
    return "ok";
}

}  // namespace newsmeter
