// A fetch through the Linux layer that passes one of its limits ends soon, with
// what it passed as the reason the host is told: the body of a 3xx counts
// against the size limit like any other (followed or not), and too many
// redirects, a redirect loop and a gzip body too large unpacked say so.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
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

constexpr char kFeed[] = "<rss><channel><item><title>Ziel</title></item></channel></rss>";
constexpr std::uint64_t kEndless = UINT64_MAX;

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

HttpReply Redirect(int status, std::string location) {
    HttpReply reply;
    reply.status = status;
    if (!location.empty()) reply.headers.push_back({"Location", std::move(location)});
    return reply;
}

HttpReply Flood(HttpReply reply, std::uint64_t bytes, bool chunked) {
    reply.fillerBytes = bytes;
    reply.chunked = chunked;
    return reply;
}

class FetchLimits : public PluginTest {
protected:
    FetchLimits()
        : server([this](const HttpRequestSeen& request) {
              const std::string& t = request.target;
              if (t == "/feed.xml") {
                  HttpReply reply;
                  reply.body = kFeed;
                  return reply;
              }
              if (t == "/gzip-bomb.xml") {
                  HttpReply reply;
                  reply.body = FileBytes(FixturePath("feeds/gzip_bomb.xml.gz"));  // 17 MiB unpacked
                  reply.headers.push_back({"Content-Encoding", "gzip"});
                  return reply;
              }
              if (t == "/found-endless") return Flood(Redirect(302, ""), kEndless, false);
              if (t == "/found-endless-chunked") return Flood(Redirect(302, ""), kEndless, true);
              if (t == "/choices-100mb") return Flood(Redirect(300, ""), 100'000'000, false);
              if (t == "/found-small") return Flood(Redirect(302, ""), 100, false);
              if (t == "/redirect-endless") return Flood(Redirect(302, "/feed.xml"), kEndless, true);
              if (t == "/loop/a") return Redirect(302, "/loop/b");
              if (t == "/loop/b") return Redirect(301, "http://127.0.0.1:" + std::to_string(port) + "/loop/a");
              if (t.rfind("/hop/", 0) == 0) {
                  const int n = std::stoi(t.substr(5));
                  return Redirect(302, n == 0 ? "/feed.xml" : "/hop/" + std::to_string(n - 1));
              }
              return Redirect(404, "");
          }) {
        port = server.Port();
        config::SiteTable().resize(2);
        config::SiteTable()[1].Name.Assign("Probe");
    }

    feed::FetchOutcome Fetch(const std::string& address) {
        config::SiteTable()[1].Address.Assign(address);
        feed::FetchOutcome outcome;
        feed::DownloadFeed(1, &outcome);
        return outcome;
    }

    FreshCacheHome cache;
    int port = 0;
    LoopbackHttpServer server;
};

TEST_F(FetchLimits, EachEndsSoonAndSaysWhy) {
    const struct {
        const char* target;
        Kind kind;
        int status;
        const char* reason;
    } cases[] = {
        {"/hop/4", Kind::Parsed, 200, "parsed"},  // five redirects are fine
        {"/hop/5", Kind::TransportError, 302, "more than 5 redirects"},
        {"/loop/a", Kind::TransportError, 301, "redirect loop"},  // found at /loop/b
        {"/gzip-bomb.xml", Kind::TransportError, 200, "larger than 16 MiB unpacked"},
        {"/found-endless", Kind::TransportError, 302, "larger than 16 MiB unpacked"},
        {"/found-endless-chunked", Kind::TransportError, 302, "larger than 16 MiB unpacked"},
        {"/choices-100mb", Kind::TransportError, 300, "larger than 16 MiB unpacked"},
        {"/redirect-endless", Kind::TransportError, 302, "larger than 16 MiB unpacked"},
        {"/found-small", Kind::HttpStatus, 302, "Found"},  // a 3xx that ends is told by its status
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto start = std::chrono::steady_clock::now();
        const feed::FetchOutcome outcome = Fetch(server.Url(c.target));
        // Ended by the size, well before the fetch's 30 s (the reason says so too).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25)) << "read to the end of the time";
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.httpStatus, c.status);
        EXPECT_EQ(outcome.reason, c.reason);
    }
}

}  // namespace
}  // namespace vardel::testing
