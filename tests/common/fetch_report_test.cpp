// What a fetch ended with, as retrieval tells it and the news cycle reports it
// to a host that takes fetch reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/instance_settings.h"
#include "config/site_table.h"
#include "feed/retrieval.h"
#include "plugin/instances.h"
#include "support/fake_components.h"
#include "support/fakes.h"
#include "vardel/host_window.h"
#include "vardel/vardel2.h"

namespace vardel::testing {
namespace {

using Kind = feed::FetchOutcome::Kind;

// Site 1's address, set by the fixture; each case puts its own address in its place and keys the
// fake world's maps by it. kFile has no scheme, and the cases that use it expect the fallback's
// send to report a bad URL.
constexpr char kAddress[] = "http://news.example/feed.xml";
constexpr char kFile[] = "feeds/local.xml";
// The error number the direct load reports in the cases that expect Kind::NotWellFormed or a
// fallback that answers.
constexpr std::int32_t kNotWellFormed = -1072896682;
// After a parsed fetch the instance text holds this item's title and link, joined by %l, as the
// cycle test checks.
const std::string kFeed = OneItemFeed("Eins", "http://news.example/1");
// The root element is html in the XHTML namespace: the cases expect it fetched and installed, yet
// reported as Kind::NotAFeed.
const std::string kXhtml =
    "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Stadt</title></head>"
    "<body><p>Willkommen</p></body></html>";
// Here html sits inside an item, not at the root, and the case expects Kind::Parsed.
const std::string kFeedWithHtml =
    "<rss version=\"2.0\"><channel><item><title>Eins</title><html>x</html></item></channel></rss>";

// A transfer that reached the server and completed. When the status is an error, the phrase
// becomes the outcome's reason; for example, 404 gives "Not Found" with httpStatus 404.
platform::TransferReport Answered(std::int32_t status, std::string phrase) {
    platform::TransferReport t;
    t.made = true;
    t.completed = true;
    t.status = status;
    t.reasonPhrase = std::move(phrase);
    return t;
}

// A transfer that was made but never completed, so its status stays at the default. The cases
// expect its error text as the reason, with Kind::TransportError and status 0.
platform::TransferReport NoAnswer(std::string error) {
    platform::TransferReport t;
    t.made = true;
    t.error = std::move(error);
    return t;
}

class FetchReportTest : public PluginTest {
protected:
    // scope_ is declared after components, so the factory whose address it takes already exists.
    // Declaring it first would hand the services a factory that is not yet constructed.
    FetchReportTest() : scope_(WithComponents(&components)) {
        // IsDLF is global. It is reset here and in the destructor so that disk-copy mode set by
        // one test does not carry into the next.
        config::IsDLF = 0;
        host.folder = folder.Path();
        instance = StartInstance();
        auto& sites = config::SiteTable();
        // The sites are indexed from 1, as SiteIndex = 1 below shows. The blanks around the name
        // let the cycle test check that the report trims them.
        sites.resize(2);
        sites[1].Name.Assign(" Heise ");
        sites[1].Address.Assign(kAddress);
        sites[1].RefreshMinutes = 5;
        config::InstanceSettings& s = config::SettingsOf(instance);
        s.SiteType = config::kSiteTypeNews;
        s.SiteName = "Heise";
        s.SiteIndex = 1;
        s.StartZeile = "1";
        s.EndZeile = "1";
        s.Style = config::kStyleDefault;
        s.Refreshrate = 5;
        // The starting time in milliseconds. The tests step it by the refresh interval, for
        // example 5 * 60 * 1000 + 1 to be just past due.
        clock.tick = 1000;
    }
    ~FetchReportTest() override { config::IsDLF = 0; }

    // Static, because the constructor's initializer list calls it before the object is complete.
    static platform::ServiceSet WithComponents(platform::ComponentFactory* factory) {
        platform::ServiceSet s;
        s.components = factory;
        return s;
    }

    FakeWorld& World() { return components.world(); }

