// newsmeter's record of the fetch reports: what it prints, when, and which
// meters it marks.
#include "host/fetch_status.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "vardel/host_window.h"

namespace newsmeter {
namespace {

FetchOutcome Fetch(std::int32_t outcome, std::int32_t status, const char* site, const char* reason,
                   const char* address = "http://127.0.0.1:8000/feed.xml") {
    return FetchOutcome{outcome, status, site, address, reason};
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

TEST(FetchStatus, PrintsAFailureOnceUntilTheSitesOutcomeChanges) {
    FetchStatus status;
    EXPECT_TRUE(status.Record(NotFound("Heimatblatt")));
    EXPECT_FALSE(status.Record(NotFound("Heimatblatt")));
    EXPECT_FALSE(status.Record(NotFound(" heimatblatt ")));  // the same site
    // Another failure of the same site, and then the first one again.
    EXPECT_TRUE(status.Record(Fetch(VARDEL_FETCH_HTTP_STATUS, 500, "Heimatblatt", "Internal Server Error")));
    EXPECT_TRUE(status.Record(NotFound("Heimatblatt")));
    // A success prints nothing; the same failure after it prints again.
    EXPECT_FALSE(status.Record(Parsed("Heimatblatt")));
    EXPECT_TRUE(status.Record(NotFound("Heimatblatt")));
}

TEST(FetchStatus, KeepsEachSitesLastOutcomeApart) {
    FetchStatus status;
    EXPECT_FALSE(status.AnyFailed());
    EXPECT_TRUE(status.Record(NotFound("Heimatblatt")));
    EXPECT_TRUE(status.Record(NotFound("Techwelt")));  // another site's first failure
    EXPECT_FALSE(status.Record(Parsed("Partnerstadt")));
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
