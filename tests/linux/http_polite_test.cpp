// Polite fetching through the Linux layer's components, against the loopback
// server: LOAD of an address and SEND share the HTTP cache, revalidate what it
// holds, honour Retry-After and say honestly who they are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <chrono>
#include <optional>
#include <string>

#include "platform/components.h"
#include "platform/linux/http_cache.h"
#include "platform/linux/http_client.h"
#include "platform/linux/http_module.h"
#include "platform/services.h"
#include "support/cache_folder.h"
#include "support/http_server.h"

namespace vardel::testing {
namespace {

constexpr char kFeed[] = "<rss><channel><title>Kanal</title><item><title>Alt</title></item></channel></rss>";
constexpr char kNewFeed[] = "<rss><channel><title>Kanal</title><item><title>Neu</title></item></channel></rss>";
constexpr char kLastModified[] = "Fri, 15 Jan 2027 08:00:00 GMT";

// Status defaults to 200, so Reply(body) is a plain success with no headers.
HttpReply Reply(std::string body, int status = 200, std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

// An HTTP date this many seconds from now.
std::string HttpDateIn(int seconds) {
    // The date is built in UTC because the format below labels it GMT. The 40-byte buffer holds
    // the 29 characters of that form.
    const std::time_t t = std::time(nullptr) + seconds;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// A null value removes the variable, so a test can restore a HOME or XDG_CACHE_HOME that was
// absent before it ran.
void Set(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// The HTTP module under a name this process has not opened yet, for as long as
// it lives: a copy beside the module, which the next fetch loads as the first
// fetch of a process does; or a link to the module (sameFile), which the
// process has loaded already under its own name, as newsmeter does for its
// fetch ahead before the plug-in's first fetch.
class ModuleNotYetLoaded {
public:
    // The name joins the process id with a per-process counter. Each instance therefore names a
    // file no earlier fetch in this process has opened, and parallel processes sharing the module
    // folder do not collide.
    explicit ModuleNotYetLoaded(bool sameFile = false) {
        static int count = 0;
        const std::string name =
            "Vardel2-http-first-" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".so";
        link_ = std::filesystem::path(VARDEL_MODULE_DIR) / name;
        if (sameFile)
            std::filesystem::create_symlink(VARDEL_HTTP_MODULE_FILE, link_);
        else
            std::filesystem::copy_file(std::filesystem::path(VARDEL_MODULE_DIR) / VARDEL_HTTP_MODULE_FILE, link_);
        // The file must exist under the new name before the layer is pointed at it, because the
        // next fetch opens it by that name.
        platform::linux_layer::UseHttpModuleFile(name);
    }
    ~ModuleNotYetLoaded() {
        // The layer is pointed back at the usual module before the file goes, so no later fetch
        // looks for a removed name.
        platform::linux_layer::UseHttpModuleFile(VARDEL_HTTP_MODULE_FILE);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove(link_, ec);
    }
    // A copy would remove the same file a second time and point the layer back while the other
    // copy still lives.
    ModuleNotYetLoaded(const ModuleNotYetLoaded&) = delete;
    ModuleNotYetLoaded& operator=(const ModuleNotYetLoaded&) = delete;

private:
    std::filesystem::path link_;
};

// Each test gets its own cache home and its own loopback server. The server's handler reads answer
// under mutex, so a test swaps the handler or changes what it captured only through Answer and
// Change.
class PoliteFetch : public ::testing::Test {
protected:
    // The lambda captures this. The server is declared last, so mutex and answer exist before it
    // can serve and outlive it when it is destroyed first.
    PoliteFetch()
        : server([this](const HttpRequestSeen& request) {
              std::lock_guard lock(mutex);
              return answer(request);
          }) {}

    void Answer(std::function<HttpReply(const HttpRequestSeen&)> handler) {
        std::lock_guard lock(mutex);
        answer = std::move(handler);
    }
    // Changes what the handler reads, between two fetches.
    void Change(const std::function<void()>& change) {
        std::lock_guard lock(mutex);
        change();
    }

    platform::ComponentFactory& Components() { return *platform::Services().components; }

    // LOAD of the address: the title of the first item, or "failed <code>".
    std::string Load(const std::string& url) {
        platform::DocumentRef doc = Components().CreateXmlDocument();
        // A failed load becomes "failed " and the parse error code, so an unreachable address
        // compares equal to kNotReachable.
        if (!doc->Load(url)) return "failed " + std::to_string(doc->GetParseError().code);
        return platform::TextOf(doc->SelectSingleNode("rss/channel/item/title"));
    }
    // The plug-in's request: RESPONSETEXT.
    std::string Send(const std::string& url) {
        // The "Get: TarnAgent" line is the caller's own header. Tests check that it still goes out
        // next to the cache's validators and the default Accept.
        std::unique_ptr<platform::HttpRequest> request = Components().CreateHttpRequest();
        request->Open("Get", url, false);
        request->SetRequestHeader("Get", "TarnAgent");
        request->Send();
        return request->ResponseText();
    }

    std::size_t RequestCount() { return server.Requests().size(); }
    // back() needs at least one request seen by the server, so call this only after a fetch.
    HttpRequestSeen LastRequest() { return server.Requests().back(); }

    const std::string kNotReachable = "failed " + std::to_string(platform::kResourceNotFound);
    FreshCacheHome home;
    std::mutex mutex;
    std::function<HttpReply(const HttpRequestSeen&)> answer;
    // Declared after home, mutex and answer so that it is built after them and torn down before
    // them.
    LoopbackHttpServer server;
};

TEST_F(PoliteFetch, StoredResponseIsRevalidatedAndA304GivesItsBody) {
    // The server knows two versions of the feed; a request that names the
    // current one gets a 304.
    std::string etag = "\"v1\"";
    std::string body = kFeed;
    Answer([&](const HttpRequestSeen& request) {
        // Only the current ETag earns a 304. Once etag becomes "v2", the stored "v1" no longer
        // matches, so the next fetch gets a 200 with kNewFeed.
        if (request.Header("If-None-Match") == etag) return Reply("", 304, {{"ETag", etag}});
        return Reply(body, 200, {{"ETag", etag}, {"Last-Modified", kLastModified}});
    });
    const std::string url = server.Url("/feed.xml");

    EXPECT_EQ(Load(url), "Alt");
    // Nothing is stored yet, so the first request carries no validators.
    EXPECT_EQ(LastRequest().Header("If-None-Match"), "");
    EXPECT_EQ(LastRequest().Header("If-Modified-Since"), "");

    // The load stored it; both ways of fetching revalidate it.
    EXPECT_EQ(Load(url), "Alt");
    EXPECT_EQ(LastRequest().Header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(LastRequest().Header("If-Modified-Since"), kLastModified);
    EXPECT_EQ(Send(url), kFeed);
    EXPECT_EQ(LastRequest().Header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(LastRequest().Header("Get"), "TarnAgent") << "the caller's header lines still go out";

    // A new version replaces the stored one.
    Change([&] {
        etag = "\"v2\"";
        body = kNewFeed;
    });
    EXPECT_EQ(Send(url), kNewFeed);
    EXPECT_EQ(Load(url), "Neu");
    EXPECT_EQ(LastRequest().Header("If-None-Match"), "\"v2\"");
    // Five fetches made five requests: nothing here says max-age, so every fetch revalidates and
    // none serves from freshness alone.
    EXPECT_EQ(RequestCount(), 5u);
}

// The first fetch of a process loads the HTTP module, which takes longer than
// parsing most feeds: the stored body is parsed meanwhile and stands where the
// stored body serves (a 304, an answer to wait); a new body replaces it.
TEST_F(PoliteFetch, FirstFetchPreparesTheStoredBodyWhileTheModuleLoads) {
    using platform::linux_layer::HttpTransfer;
    using platform::linux_layer::HttpTransferOutcome;
    using platform::linux_layer::HttpTransferRequest;
    const struct {
        const char* name;
        HttpReply reply;
        std::string title;  // shown by LOAD
        // storedServes is true where the stored body is the result: a 304 confirms it, and a 503
        // with Retry-After lets it stand in for the error page.
        bool storedServes;
    } cases[] = {
        {"304", Reply("", 304, {{"ETag", "\"v1\""}}), "Alt", true},
        {"200 with a new feed", Reply(kNewFeed, 200, {{"ETag", "\"v2\""}}), "Neu", false},
        {"503 with Retry-After", Reply("<html>Bitte warten</html>", 503, {{"Retry-After", "600"}}), "Alt", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool stored = false;
        // Until stored is set, every address answers kFeed with ETag "v1". The first Send and Load
        // below therefore leave a stored body and a validator for both addresses.
        Answer([&](const HttpRequestSeen&) { return stored ? c.reply : Reply(kFeed, 200, {{"ETag", "\"v1\""}}); });
        // A new pair of paths per case, so that one case's stored entry or hold-off cannot affect
        // the next.
        const std::string transferUrl = server.Url("/transfer" + std::to_string(++n) + ".xml");
        const std::string loadUrl = server.Url("/load" + std::to_string(n) + ".xml");
        EXPECT_EQ(Send(transferUrl), kFeed);
        EXPECT_EQ(Load(loadUrl), "Alt");
        Change([&] { stored = true; });

        HttpTransferRequest request;
        request.url = transferUrl;
        std::vector<std::string> prepared, received;
        request.prepareStored = [&](std::string_view body) { prepared.emplace_back(body); };
        HttpTransferOutcome outcome;
        {
            // Inside this scope the transfer must open a module file it has not loaded before.
            // That gives prepareStored the module's load time to work in.
            const ModuleNotYetLoaded first;
            outcome = HttpTransfer(request, [&](long, std::string_view bytes) {
                received.emplace_back(bytes);
                return true;
            });
        }
        EXPECT_TRUE(outcome.completed);
        // The stored body is handed to prepareStored exactly once, whichever answer comes back.
        EXPECT_EQ(prepared, std::vector<std::string>{kFeed});
        EXPECT_EQ(outcome.servedPrepared, c.storedServes);
        EXPECT_EQ(outcome.fromCache, c.storedServes);
        // When the prepared body serves, the receiver gets nothing. When a 200 brings a new body,
        // the receiver gets only that body.
        EXPECT_EQ(received, c.storedServes ? std::vector<std::string>{} : std::vector<std::string>{kNewFeed});

        // LOAD also runs with the module not yet loaded, and shows either the stored title or the
        // new one, depending on the case.
        const ModuleNotYetLoaded first;
        EXPECT_EQ(Load(loadUrl), c.title);
    }

    // Once the module is loaded nothing hides the work: the stored body goes to
    // the receiver after the answer, as always; so too when the process has it
    // loaded under another name.
    Answer([](const HttpRequestSeen&) { return Reply("", 304); });
    // In the second pass a symlink gives the already loaded module a new name, so the process
    // still does not have to load anything.
    for (const bool otherName : {false, true}) {
        SCOPED_TRACE(otherName ? "loaded under another name" : "loaded");
        std::optional<ModuleNotYetLoaded> link;
        // The optional keeps the link alive only for the pass that needs it. emplace(true) selects
        // the symlink form.
        if (otherName) link.emplace(true);
        HttpTransferRequest request;
        request.url = server.Url("/transfer1.xml");
        bool prepared = false;
        request.prepareStored = [&](std::string_view) { prepared = true; };
        std::string received;
        const HttpTransferOutcome outcome = HttpTransfer(request, [&](long, std::string_view bytes) {
            received += bytes;
            return true;
        });
        // With no module load to overlap, prepareStored is never called. The stored body then
        // reaches the receiver only after the 304.
        EXPECT_FALSE(prepared);
        EXPECT_FALSE(outcome.servedPrepared);
        EXPECT_TRUE(outcome.fromCache);
        EXPECT_EQ(received, kFeed);
    }
}

TEST_F(PoliteFetch, AnswerToWaitHoldsOffEveryRequestAndTheStoredBodyServes) {
    struct Case {
        int status;
        std::string retryAfter;
    };
    // Retry-After is given both as seconds and as an HTTP date, once for each of the two statuses
    // that hold off.
    const Case cases[] = {{503, "3600"}, {429, "120"}, {503, HttpDateIn(3600)}, {429, HttpDateIn(600)}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " Retry-After: " + c.retryAfter);
        // Each case uses its own path, because the previous case's hold-off is still running.
        const std::string path = "/feed" + std::to_string(++n) + ".xml";
        bool busy = false;
        Answer([&](const HttpRequestSeen&) {
            if (busy) return Reply("<html>Bitte warten</html>", c.status, {{"Retry-After", c.retryAfter}});
            return Reply(kFeed);
        });
        EXPECT_EQ(Load(server.Url(path)), "Alt");
        Change([&] { busy = true; });
        // The answer itself: the stored feed stands in for the error page.
        EXPECT_EQ(Send(server.Url(path)), kFeed);
        const std::size_t asked = RequestCount();
        EXPECT_EQ(Load(server.Url(path)), "Alt");
        EXPECT_EQ(Send(server.Url(path)), kFeed);
        // While held off, both LOAD and SEND answer from the stored body without contacting the
        // server.
        EXPECT_EQ(RequestCount(), asked) << "no request before the time the server named";
        // Other addresses of the server are not held off.
        Change([&] { busy = false; });
        // A query makes this a different address. It is not held off, so it makes exactly one new
        // request.
        EXPECT_EQ(Load(server.Url(path + "?other")), "Alt");
        EXPECT_EQ(RequestCount(), asked + 1);
    }
}

TEST_F(PoliteFetch, WithoutAStoredBodyAHeldOffFetchFailsAsUnreachable) {
    Answer([](const HttpRequestSeen&) { return Reply("<error>busy</error>", 503, {{"Retry-After", "600"}}); });
    const std::string url = server.Url("/feed.xml");
    // The 503 finds no stored body to stand in, so the load fails as unreachable and the hold-off
    // begins.
    EXPECT_EQ(Load(url), kNotReachable);
    EXPECT_EQ(RequestCount(), 1u);
    EXPECT_EQ(Load(url), kNotReachable);
    EXPECT_EQ(Send(url), "");
    EXPECT_EQ(RequestCount(), 1u);
}

TEST_F(PoliteFetch, OnlyA429Or503HoldsOff) {
    const struct {
        HttpReply reply;
        bool holdsOff;
    } cases[] = {
        {Reply("<error/>", 500, {{"Retry-After", "600"}}), false},
        {Reply(kFeed, 200, {{"Retry-After", "600"}}), false},
        {Reply("<error/>", 404), false},
        // Without a usable time of its own, a minute to begin with.
        {Reply("<error/>", 503), true},
        {Reply("<error/>", 503, {{"Retry-After", "bald"}}), true},
        {Reply("<error/>", 429, {{"Retry-After", "0"}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.status);
        Answer([&](const HttpRequestSeen&) { return c.reply; });
        // The request count rises by at least one in every case, so each case gets an address that
        // has never been asked before.
        const std::string url = server.Url("/feed-" + std::to_string(RequestCount()) + ".xml");
        Send(url);
        const std::size_t asked = RequestCount();
        Send(url);
        // The second Send is skipped only where the first answer held the address off.
        EXPECT_EQ(RequestCount(), asked + (c.holdsOff ? 0 : 1));
    }
}

// The stored entry of the address, changed as the passing of time would change
// it: its hold-off and its freshness over.
void LetTimePass(const std::string& cacheFolder, const std::string& url) {
    // The cache is opened on the folder the fetches use, and the entry for url is rewritten there.
    // A set hold-off ends one second before now, an unset one stays 0, and freshUntil 0 makes the
    // body stale.
    platform::linux_layer::HttpCache cache(cacheFolder);
    std::optional<platform::linux_layer::CachedResponse> entry = cache.Find(url);
    ASSERT_TRUE(entry);
    entry->retryUntil = entry->retryUntil ? cache.Now() - 1 : 0;
    entry->freshUntil = 0;
    ASSERT_TRUE(cache.Store(url, *entry));
}

TEST_F(PoliteFetch, WithoutRetryAfterTheWaitDoublesAndASuccessEndsIt) {
    int status = 503;
    Answer([&](const HttpRequestSeen&) { return Reply(status == 200 ? kFeed : "<error/>", status); });
    const std::string url = server.Url("/feed.xml");
    platform::linux_layer::HttpCache cache(home.CacheFolder());
    // Seconds left until the address may be asked again, or -1 when there is no entry.
    const auto waitsFor = [&] {
        const auto entry = cache.Find(url);
        return entry ? entry->retryUntil - cache.Now() : -1;
    };
    EXPECT_EQ(Load(url), kNotReachable);
    // A 503 without Retry-After starts the wait at about a minute.
    EXPECT_NEAR(waitsFor(), 60, 5);
    EXPECT_EQ(Load(url), kNotReachable);
    EXPECT_EQ(RequestCount(), 1u);
    const auto last = platform::linux_layer::LastTransferOutcome();
    ASSERT_TRUE(last);
    // The outcome's error starts with "waiting until " and names the status that caused the wait.
    EXPECT_EQ(last->error.rfind("waiting until ", 0), 0u) << last->error;
    EXPECT_NE(last->error.find(" (HTTP 503)"), std::string::npos) << last->error;

    // Each stale retry that meets the 503 again doubles the wait: 60, then 120, 240 and 480
    // seconds.
    for (const std::int64_t expected : {120, 240, 480}) {
        LetTimePass(home.CacheFolder(), url);
        EXPECT_EQ(Load(url), kNotReachable);
        EXPECT_NEAR(waitsFor(), expected, 5);
    }
    Change([&] { status = 200; });
    LetTimePass(home.CacheFolder(), url);
    EXPECT_EQ(Load(url), "Alt");
    // After the success, a 429 starts at 60 seconds again rather than doubling 480 to 960.
    Change([&] { status = 429; });
    EXPECT_EQ(Send(url), "<error/>") << "the answer itself says what the server said";
    EXPECT_NEAR(waitsFor(), 60, 5) << "a success started the back-off anew";
    // Meanwhile the stored feed serves.
    const std::size_t asked = RequestCount();
    EXPECT_EQ(Load(url), "Alt");
    EXPECT_EQ(RequestCount(), asked);
}

TEST_F(PoliteFetch, FreshAnswerServesWithoutARequest) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
        bool fresh;
    } cases[] = {
        {"max-age", {{"Cache-Control", "max-age=300"}, {"ETag", "\"a\""}}, true},
        {"Expires minus Date", {{"Date", HttpDateIn(0)}, {"Expires", HttpDateIn(600)}}, true},
        {"no-cache", {{"Cache-Control", "max-age=300, no-cache"}, {"ETag", "\"a\""}}, false},
        {"max-age 0", {{"Cache-Control", "max-age=0"}, {"ETag", "\"a\""}}, false},
        {"older than its max-age", {{"Cache-Control", "max-age=300"}, {"Age", "400"}}, false},
        {"nothing said", {{"ETag", "\"a\""}}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer([&](const HttpRequestSeen& request) {
            // The 304 repeats the case's headers, so a max-age on it renews freshness.
            if (request.Header("If-None-Match") == "\"a\"") return Reply("", 304, c.headers);
            return Reply(kFeed, 200, c.headers);
        });
        const std::string url = server.Url("/fresh" + std::to_string(++n) + ".xml");
        EXPECT_EQ(Load(url), "Alt");
        const std::size_t asked = RequestCount();
        EXPECT_EQ(Load(url), "Alt");
        EXPECT_EQ(Send(url), kFeed);
        EXPECT_EQ(Load(url), "Alt");
        // When the answer is not fresh, each of the three fetches revalidates. That is three
        // requests, or none when it is fresh.
        EXPECT_EQ(RequestCount(), asked + (c.fresh ? 0 : 3));
        // Once it is stale, it is revalidated, and a 304 that says max-age makes
        // it fresh again.
        if (c.fresh) {
            LetTimePass(home.CacheFolder(), url);
            EXPECT_EQ(Load(url), "Alt");
            EXPECT_EQ(RequestCount(), asked + 1);
        }
    }
}

// An entry written before the body's freshness fields were kept says only
// that it is to be revalidated: a 304 that does not repeat no-cache leaves it
// so, with no lifetime guessed from its Last-Modified.
TEST_F(PoliteFetch, AnOlderEntryToRevalidateStaysSoAfterA304ThatSaysNothing) {
    Answer([](const HttpRequestSeen& request) {
        if (request.Header("If-None-Match") == "\"a\"") return Reply("", 304, {{"ETag", "\"a\""}});
        // The 200 says no-cache, which stores the body with revalidate set and with its
        // Cache-Control kept.
        return Reply(kFeed, 200, {{"ETag", "\"a\""}, {"Cache-Control", "no-cache"}, {"Last-Modified", kLastModified}});
    });
    const std::string url = server.Url("/feed.xml");
    ASSERT_EQ(Load(url), "Alt");
    platform::linux_layer::HttpCache cache(home.CacheFolder());
    std::optional<platform::linux_layer::CachedResponse> entry = cache.Find(url);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->cacheControl, "no-cache");
    ASSERT_TRUE(entry->revalidate);
    // Clearing cacheControl while revalidate stays set makes the entry look like one written
    // before that field was kept.
    entry->cacheControl.clear();
    ASSERT_TRUE(cache.Store(url, *entry));

    EXPECT_EQ(Load(url), "Alt");
    EXPECT_EQ(Load(url), "Alt");
    // One request for the first load, then one revalidation for each of the two loads after it.
    EXPECT_EQ(RequestCount(), 3u);
    entry = cache.Find(url);
    ASSERT_TRUE(entry);
    // The 304 carried no lifetime, and none is derived from Last-Modified, so the entry gets no
    // freshness.
    EXPECT_EQ(entry->freshUntil, 0);
    EXPECT_TRUE(entry->revalidate);
}

TEST_F(PoliteFetch, MustRevalidateKeepsAStaleBodyFromServingWhileTheServerAsksToWait) {
    bool busy = false;
    Answer([&](const HttpRequestSeen&) {
        if (busy) return Reply("<html>Bitte warten</html>", 503, {{"Retry-After", "600"}});
        // max-age=0 makes the stored body stale at once, and must-revalidate keeps that stale body
        // from standing in for the 503. The fetch therefore fails as though nothing were stored,
        // while the hold-off still blocks requests.
        return Reply(kFeed, 200, {{"Cache-Control", "max-age=0, must-revalidate"}});
    });
    const std::string url = server.Url("/feed.xml");
    EXPECT_EQ(Load(url), "Alt");
    Change([&] { busy = true; });
    EXPECT_EQ(Load(url), kNotReachable);
    const std::size_t asked = RequestCount();
    EXPECT_EQ(Load(url), kNotReachable);
    EXPECT_EQ(Send(url), "");
    EXPECT_EQ(RequestCount(), asked);
}

TEST_F(PoliteFetch, LoadsOfOneAddressAtOnceMakeOneRequest) {
    // Slow enough that the loads meet; each takes the answer of the first.
    Answer([](const HttpRequestSeen&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return Reply(kFeed, 200, {{"ETag", "\"v1\""}});
    });
    const std::string url = server.Url("/feed.xml");
    std::vector<std::string> titles(4);
    std::vector<std::thread> loads;
    // titles is sized before any thread starts, so each thread writes its own element through a
    // reference that stays valid.
    for (std::string& title : titles) loads.emplace_back([&] { title = Load(url); });
    for (std::thread& load : loads) load.join();
    for (const std::string& title : titles) EXPECT_EQ(title, "Alt");
    // The three loads that arrived while the first was waiting took its answer instead of asking
    // the server themselves.
    EXPECT_EQ(RequestCount(), 1u);
    // Other addresses are not held up by it.
    EXPECT_EQ(Load(server.Url("/other.xml")), "Alt");
    EXPECT_EQ(RequestCount(), 2u);
}

TEST_F(PoliteFetch, GoneAddressIsNotAskedAgain) {
    Answer([](const HttpRequestSeen&) { return Reply("<html>Weg</html>", 410); });
    const std::string url = server.Url("/feed.xml");
    EXPECT_EQ(Load(url), kNotReachable);
    EXPECT_EQ(Send(url), "");
    EXPECT_EQ(Load(url), kNotReachable);
    EXPECT_EQ(RequestCount(), 1u);
    const auto last = platform::linux_layer::LastTransferOutcome();
    ASSERT_TRUE(last);
    // A 410 is recorded with the time the address was found gone, and no later fetch of that
    // address asks the server.
    EXPECT_EQ(last->error.rfind("gone since ", 0), 0u) << last->error;
    // Another address (the site list's new one) is asked as any.
    Answer([](const HttpRequestSeen&) { return Reply(kFeed); });
    EXPECT_EQ(Load(server.Url("/new.xml")), "Alt");
    EXPECT_EQ(RequestCount(), 2u);
}

TEST_F(PoliteFetch, NoStoreIsNotKeptAndRemovesWhatWasStored) {
    bool noStore = false;
    Answer([&](const HttpRequestSeen&) {
        std::vector<std::pair<std::string, std::string>> headers{{"ETag", "\"x\""}};
        // "No-Store" is mixed case and follows "private", so the directive is found among several
        // and whatever its case.
        if (noStore) headers.push_back({"Cache-Control", "private, No-Store"});
        return Reply(kFeed, 200, headers);
    });
    const std::string url = server.Url("/feed.xml");
    Send(url);
    Send(url);
    // The second Send revalidates with the ETag stored by the first.
    EXPECT_EQ(LastRequest().Header("If-None-Match"), "\"x\"");
    Change([&] { noStore = true; });
    Send(url);
    Send(url);
    // The third answer said no-store and removed the stored entry, so the fourth request has
    // nothing to revalidate.
    EXPECT_EQ(LastRequest().Header("If-None-Match"), "");
}

TEST_F(PoliteFetch, CorruptCacheFileIsIgnoredAndReplaced) {
    Answer([](const HttpRequestSeen& request) {
        if (request.Header("If-None-Match") == "\"v1\"") return Reply("", 304);
        return Reply(kFeed, 200, {{"ETag", "\"v1\""}});
    });
    const std::string url = server.Url("/feed.xml");
    EXPECT_EQ(Send(url), kFeed);
    // Cut every entry of the cache in the middle of its body.
    const std::string folder = home.CacheFolder();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Only .http files are cut; any other file in the folder is left alone.
        if (entry.path().extension() != ".http") continue;
        const auto size = std::filesystem::file_size(entry.path());
        // Removing ten bytes leaves the header readable but shortens the body.
        std::filesystem::resize_file(entry.path(), size - 10);
    }
    EXPECT_EQ(Load(url), "Alt");
    EXPECT_EQ(LastRequest().Header("If-None-Match"), "") << "validators of a cut entry are not sent";
    EXPECT_EQ(Send(url), kFeed);
    EXPECT_EQ(LastRequest().Header("If-None-Match"), "\"v1\"") << "the entry was stored anew";
}

TEST_F(PoliteFetch, WithoutAUsableCacheFolderFetchesStillWork) {
    Answer([](const HttpRequestSeen&) { return Reply(kFeed, 200, {{"ETag", "\"v1\""}}); });
    // A regular file where a cache folder is expected. Both the file itself and a path below it
    // are unusable as a folder.
    const std::string file = home.Path() + "/a-file";
    std::ofstream(file) << "not a folder";
    const std::string below = file + "/below";
    const char* originalHome = std::getenv("HOME");
    const bool hadHome = originalHome != nullptr;
    // HOME is saved as a string, because the pointer from getenv may not survive the setenv calls
    // below.
    const std::string home_ = hadHome ? originalHome : "";
    const struct {
        const char* name;
        const char* xdg;
        const char* home;
    } cases[] = {
        {"XDG_CACHE_HOME is a file", file.c_str(), home_.c_str()},
        {"XDG_CACHE_HOME below a file", below.c_str(), home_.c_str()},
        {"neither XDG_CACHE_HOME nor HOME", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);

        Set("XDG_CACHE_HOME", c.xdg);
        Set("HOME", c.home);
        EXPECT_EQ(Load(server.Url("/feed.xml")), "Alt");
        EXPECT_EQ(Send(server.Url("/feed.xml")), kFeed);
        // Nothing could be stored, so even the second fetch sends no validator.
        EXPECT_EQ(LastRequest().Header("If-None-Match"), "");
    }
    // HOME is restored, or removed again if it was absent.
    Set("HOME", hadHome ? home_.c_str() : nullptr);
}

TEST_F(PoliteFetch, RequestsSayWhatTheyAcceptUnlessTheCallerDoes) {
    // no-store keeps every request unconditional, so each request's headers depend only on what
    // the caller set.
    Answer([](const HttpRequestSeen&) { return Reply(kFeed, 200, {{"Cache-Control", "no-store"}}); });
    const std::string feeds =
        "application/rss+xml, application/atom+xml, application/rdf+xml;q=0.9, application/xml;q=0.9, "
        "text/xml;q=0.9, */*;q=0.5";
    Load(server.Url("/feed.xml"));
    EXPECT_EQ(LastRequest().Header("Accept"), feeds);
    Send(server.Url("/feed.xml"));
    EXPECT_EQ(LastRequest().Header("Accept"), feeds);
    std::unique_ptr<platform::HttpRequest> request = Components().CreateHttpRequest();
    request->Open("Get", server.Url("/feed.xml"), false);
    request->SetRequestHeader("ACCEPT", "text/html");
    request->Send();
    int accepts = 0;
    // Both spellings are counted. Exactly one means the caller's ACCEPT replaced the default
    // instead of being sent next to it.
    for (const auto& [name, value] : LastRequest().headers) accepts += name == "ACCEPT" || name == "Accept";
    EXPECT_EQ(accepts, 1);
    // The header lookup finds the caller's "ACCEPT" under "Accept", whatever the case.
    EXPECT_EQ(LastRequest().Header("Accept"), "text/html");
}

TEST_F(PoliteFetch, LoginsComeFromTheNetrcFileOfHome) {
    // "leser:geheim" in Base64.
    Answer([](const HttpRequestSeen& request) {
        // Any request without exactly this Authorization gets a 401.
        if (request.Header("Authorization") != "Basic bGVzZXI6Z2VoZWlt") return Reply("<error/>", 401);
        return Reply(kFeed, 200, {{"Cache-Control", "no-store"}});
    });
    const char* hadHome = std::getenv("HOME");
    const std::string oldHome = hadHome ? hadHome : "";
    const std::string netrcHome = home.Path() + "/home";
    // An empty home inside the test's own folder, so no real .netrc is read.
    std::filesystem::create_directories(netrcHome);
    Set("HOME", netrcHome.c_str());
    // Without a .netrc no Authorization is sent, and the 401 fails the load as unreachable.
    EXPECT_EQ(Load(server.Url("/feed.xml")), kNotReachable) << "no .netrc: no login";
    // The machine entry is the loopback address the server's URLs use.
    std::ofstream(netrcHome + "/.netrc") << "machine 127.0.0.1\n  login leser\n  password geheim\n";
    EXPECT_EQ(Load(server.Url("/feed.xml")), "Alt");
    EXPECT_EQ(Send(server.Url("/feed.xml")), kFeed);
    Set("HOME", hadHome ? oldHome.c_str() : nullptr);
}

TEST_F(PoliteFetch, UserAgentNamesTheProductAndItsVersion) {
    Answer([](const HttpRequestSeen&) { return Reply(kFeed); });
    Load(server.Url("/feed.xml"));
    Send(server.Url("/feed.xml"));
    for (const HttpRequestSeen& request : server.Requests()) {
        const std::string agent = request.Header("User-Agent");
        // rfind at position 0 tests for a prefix. The trailing space requires more text after the
        // version.
        EXPECT_EQ(agent.rfind("Vardel2/" VARDEL_VERSION " ", 0), 0u) << agent;
        EXPECT_EQ(agent.find("Mozilla"), std::string::npos) << agent;
    }
}

}  // namespace
}  // namespace vardel::testing