    FakeComponents components;
    TempFolder folder;
    std::int32_t instance = 0;

private:
    platform::ScopedServices scope_;
};

// Each way a fetch can end, from what the components tell: the direct load, the
// transfer under it, and the HTTP request of the fallback.
TEST_F(FetchReportTest, RetrievalTellsHowTheFetchEnded) {
    // Each case sets what the load finds and the transfers and fallback response around it, then
    // gives DownloadFeed's expected return and outcome.
    struct Case {
        const char* name;
        const char* address;
        FakeResource load;                       // what LOAD finds
        platform::TransferReport loadTransfer;   // under that LOAD (not made: a file)
        const char* response;                    // RESPONSETEXT of the fallback; null: none
        platform::TransferReport sendTransfer;   // under the fallback's SEND
        bool fetched;
        Kind kind;
        std::int32_t status;
        std::string reason;
    };
    // With no transfer made, as in "unreachable, nothing said", the load's own error text is the
    // reason, including its trailing CRLF.
    const std::string notFound = "The system cannot locate the resource specified.\r\n";
    const std::vector<Case> cases = {
        {"parsed", kAddress, FakeResource::Feed(kFeed), Answered(200, "OK"), nullptr, {}, true, Kind::Parsed, 200,
         "parsed"},
        {"404 on the direct load", kAddress, FakeResource::Error(platform::kResourceNotFound, notFound),
         Answered(404, "Not Found"), nullptr, {}, false, Kind::HttpStatus, 404, "Not Found"},
        {"refused", kAddress, FakeResource::Error(platform::kResourceNotFound, notFound),
         NoAnswer("Couldn't connect to server"), nullptr, {}, false, Kind::TransportError, 0,
         "Couldn't connect to server"},
        {"unreachable, nothing said", kAddress, FakeResource::Error(platform::kResourceNotFound, notFound), {},
         nullptr, {}, false, Kind::TransportError, 0, notFound},
        {"not well-formed, fallback too", kAddress, FakeResource::Error(kNotWellFormed, "Invalid at the top level."),
         Answered(200, "OK"), "Service unavailable", Answered(200, "OK"), false, Kind::NotWellFormed, 200,
         "Invalid at the top level of the document.\r\n"},
        {"fallback answered 500", kAddress, FakeResource::Error(kNotWellFormed, "Invalid at the top level."),
         Answered(200, "OK"), "", Answered(500, "Internal Server Error"), false, Kind::HttpStatus, 500,
         "Internal Server Error"},
        {"fallback parsed", kAddress, FakeResource::Error(kNotWellFormed, "Invalid at the top level."),
         Answered(200, "OK"), kFeed.c_str(), Answered(200, "OK"), true, Kind::Parsed, 200, "parsed"},
        // A web page parses and is installed all the same, but it is no feed; an
        // element named html further down is no page.
        {"an XHTML page", kAddress, FakeResource::Feed(kXhtml), Answered(200, "OK"), nullptr, {}, true,
         Kind::NotAFeed, 200, "a web page"},
        {"a page from the fallback", kAddress, FakeResource::Error(kNotWellFormed, "Invalid at the top level."),
         Answered(200, "OK"), kXhtml.c_str(), Answered(200, "OK"), true, Kind::NotAFeed, 200, "a web page"},
        {"html inside a feed", kAddress, FakeResource::Feed(kFeedWithHtml), Answered(200, "OK"), nullptr, {}, true,
         Kind::Parsed, 200, "parsed"},
        {"file not well-formed", kFile, FakeResource::Error(kNotWellFormed, "Unexpected end of input."), {}, "",
         NoAnswer("URL using bad/illegal format or missing URL"), false, Kind::NotWellFormed, 0,
         "Unexpected end of input."},
        {"file missing", kFile, FakeResource::Error(platform::kObjectNotFound, "The system cannot locate the object."),
         {}, "", NoAnswer("URL using bad/illegal format or missing URL"), false, Kind::TransportError, 0,
         "The system cannot locate the object."},
    };
    // In the two file cases the fallback's send fails too, but the outcome keeps the load's kind
    // and text, with status 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world for each case, so resources, responses, transfers and the call log of the
        // case before cannot leak into this one.
        World() = FakeWorld{};
        config::SiteTable()[1].Address.Assign(c.address);
        World().resources[c.address] = c.load;
        World().transfers[c.address] = c.loadTransfer;
        // A null response leaves the map without an entry for the address. An empty string sets a
        // response whose text is empty.
        if (c.response) World().responses[c.address] = c.response;
        // The fallback's SEND tells its own transfer: scripted by running after the LOAD.
        const platform::TransferReport send = c.sendTransfer;
        // The LOAD sees loadTransfer. Once a call containing SEND has been logged, the same
        // address reports sendTransfer, so one address can carry two different transfers in turn.
        World().onNetwork = [this, send, address = std::string(c.address)] {
            if (!World().calls.empty() && World().calls.back().find("SEND") != std::string::npos)
                World().transfers[address] = send;
        };
        feed::FetchOutcome outcome;
        // A value no case expects, so each case shows that DownloadFeed wrote the reason on its
        // path.
        outcome.reason = "untouched";
        EXPECT_EQ(feed::DownloadFeed(1, &outcome), c.fetched);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.httpStatus, c.status);
        EXPECT_EQ(outcome.reason, c.reason);
    }
}

