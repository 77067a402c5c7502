// What newsmeter knows of each site's fetches: the plug-in reports every attempt
// to get a site's feed (message VARDEL_MSG_FETCH_REPORT); newsmeter keeps the
// last outcome per site, prints a failure once per change of outcome, and marks
// the meters of a site whose last fetch failed as stale.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct vardel_fetch_report;

namespace newsmeter {

// One fetch, as the plug-in reported it (texts in UTF-8).
struct FetchOutcome {
    std::int32_t outcome = 0;  // an enum vardel_fetch_outcome
    std::int32_t httpStatus = 0;
    std::string site;
    std::string address;
    std::string reason;

    bool Failed() const;
};

// The report's fields as far as the sender's size reaches; nullopt for a null
// report or one too short to hold them all. Null texts read as empty.
std::optional<FetchOutcome> ReadFetchReport(const vardel_fetch_report* report);

// Why a failed fetch failed, for a person: "HTTP 404 Not Found", the
// transport's error text, "not well-formed: <parser's reason>".
std::string FailureReason(const FetchOutcome& fetch);

// "<site>: <address>: <reason>", on one line whatever the texts hold.
std::string FailureDescription(const FetchOutcome& fetch);
// The line newsmeter prints on standard error for a failed fetch (without the
// line break): "newsmeter: " and the FailureDescription.
std::string FailureLine(const FetchOutcome& fetch);

// Site names as the plug-in compares them: blanks around them do not count,
// ASCII letters in either case are the same.
std::string SiteKey(std::string_view site);

// The last outcome of every site that reported one.
class FetchStatus {
public:
    // Keeps the fetch as its site's last outcome; returns the failure line to
    // print when the fetch failed and its site's last outcome was another one
    // (or none), nothing otherwise.
    std::optional<std::string> Record(const FetchOutcome& fetch);

    // The site's last outcome; null when it never reported.
    const FetchOutcome* Last(std::string_view site) const;
    // True when the site's last fetch failed.
    bool LastFailed(std::string_view site) const;
    // True when any site's last fetch failed.
    bool AnyFailed() const;

private:
    std::map<std::string, FetchOutcome> last_;  // by SiteKey
};

// What a bar shows about a meter: ok; stale (its site's last fetch failed, an
// older text is still shown); error (failed, and nothing to show).
enum class MeterState { Ok, Stale, Error };

MeterState StateOf(bool siteFailed, bool hasText);
// "ok", "stale", "error": the class of a waybar module.
const char* StateName(MeterState state);

}  // namespace newsmeter
