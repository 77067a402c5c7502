// newsmeter's record of the fetch reports: what it prints, when, and which
// meters it marks.
#include "host/state/fetch_status.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "vardel/host_window.h"

namespace newsmeter {
namespace {

FetchOutcome Fetch(std::int32_t outcome, std::int32_t status, const char* site, const char* reason,
                   const char* address = "http://127.0.0.1:8000/feed.xml") {
    return FetchOutcome{outcome, status, site, address, reason, 0};
}

FetchOutcome Parsed(const char* site) { return Fetch(VARDEL_FETCH_PARSED, 200, site, "parsed"); }
FetchOutcome NotFound(const char* site) { return Fetch(VARDEL_FETCH_HTTP_STATUS, 404, site, "Not Found"); }

TEST(FetchReport, ReadsTheFieldsAndTakesNullTextsAsEmpty) {
    vardel_fetch_report report{sizeof report, VARDEL_FETCH_HTTP_STATUS, 500, "Techwelt", nullptr, "Internal Server Error"};
    const auto fetch = ReadFetchReport(&report);
    ASSERT_TRUE(fetch);
    EXPECT_EQ(fetch->outcome, VARDEL_FETCH_HTTP_STATUS);
    EXPECT_EQ(fetch->httpStatus, 500);
    EXPECT_EQ(fetch->site, "Techwelt");
    EXPECT_EQ(fetch->address, "");
    EXPECT_EQ(fetch->reason, "Internal Server Error");
}

TEST(FetchReport, ALoginInTheAddressIsNeverKeptNorShown) {
    const struct {
        const char* address;
        const char* shown;
    } cases[] = {
        {"https://leser:geheim@news.example/feed.xml", "https://news.example/feed.xml"},
        {"http://leser@news.example:8080/rss?a=b@c", "http://news.example:8080/rss?a=b@c"},
        {"HTTP://a:b@c@host/x#frag@", "HTTP://host/x#frag@"},  // the authority's last "@"
        {"http://news.example/user@feed", "http://news.example/user@feed"},
        {"http://news.example?mail=a@b", "http://news.example?mail=a@b"},
        {"feeds/local.xml", "feeds/local.xml"},
        {"mailto:a@b", "mailto:a@b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        vardel_fetch_report report{sizeof report, VARDEL_FETCH_HTTP_STATUS, 404, "Techwelt", c.address, "Not Found"};
        const auto fetch = ReadFetchReport(&report);
        ASSERT_TRUE(fetch);
        EXPECT_EQ(fetch->address, c.shown);
        EXPECT_EQ(FailureLine(*fetch).find("geheim"), std::string::npos);
    }
}

TEST(FetchReport, RefusesNoReportAndOneTooShortForItsFields) {
    EXPECT_FALSE(ReadFetchReport(nullptr));
    vardel_fetch_report report{offsetof(vardel_fetch_report, reason), VARDEL_FETCH_PARSED, 200, "a", "b", "parsed"};
    EXPECT_FALSE(ReadFetchReport(&report));
    report.size = sizeof report + 16;  // a later sender's longer struct
    EXPECT_TRUE(ReadFetchReport(&report));
}

TEST(FetchReport, FailureLinesSayWhatWentWrong) {
    struct Case {
        FetchOutcome fetch;
        const char* line;
    };
    const Case cases[] = {
        {NotFound("Heimatblatt"), "newsmeter: Heimatblatt: http://127.0.0.1:8000/feed.xml: HTTP 404 Not Found"},
        {Fetch(VARDEL_FETCH_HTTP_STATUS, 599, "S", "", "a"), "newsmeter: S: a: HTTP 599"},
        {Fetch(VARDEL_FETCH_TRANSPORT_ERROR, 0, "S", "Couldn't connect to server", "a"),
         "newsmeter: S: a: Couldn't connect to server"},
        {Fetch(VARDEL_FETCH_TRANSPORT_ERROR, 0, "S", "", "a"), "newsmeter: S: a: no answer"},
        {Fetch(VARDEL_FETCH_NOT_WELL_FORMED, 200, "S", "line 3: mismatched tag", "f.xml"),
         "newsmeter: S: f.xml: not well-formed: line 3: mismatched tag"},
        {Fetch(7, 0, "S", "", "a"), "newsmeter: S: a: failed (outcome 7)"},
        // One line whatever the texts hold, without blanks at its end; ill-formed
        // UTF-8 stays out.
        {Fetch(VARDEL_FETCH_NOT_WELL_FORMED, 200, "S", "bad\nthing.  \r\n", "a\tb"),
         "newsmeter: S: a b: not well-formed: bad thing."},
        {Fetch(VARDEL_FETCH_TRANSPORT_ERROR, 0, "S\xFF", "x", "a"), "newsmeter: S\xEF\xBF\xBD: a: x"},
    };
    for (const Case& c : cases) EXPECT_EQ(FailureLine(c.fetch), c.line);
}

// The lines to print after each round, for the meters' sites.
std::vector<std::string> After(FetchStatus& status, const FetchOutcome& fetch,
                               const std::vector<std::string>& sites = {"Heimatblatt"}) {
    status.Record(fetch);
    return status.UntoldFailures(sites);
}

TEST(FetchStatus, TellsAFailureOnceUntilTheSitesOutcomeChanges) {
    FetchStatus status;
    const std::string notFound = FailureLine(NotFound("Heimatblatt"));
    EXPECT_EQ(After(status, NotFound("Heimatblatt")), std::vector<std::string>{notFound});
    EXPECT_TRUE(After(status, NotFound("Heimatblatt")).empty());
    EXPECT_TRUE(After(status, NotFound(" heimatblatt ")).empty());  // the same site
    // Another failure of the same site, and then the first one again.
    EXPECT_EQ(After(status, Fetch(VARDEL_FETCH_HTTP_STATUS, 500, "Heimatblatt", "Internal Server Error")).size(), 1u);
    EXPECT_EQ(After(status, NotFound("Heimatblatt")), std::vector<std::string>{notFound});
    // A success tells nothing; the same failure after it is told again.
    EXPECT_TRUE(After(status, Parsed("Heimatblatt")).empty());
    EXPECT_EQ(After(status, NotFound("Heimatblatt")), std::vector<std::string>{notFound});
    // Only the sites asked for.
    EXPECT_TRUE(After(status, NotFound("Techwelt")).empty());
    EXPECT_EQ(status.UntoldFailures({"Techwelt"}).size(), 1u);
}

// A site that keeps timing out fails the same way each time, though the
// transport's reason names the milliseconds each attempt took.
TEST(FetchStatus, ATimeOutAgainIsTheSameFailureWhateverItsMilliseconds) {
    FetchStatus status;
    const auto timeOut = [](const char* reason) {
        return Fetch(VARDEL_FETCH_TRANSPORT_ERROR, 0, "Heimatblatt", reason);
    };
    EXPECT_EQ(After(status, timeOut("Operation timed out after 30001 milliseconds with 0 bytes received")).size(), 1u);
    EXPECT_TRUE(After(status, timeOut("Operation timed out after 30002 milliseconds with 0 bytes received")).empty());
    EXPECT_TRUE(timeOut("timed out after 999 ms").SameAs(timeOut("timed out after 1000 ms")));
    EXPECT_FALSE(timeOut("Could not resolve host: a").SameAs(timeOut("Connection refused")));
    // An HTTP status's reason is taken as it is.
    EXPECT_FALSE(NotFound("Heimatblatt").SameAs(Fetch(VARDEL_FETCH_HTTP_STATUS, 404, "Heimatblatt", "Not Found 2")));
}

TEST(FetchStatus, AnOutcomeKeptByAnotherRunIsTheSitesLastAndToldOnce) {
    FetchStatus status;
    status.Record(Parsed("Heimatblatt"));
    FetchOutcome kept = NotFound("Heimatblatt");
    kept.since = 1700000000;
    status.Adopt({{SiteKey("Heimatblatt"), kept}});
    ASSERT_TRUE(status.LastFailed("Heimatblatt"));
    EXPECT_EQ(status.Last("Heimatblatt")->since, 1700000000);
    EXPECT_EQ(status.UntoldFailures({"Heimatblatt"}).size(), 1u);
    status.Adopt({{SiteKey("Heimatblatt"), kept}});
    EXPECT_TRUE(status.UntoldFailures({"Heimatblatt"}).empty());
}

TEST(FetchStatus, KeepsEachSitesLastOutcomeApart) {
    FetchStatus status;
    EXPECT_FALSE(status.AnyFailed());
    status.Record(NotFound("Heimatblatt"));
    status.Record(NotFound("Techwelt"));
    status.Record(Parsed("Partnerstadt"));
    EXPECT_TRUE(status.LastFailed("HEIMATBLATT"));
    EXPECT_TRUE(status.LastFailed("Techwelt\t"));
    EXPECT_FALSE(status.LastFailed("Partnerstadt"));
    EXPECT_FALSE(status.LastFailed("Nirgendwo"));  // never reported
    EXPECT_EQ(status.Last("Nirgendwo"), nullptr);
    EXPECT_TRUE(status.AnyFailed());
    status.Record(Parsed("Heimatblatt"));
    status.Record(Parsed("Techwelt"));
    EXPECT_FALSE(status.AnyFailed());
}

TEST(FetchStatus, SiteNamesCompareTrimmedAndInAsciiCaseOnly) {
    EXPECT_EQ(SiteKey("  Heimat Blatt\t"), "heimat blatt");
    EXPECT_NE(SiteKey("\xC3\x84rger"), SiteKey("\xC3\xA4rger"));  // "Ä" and "ä" stay apart
}

}  // namespace
}  // namespace newsmeter