// Without the XML component the fetch fails at once. With XML but without HTTP, the failed load
// needs the fallback, and its absence is reported as a transport error. The same outcome object
// serves both calls.
TEST_F(FetchReportTest, MissingComponentsAreTransportErrors) {
    feed::FetchOutcome outcome;
    World().xmlAvailable = false;
    EXPECT_FALSE(feed::DownloadFeed(1, &outcome));
    EXPECT_EQ(outcome.kind, Kind::TransportError);
    EXPECT_EQ(outcome.reason, "the XML document component is missing");

    World().xmlAvailable = true;
    World().httpAvailable = false;
    World().resources[kAddress] = FakeResource::Error(kNotWellFormed, "Invalid at the top level.");
    World().transfers[kAddress] = Answered(200, "OK");
    EXPECT_FALSE(feed::DownloadFeed(1, &outcome));
    EXPECT_EQ(outcome.kind, Kind::TransportError);
    EXPECT_EQ(outcome.reason, "the HTTP request component is missing");
}

// The report goes out once per fetch, after the text is extracted and before the
// news-cycle message, with the blank-trimmed name and the texts in UTF-8.
TEST_F(FetchReportTest, TheCycleReportsEachFetchToAHostThatTakesReports) {
    // Only a host that takes fetch reports gets them. The site name is given in Windows-1252 bytes
    // with blanks around it.
    hostLink.takesFetchReports = true;
    config::SiteTable()[1].Name.Assign(" Gr\xF6\xDF" "e ");  // Windows-1252
    World().resources[kAddress] = FakeResource::Error(platform::kResourceNotFound, "not found");
    World().transfers[kAddress] = Answered(404, "Not Found");

    // The first cycle fetches. newsCyclesBefore of 0 shows the report went out before the cycle's
    // message.
    GetNews(instance);
    ASSERT_EQ(host.fetchReports.size(), 1u);
    const FakeHostWindow::FetchReport& report = host.fetchReports[0];
    EXPECT_EQ(report.outcome, VARDEL_FETCH_HTTP_STATUS);
    EXPECT_EQ(report.httpStatus, 404);
    EXPECT_EQ(report.site, "Gr\xC3\xB6\xC3\x9F" "e");
    EXPECT_EQ(report.address, kAddress);
    EXPECT_EQ(report.reason, "Not Found");
    EXPECT_EQ(report.newsCyclesBefore, 0);
    EXPECT_EQ(host.newsCycles, 1);

    // Inside the hold, and with the site not yet due, nothing is fetched or told.
    GetNews(instance);
    // The second call falls inside the hold. After HoldUntil is cleared, the third call finds the
    // site not yet due, since the clock has not moved, so neither call adds a report.
    plugin::StateOf(instance).HoldUntil = 0;
    GetNews(instance);
    EXPECT_EQ(host.fetchReports.size(), 1u);

    // Due again: the next fetch is told, parsed this time.
    clock.tick += 5 * 60 * 1000 + 1;
    World().resources[kAddress] = FakeResource::Feed(kFeed);
    World().transfers[kAddress] = Answered(200, "OK");
    GetNews(instance);
    ASSERT_EQ(host.fetchReports.size(), 2u);
    EXPECT_EQ(host.fetchReports[1].outcome, VARDEL_FETCH_PARSED);
    EXPECT_EQ(host.fetchReports[1].reason, "parsed");
    EXPECT_STREQ(plugin::StateOf(instance).Text.CStr(), "Eins%lhttp://news.example/1");
}

// With IsDLF = 1 the fetch is still reported as parsed.
TEST_F(FetchReportTest, ReportsInDiskCopyModeAndNoneForAHostWithoutThem) {
    hostLink.takesFetchReports = true;
    config::IsDLF = 1;
    World().resources[kAddress] = FakeResource::Feed(kFeed);
    GetNews(instance);
    ASSERT_EQ(host.fetchReports.size(), 1u);
    EXPECT_EQ(host.fetchReports[0].outcome, VARDEL_FETCH_PARSED);

    // A Windows host: the same fetch, no report, the cycle as before.
    hostLink.takesFetchReports = false;
    config::IsDLF = 0;
    // Ten minutes later the site is due again, so the cycle runs (newsCycles becomes 2). Because
    // the host no longer takes reports, no report is added.
    clock.tick += 10 * 60 * 1000;
    GetNews(instance);
    EXPECT_EQ(host.fetchReports.size(), 1u);
    EXPECT_EQ(host.newsCycles, 2);
}

}  // namespace
}  // namespace vardel::testing
