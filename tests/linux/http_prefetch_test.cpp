// Fetching ahead of the plug-in: due addresses fetched at once, each answer kept
// for the document load that asks the same, which then makes no second trip;
// the process's transfers share their connections; an answer that changes
// nothing writes nothing into the HTTP cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/components.h"
#include "platform/linux/http_cache.h"
#include "platform/linux/http_client.h"
#include "platform/services.h"
#include "support/cache_folder.h"
#include "support/http_server.h"

namespace vardel::testing {
namespace {

using platform::linux_layer::PrefetchLoads;
using platform::linux_layer::PrefetchOutcome;
using SteadyClock = std::chrono::steady_clock;

constexpr char kFeed[] = "<rss><channel><title>Kanal</title><item><title>Alt</title></item></channel></rss>";
constexpr char kNewFeed[] = "<rss><channel><title>Kanal</title><item><title>Neu</title></item></channel></rss>";

platform::ComponentFactory& Components() { return *platform::Services().components; }

// LOAD of the address: the title of the first item, or "failed <code>".
std::string Load(const std::string& url) {
    platform::DocumentRef doc = Components().CreateXmlDocument();
    if (!doc->Load(url)) return "failed " + std::to_string(doc->GetParseError().code);
    return platform::TextOf(doc->SelectSingleNode("rss/channel/item/title"));
}

// The plug-in's explicit request (its fallback): RESPONSETEXT.
std::string Send(const std::string& url) {
    std::unique_ptr<platform::HttpRequest> request = Components().CreateHttpRequest();
    request->Open("Get", url, false);
    request->SetRequestHeader("Get", "TarnAgent");
    request->Send();
    return request->ResponseText();
}

HttpReply Reply(std::string body, int status = 200, std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

// The prefetch's outcomes by index, and when each came.
struct Prefetched {
    std::map<std::size_t, PrefetchOutcome> outcomes;
    std::map<std::size_t, double> seconds;
};

Prefetched FetchAhead(const std::vector<std::string>& urls) {
    Prefetched got;
    const SteadyClock::time_point start = SteadyClock::now();
    PrefetchLoads(urls, [&](std::size_t index, const PrefetchOutcome& outcome) {
        got.outcomes[index] = outcome;
        got.seconds[index] = std::chrono::duration<double>(SteadyClock::now() - start).count();
    });
    return got;
}

class PrefetchTest : public ::testing::Test {
protected:
    PrefetchTest()
        : server([this](const HttpRequestSeen& request) {
              std::lock_guard lock(mutex);
              return answer(request);
          }) {}
    void Answer(std::function<HttpReply(const HttpRequestSeen&)> handler) {
        std::lock_guard lock(mutex);
        answer = std::move(handler);
    }
    std::size_t Requests(const std::string& target) {
        std::size_t n = 0;
        for (const HttpRequestSeen& seen : server.Requests()) n += seen.target == target;
        return n;
    }

    FreshCacheHome home;
    std::mutex mutex;
    std::function<HttpReply(const HttpRequestSeen&)> answer;
    LoopbackHttpServer server;
};

// What each answer gives the load that asks the same afterwards, without a
// second request: the feed, the stored feed after a 304, the failure of a 404.
TEST_F(PrefetchTest, TheLoadGetsTheKeptAnswerWithoutASecondTrip) {
    Answer([](const HttpRequestSeen& request) {
        if (request.target == "/missing.xml") return Reply("<html>weg</html>", 404);
        if (request.Header("If-None-Match") == "\"v1\"") return Reply("", 304, {{"ETag", "\"v1\""}});
        return Reply(kFeed, 200, {{"ETag", "\"v1\""}});
    });
    const std::string fresh = server.Url("/fresh.xml"), stored = server.Url("/stored.xml"),
                      missing = server.Url("/missing.xml");
    ASSERT_EQ(Load(stored), "Alt");  // now in the cache, revalidated with "v1"

    const Prefetched got = FetchAhead({fresh, stored, missing});
    ASSERT_EQ(got.outcomes.size(), 3u);
    for (const auto& [index, outcome] : got.outcomes) {
        EXPECT_TRUE(outcome.asked) << index;
        EXPECT_TRUE(outcome.kept) << index;
    }
    EXPECT_EQ(got.outcomes.at(1).status, 304);
    EXPECT_EQ(got.outcomes.at(2).status, 404);
    const std::size_t asked = server.Requests().size();

    EXPECT_EQ(Load(fresh), "Alt");
    EXPECT_EQ(Load(stored), "Alt");
    EXPECT_EQ(Load(missing), "failed " + std::to_string(platform::kResourceNotFound));
    EXPECT_EQ(server.Requests().size(), asked) << "a load made a trip of its own";

    // A kept answer serves once; the next load asks the server again.
    EXPECT_EQ(Load(fresh), "Alt");
    EXPECT_EQ(Requests("/fresh.xml"), 2u);
}

// Only the same request takes a kept answer: the plug-in's explicit request
// carries a header line of its own and goes to the server.
TEST_F(PrefetchTest, AnotherRequestForTheAddressMakesItsOwnTrip) {
    Answer([](const HttpRequestSeen&) { return Reply(kFeed); });
    const std::string url = server.Url("/feed.xml");
    FetchAhead({url});
    EXPECT_EQ(Send(url), kFeed);
    EXPECT_EQ(Requests("/feed.xml"), 2u);
    EXPECT_EQ(server.Requests().back().Header("Get"), "TarnAgent");
    EXPECT_EQ(Load(url), "Alt") << "the kept answer still waits for the load";
    EXPECT_EQ(Requests("/feed.xml"), 2u);
}

// A site that never answers holds no other: each answer comes as it is there,
// and a stop ends the one that hangs.
TEST_F(PrefetchTest, AHangingSiteHoldsNoOther) {
    Answer([](const HttpRequestSeen& request) {
        if (request.target == "/hangs.xml") {
            HttpReply silent;
            silent.neverAnswer = true;
            return silent;
        }
        HttpReply slow = Reply(kFeed);
        slow.trickleBytes = 20;
        slow.trickleMs = 200;  // each of these takes about a second
        return slow;
    });
    std::vector<std::string> urls{server.Url("/hangs.xml")};
    for (int i = 0; i < 6; ++i) urls.push_back(server.Url("/slow" + std::to_string(i) + ".xml"));
    std::thread stopper([&] {
        while (server.Requests().size() < urls.size()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::seconds(6));
        platform::linux_layer::StopHttpTransfers();
    });
    const Prefetched got = FetchAhead(urls);
    stopper.join();
    ASSERT_EQ(got.outcomes.size(), urls.size());
    double slowest = 0;
    for (std::size_t i = 1; i < urls.size(); ++i) {
        EXPECT_TRUE(got.outcomes.at(i).completed) << urls[i];
        slowest = std::max(slowest, got.seconds.at(i));
    }
    EXPECT_FALSE(got.outcomes.at(0).completed);
    EXPECT_LT(slowest, got.seconds.at(0)) << "the answers came only after the hanging site had ended";
    // One after the other, the six would take 6 s; at once about one.
    EXPECT_LT(slowest, 4.0);
}

// Transfers of the process, a prefetch's and a load's, use the connections kept
// open before.
TEST_F(PrefetchTest, TransfersShareTheirConnections) {
    Answer([](const HttpRequestSeen&) {
        HttpReply reply = Reply(kFeed);
        reply.keepAlive = true;
        return reply;
    });
    EXPECT_EQ(Load(server.Url("/a.xml")), "Alt");
    EXPECT_EQ(Load(server.Url("/b.xml")), "Alt");
    FetchAhead({server.Url("/c.xml")});
    EXPECT_EQ(Load(server.Url("/c.xml")), "Alt");
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(server.Connections(), 1);
}

// A 304, or the same body again, leaves the stored entry as it is: no new file,
// not even a new file time. A body the server asks to revalidate (no-cache,
// max-age=0, must-revalidate, whether its 304s repeat that or not) is asked for
// at every load, also after a fetch ahead whose stored body the load took as a
// 304: an old Last-Modified gives it no guessed lifetime.
TEST_F(PrefetchTest, AnAnswerThatChangesNothingWritesNothing) {
    constexpr char kOld[] = "Mon, 02 Mar 2026 08:00:00 GMT";
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const std::map<std::string, std::pair<Headers, Headers>> answers = {  // the 200's head, the 304's
        {"/etag.xml", {{{"ETag", "\"v1\""}}, {{"ETag", "\"v1\""}}}},
        {"/no-cache.xml",
         {{{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}, {"Last-Modified", kOld}},
          {{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}, {"Last-Modified", kOld}}}},
        {"/no-cache-once.xml",  // its 304s do not repeat it
         {{{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}, {"Last-Modified", kOld}}, {{"ETag", "\"v1\""}}}},
        {"/max-age-0.xml",
         {{{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0"}, {"Last-Modified", kOld}},
          {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0"}}}},
        {"/must-revalidate.xml",
         {{{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0, must-revalidate"}, {"Last-Modified", kOld}},
          {{"ETag", "\"v1\""}, {"Last-Modified", kOld}}}},
        {"/pragma.xml", {{{"ETag", "\"v1\""}, {"Pragma", "no-cache"}, {"Last-Modified", kOld}}, {{"ETag", "\"v1\""}}}},
        {"/plain.xml", {{}, {}}},  // no validators: the whole body each time
    };
    Answer([&](const HttpRequestSeen& request) {
        const auto& [whole, confirmed] = answers.at(request.target);
        if (!whole.empty() && request.Header("If-None-Match") == "\"v1\"") return Reply("", 304, confirmed);
        return Reply(kFeed, 200, whole);
    });
    const platform::linux_layer::HttpCache cache(home.CacheFolder());
    for (const auto& answer : answers) {
        const std::string& path = answer.first;
        SCOPED_TRACE(path);
        const std::string url = server.Url(path);
        ASSERT_EQ(Load(url), "Alt");
        struct stat before {};
        ASSERT_EQ(stat(cache.FileOf(url).c_str(), &before), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a new write would show a new time
        EXPECT_EQ(Load(url), "Alt");
        FetchAhead({url});
        EXPECT_EQ(Load(url), "Alt");
        struct stat after {};
        ASSERT_EQ(stat(cache.FileOf(url).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the entry was written again";
        EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "the entry's times were changed";
        EXPECT_EQ(after.st_size, before.st_size);
        const std::optional<platform::linux_layer::CachedResponse> entry = cache.Find(url);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->freshUntil, 0) << "taken as fresh";
        const std::size_t asked = Requests(path);
        EXPECT_EQ(Load(url), "Alt");
        EXPECT_EQ(Requests(path), asked + 1) << "served from the cache without asking";
    }
    // A new body is stored.
    Answer([](const HttpRequestSeen&) { return Reply(kNewFeed); });
    const std::string url = server.Url("/plain.xml");
    EXPECT_EQ(Load(url), "Neu");
    EXPECT_EQ(cache.Find(url)->body, kNewFeed);
}

// A host that loads the plug-in anew can let the stored body answer the first
// load of an address that is not due, without a trip.
TEST_F(PrefetchTest, AStoredBodyCanAnswerTheNextLoad) {
    Answer([](const HttpRequestSeen&) { return Reply(kFeed, 200, {{"ETag", "\"v1\""}}); });
    const std::string url = server.Url("/feed.xml");
    EXPECT_FALSE(platform::linux_layer::KeepStoredAnswer(url)) << "nothing stored yet";
    ASSERT_EQ(Load(url), "Alt");
    ASSERT_TRUE(platform::linux_layer::KeepStoredAnswer(url));
    EXPECT_EQ(Load(url), "Alt");
    EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
}  // namespace vardel::testing
