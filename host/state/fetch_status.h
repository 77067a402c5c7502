// What newsmeter knows of each site's fetches: the plug-in reports every attempt
// to get a site's feed (message VARDEL_MSG_FETCH_REPORT); newsmeter keeps the
// last outcome per site (also on disk, see fetch_record.h, so that runs that make
// no attempt know it too), prints a failure once per change of outcome, and marks
// the meters of a site whose last fetch failed as stale.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct vardel_fetch_report;

namespace newsmeter {

// One fetch, as the plug-in reported it (texts in UTF-8).
struct FetchOutcome {
    std::int32_t outcome = 0;  // an enum vardel_fetch_outcome
    std::int32_t httpStatus = 0;
    std::string site;
    std::string address;
    std::string reason;
    // Seconds since 1970 of the first attempt in a row that came to this outcome;
    // 0 when not known.
    std::int64_t since = 0;

    bool Failed() const;
    // The same outcome of an attempt from the same address: both had the feed
    // (whatever the HTTP status: 200 or 304), or both failed the same way (kind,
    // status and reason). The site's name may be spelled otherwise, and the
    // time differ.
    // The same address, and both had or both failed the same way (the numbers
    // in a transport's reason, such as the milliseconds a time-out took, do
    // not count).
    bool SameAs(const FetchOutcome& other) const;
};

// The report's fields as far as the sender's size reaches; nullopt for a null
// report or one too short to hold them all. Null texts read as empty.
std::optional<FetchOutcome> ReadFetchReport(const vardel_fetch_report* report);

// Why a failed fetch failed, for a person: "HTTP 404 Not Found", the
// transport's error text, "not well-formed: <parser's reason>", "not a feed: a
// web page".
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
    // Keeps the fetch as its site's last outcome.
    void Record(const FetchOutcome& fetch);
    // Takes outcomes known elsewhere (the record on disk, of attempts of other
    // runs), by SiteKey, as their sites' last ones in place of what was known here.
    void Adopt(const std::map<std::string, FetchOutcome>& outcomes);

    // The site's last outcome; null when it never reported.
    const FetchOutcome* Last(std::string_view site) const;
    // True when the site's last fetch failed.
    bool LastFailed(std::string_view site) const;
    // True when any site's last fetch failed.
    bool AnyFailed() const;
    // Every site's last outcome, by SiteKey.
    const std::map<std::string, FetchOutcome>& All() const { return last_; }

    // The failure lines to print for these sites: each site whose last fetch
    // failed with an outcome not told yet (a failure is told once, and again
    // after its site's outcome changed). They count as told from now on.
    std::vector<std::string> UntoldFailures(const std::vector<std::string>& sites);

private:
    std::map<std::string, FetchOutcome> last_;  // by SiteKey
    std::map<std::string, FetchOutcome> told_;  // the failure last printed, by SiteKey
};

}  // namespace newsmeter
