// What fetches through the Linux layer's own components end with, as the host's
// fetch report tells it: real transfers to the loopback server, a refused port
// and files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/site_table.h"
#include "feed/retrieval.h"
#include "support/cache_folder.h"
#include "support/fakes.h"
#include "support/http_server.h"

namespace vardel::testing {
namespace {

using Kind = feed::FetchOutcome::Kind;

constexpr char kFeed[] = "<rss><channel><item><title>Eins</title></item></channel></rss>";

// Builds one answer of the loopback server; the content type defaults to application/xml, so only
// the HTML and plain-text answers name their own.
HttpReply Reply(int status, std::string body, std::string contentType = "application/xml") {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

class LayerFetchReport : public PluginTest {
protected:
    // Site 1 of the site table is the probe whose address each Fetch sets; the table is resized to
    // 2 so that index 1 exists.
    LayerFetchReport()
        : server([](const HttpRequestSeen& request) {
              // Each known target gives one kind of ending: a feed that parses, a 404 and a 500
              // with their bodies, and a 200 HTML page. Any other target gets an empty 404.
              if (request.target == "/feed.xml") return Reply(200, kFeed);
              if (request.target == "/missing.xml") return Reply(404, "<html>gone</html>", "text/html");
              if (request.target == "/broken.xml") return Reply(500, "oops", "text/plain");
              if (request.target == "/page.html") return Reply(200, "<html><p>no feed", "text/html");
              return Reply(404, "");
          }) {
        config::SiteTable().resize(2);
        config::SiteTable()[1].Name.Assign("Probe");
    }

    feed::FetchOutcome Fetch(const std::string& address) {
        config::SiteTable()[1].Address.Assign(address);
        feed::FetchOutcome outcome;
        // The reason is preset to a marker so that the checks below can see DownloadFeed wrote its
        // own reason in every case, not just left the old one.
        outcome.reason = "untouched";
        feed::DownloadFeed(1, &outcome);
        return outcome;
    }

    FreshCacheHome cache;
    TempFolder folder;
    LoopbackHttpServer server;
};

TEST_F(LayerFetchReport, EachWayAFetchEnds) {
    // A cut-off feed in the folder fails as not well formed without any HTTP status, while
    // absent.xml, never written, fails as a transport error.
    folder.Write("broken.xml", "<rss><channel><item>");
    struct Case {
        std::string address;
        Kind kind;
        int status;
        std::string reasonStart;  // what the reason begins with
    };
    // An empty reasonStart accepts any reason, because rfind("", 0) is 0; only the HTTP status
    // cases pin the reason to the status phrase. The refused port and the files have status 0, as
    // no HTTP answer came.
    const std::vector<Case> cases = {
        {server.Url("/feed.xml"), Kind::Parsed, 200, "parsed"},
        {server.Url("/missing.xml"), Kind::HttpStatus, 404, "Not Found"},
        {server.Url("/broken.xml"), Kind::HttpStatus, 500, "Internal Server Error"},
        {server.Url("/page.html"), Kind::NotWellFormed, 200, ""},
        {"http://127.0.0.1:" + std::to_string(LoopbackHttpServer::RefusedPort()) + "/feed.xml", Kind::TransportError,
         0, ""},
        {folder.File("broken.xml"), Kind::NotWellFormed, 0, ""},
        {folder.File("absent.xml"), Kind::TransportError, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const feed::FetchOutcome outcome = Fetch(c.address);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.httpStatus, c.status);
        // rfind(prefix, 0) returns 0 exactly when the reason begins with reasonStart.
        EXPECT_EQ(outcome.reason.rfind(c.reasonStart, 0), 0u) << outcome.reason;
        EXPECT_FALSE(outcome.reason.empty());
        EXPECT_NE(outcome.reason, "untouched");
    }
}

// A server that sends validators answers the HTTP fallback's revalidation with
// 304, and the body is the stored one: what failed is still the document.
TEST_F(LayerFetchReport, ADocumentThatDoesNotParseIsNotWellFormedWhateverTheRevalidationAnswered) {
    // The validating server answers a request with If-None-Match "v1" with 304 and no body.
    // Otherwise it sends an HTML page, a cut feed, or an empty body for /empty.xml. Every answer
    // carries both validators.
    LoopbackHttpServer validating([](const HttpRequestSeen& request) {
        HttpReply reply;
        if (request.Header("If-None-Match") == "\"v1\"") {
            reply.status = 304;
        } else {
            reply.body = request.target == "/page.html" ? "<html><p>no feed" : request.target == "/cut.xml"
                                                                                ? "<rss><channel><item>"
                                                                                : "";
            reply.contentType = "text/html";
        }
        reply.headers = {{"ETag", "\"v1\""}, {"Last-Modified", "Sat, 01 Jun 2024 10:00:00 GMT"}};
        return reply;
    });
    for (const std::string path : {"/page.html", "/cut.xml", "/empty.xml"}) {
        SCOPED_TRACE(path);
        // The first fetch stores the answer; the second starts from the stored one.
        for (int round = 1; round <= 2; ++round) {
            const feed::FetchOutcome outcome = Fetch(validating.Url(path));
            EXPECT_EQ(outcome.kind, Kind::NotWellFormed) << "round " << round << ": " << outcome.reason;
            EXPECT_FALSE(outcome.reason.empty());
            // The 304's status phrase must not become the reason, since the stored body is what
            // failed.
            EXPECT_EQ(outcome.reason.find("Not Modified"), std::string::npos) << outcome.reason;
        }
    }
}

}  // namespace
}  // namespace vardel::testing
