#include "host/state/fetch_status.h"

#include <cstddef>

#include "platform/addresses.h"
#include "text/text.h"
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
    std::string line = vardel::text::WellFormedUtf8(text);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return line;
}

// The text with every run of digits as one "#": the transport's reasons hold
// counts that change from one attempt to the next ("Operation timed out after
// 30001 milliseconds with 0 bytes received") and the failure stays the same.
std::string WithoutNumbers(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (!digit) kept += text[i];
        else if (i == 0 || text[i - 1] < '0' || text[i - 1] > '9') kept += '#';
    }
    return kept;
}

}  // namespace

bool FetchOutcome::Failed() const { return outcome != VARDEL_FETCH_PARSED; }

bool FetchOutcome::SameAs(const FetchOutcome& other) const {
    if (address != other.address || Failed() != other.Failed()) return false;
    // A feed had is a feed had, whether the server sent it whole or said 304.
    if (!Failed()) return true;
    if (outcome != other.outcome || httpStatus != other.httpStatus) return false;
    if (outcome == VARDEL_FETCH_TRANSPORT_ERROR) return WithoutNumbers(reason) == WithoutNumbers(other.reason);
    return reason == other.reason;
}

std::optional<FetchOutcome> ReadFetchReport(const vardel_fetch_report* report) {
    if (!report || report->size < kReportFields) return std::nullopt;
    FetchOutcome fetch;
    fetch.outcome = report->outcome;
    fetch.httpStatus = report->http_status;
    fetch.site = TextOrEmpty(report->site);
    // A login in the address is never shown, nor kept in the record.
    fetch.address = vardel::platform::WithoutUserinfo(TextOrEmpty(report->address));
    fetch.reason = TextOrEmpty(report->reason);
    return fetch;
}

std::string FailureReason(const FetchOutcome& fetch) {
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
        case VARDEL_FETCH_NOT_A_FEED: return fetch.reason.empty() ? "not a feed" : "not a feed: " + fetch.reason;
        default:
            return "failed (outcome " + std::to_string(fetch.outcome) + ")" +
                   (fetch.reason.empty() ? "" : ": " + fetch.reason);
    }
}

std::string FailureDescription(const FetchOutcome& fetch) {
    return std::string(vardel::text::TrimBlanksAndTabs(OnOneLine(fetch.site + ": " + fetch.address + ": " + FailureReason(fetch))));
}

std::string FailureLine(const FetchOutcome& fetch) { return "newsmeter: " + FailureDescription(fetch); }

std::string SiteKey(std::string_view site) {
    std::string key(vardel::text::TrimBlanksAndTabs(site));
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

void FetchStatus::Record(const FetchOutcome& fetch) { last_[SiteKey(fetch.site)] = fetch; }

void FetchStatus::Adopt(const std::map<std::string, FetchOutcome>& outcomes) {
    for (const auto& [key, fetch] : outcomes) last_[key] = fetch;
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

std::vector<std::string> FetchStatus::UntoldFailures(const std::vector<std::string>& sites) {
    std::vector<std::string> lines;
    for (const std::string& site : sites) {
        const std::string key = SiteKey(site);
        const auto last = last_.find(key);
        if (last == last_.end() || !last->second.Failed()) {
            told_.erase(key);  // a failure after this one is news again
            continue;
        }
        const auto told = told_.find(key);
        if (told != told_.end() && told->second.SameAs(last->second)) continue;
        told_[key] = last->second;
        lines.push_back(FailureLine(last->second));
    }
    return lines;
}

}  // namespace newsmeter
