// The Windows components within the bounds the Linux layer holds a feed to: a
// load, a parse or a request ends when the time limit runs out however long the
// server would keep it going, files and texts past a limit are refused before the
// component sees them, and what the component fetched and parsed itself is
// refused when it passes one. The limit here is a few seconds, set through the
// factory as the retrieval sets its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/windows/windows_layer.h"
#include "support/fakes.h"
#include "support/hostile_documents.h"
#include "support/http_server.h"
#include "support/platform_check.h"

namespace vardel::testing {
namespace {

using platform::DocumentRef;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLimitMs = 2000;
// What a bounded call may take beyond the limit: a thread to start and the
// caller to wake, on a busy machine.
constexpr auto kSlack = std::chrono::seconds(8);
constexpr std::int32_t kRefused = static_cast<std::int32_t>(0xC00CE50Du);
const std::string kTimeRanOut = "the time limit of this fetch has run out";
const std::string kResourceNotFoundReason = "The system cannot locate the resource specified.\r\n";

const std::string kFeed =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Kanal</title>"
    "<item><title>Erste Meldung</title></item></channel></rss>\n";

HttpReply Redirect(std::string location) {
    HttpReply reply;
    reply.status = 302;
    reply.headers.push_back({"Location", std::move(location)});
    return reply;
}

// A feed of about `bytes` bytes.
std::string LargeFeed(std::size_t bytes) {
    const std::string item = "<item><title>Meldung</title><description>" + std::string(400, 'x') + "</description></item>";
    return "<rss><channel>" + Repeat(item, bytes / item.size() + 1) + "</channel></rss>";
}

class BoundedLoad : public ::testing::Test {
protected:
    BoundedLoad()
        : server([](const HttpRequestSeen& request) {
              const std::string& t = request.target;
              if (t == "/loop/a") return Redirect("/loop/b");
              if (t == "/loop/b") return Redirect("/loop/a");
              if (t == "/self") return Redirect("/self");
              if (t.rfind("/silent", 0) == 0) {
                  HttpReply reply;
                  reply.neverAnswer = true;
                  return reply;
              }
              if (t == "/endless-headers") {
                  HttpReply reply;
                  reply.endlessHeaders = true;
                  return reply;
              }
              if (t == "/moved") return Redirect("/feed.xml");
              if (t == "/endless-chunks" || t == "/endless-body") {
                  HttpReply reply;
                  reply.body = "<rss><channel><title>";
                  reply.fillerBytes = UINT64_MAX;
                  reply.chunked = t == "/endless-chunks";
                  return reply;
              }
              if (t.rfind("/trickle", 0) == 0) {
                  // a byte a second for longer than any test runs
                  HttpReply reply;
                  reply.body = "<rss><channel><title>" + std::string(100'000, 'x');
                  reply.trickleBytes = 1;
                  reply.trickleMs = 1000;
                  return reply;
              }
              HttpReply reply;
              if (t == "/large.xml") reply.body = LargeFeed(17u * 1024u * 1024u);
              else if (t == "/attributes.xml") reply.body = "<rss><channel><item" + Attributes(129) + "/></channel></rss>";
              else if (t == "/attributes-within.xml") reply.body = "<rss><channel><item" + Attributes(128) + "/></channel></rss>";
              else if (t == "/gzip") {
                  reply.headers.push_back({"Content-Encoding", "gzip"});
                  reply.body = std::string("\x1f\x8b\x08\x00", 4) + std::string(100'000, '\0');
              } else if (t == "/cp1252.xml") {
                  reply.body = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
                               "<rss><channel><item><title>\xC4rger \x80 5</title></item></channel></rss>";
              } else if (t == "/missing.xml") {
                  reply.status = 404;
                  reply.body = kFeed;
              } else {
                  reply.chunked = t == "/chunked.xml";
                  reply.body = kFeed;
              }
              return reply;
          }) {}

    ~BoundedLoad() override { components.LimitLoadTime(0); }

    static DocumentRef NewDocument() {
        DocumentRef doc = platform::windows_layer::AutomationComponents().CreateXmlDocument();
        doc->SetAsync(false);
        doc->SetValidateOnParse(false);
        return doc;
    }

    // A plain feed still loads, whatever runs on unwatched.
    void ExpectPlainFeedLoads() {
        components.LimitLoadTime(kLimitMs);
        DocumentRef doc = NewDocument();
        EXPECT_TRUE(doc->Load(server.Url("/feed.xml"))) << doc->GetParseError().reason;
        EXPECT_EQ(platform::TextOf(doc->SelectSingleNode("rss/channel/item/title")), "Erste Meldung");
    }

    platform::ComponentFactory& components = platform::windows_layer::AutomationComponents();
    TempFolder folder;
    LoopbackHttpServer server;
};

// Fetches the component would keep going for ever end: a redirect loop after five
// redirects, a trickle and a silent server with the limit, as a server that
// went silent, each saying why. The transfer is ended, not left running: the
// next fetch of the same address goes to the server again.
TEST_F(BoundedLoad, EndlessFetchesEndAndTheAddressIsFetchedAgain) {
    const struct {
        const char* target;
        bool request;  // SEND of the HTTP request component, else LOAD of the document
        std::string error;
    } cases[] = {{"/loop/a", false, "more than 5 redirects"},
                 {"/self", false, "more than 5 redirects"},
                 {"/trickle", false, kTimeRanOut},
                 {"/silent", false, kTimeRanOut},
                 {"/trickle-request", true, kTimeRanOut},
                 {"/silent-request", true, kTimeRanOut}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const std::size_t before = server.Requests().size();
            components.LimitLoadTime(kLimitMs);
            const auto start = Clock::now();
            if (c.request) {
                auto request = components.CreateHttpRequest();
                ASSERT_NE(request, nullptr);
                request->Open("Get", server.Url(c.target), false);
                request->Send();
                EXPECT_EQ(request->ResponseText(), "");
            } else {
                DocumentRef doc = NewDocument();
                EXPECT_FALSE(doc->Load(server.Url(c.target)));
                EXPECT_EQ(doc->GetParseError().code, platform::kResourceNotFound);
                EXPECT_EQ(doc->GetParseError().reason, kResourceNotFoundReason);
            }
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLimitMs) + kSlack);
            const platform::TransferReport transfer = components.LastTransfer();
            EXPECT_TRUE(transfer.made);
            EXPECT_FALSE(transfer.completed);
            EXPECT_EQ(transfer.error, c.error);
            EXPECT_GT(server.Requests().size(), before) << "the address was not fetched again";
        }
        ExpectPlainFeedLoads();
    }
}

// What a server sends past the bounds ends the transfer as soon as it shows:
// endless header lines at 64 KiB, a compressed answer (which is not asked for:
// its unpacked size shows only as it is unpacked) before its body, a body over
// 16 MiB by its length, and one without a length (chunked, or until the server
// closes) as soon as its bytes pass 16 MiB. Each counts as a resource that was
// not found.
TEST_F(BoundedLoad, AnswersPastTheBoundsEndTheTransferAtOnce) {
    const struct {
        const char* target;
        std::string error;
    } cases[] = {{"/endless-headers", "the answer's header lines are longer than 64 KiB"},
                 {"/gzip", "the answer is compressed, which was not asked for"},
                 {"/large.xml", "larger than 16 MiB unpacked"},
                 {"/endless-chunks", "larger than 16 MiB unpacked"},
                 {"/endless-body", "larger than 16 MiB unpacked"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        for (const bool request : {false, true}) {
            SCOPED_TRACE(request ? "request" : "load");
            components.LimitLoadTime(30'000);
            const auto start = Clock::now();
            if (request) {
                auto http = components.CreateHttpRequest();
                http->Open("Get", server.Url(c.target), false);
                http->Send();
                EXPECT_EQ(http->ResponseText(), "");
            } else {
                DocumentRef doc = NewDocument();
                EXPECT_FALSE(doc->Load(server.Url(c.target)));
                EXPECT_EQ(doc->GetParseError().code, platform::kResourceNotFound);
            }
            EXPECT_LT(Clock::now() - start, kSlack);
            EXPECT_EQ(components.LastTransfer().error, c.error);
        }
    }
}

// The layer's own transfer gives the component the body's bytes, so a feed in a
// code page other than UTF-8 reads as its declaration says; a chunked body and a
// redirect arrive whole; a status of 400 or more is a resource that was not
// found, whatever its body.
TEST_F(BoundedLoad, FetchedFeedsArriveWhole) {
    components.LimitLoadTime(30'000);
    for (const char* target : {"/cp1252.xml", "/chunked.xml", "/moved"}) {
        SCOPED_TRACE(target);
        DocumentRef doc = NewDocument();
        ASSERT_TRUE(doc->Load(server.Url(target))) << doc->GetParseError().reason;
        const std::string title = platform::TextOf(doc->SelectSingleNode("rss/channel/item/title"));
        EXPECT_EQ(title, std::string(target) == "/cp1252.xml" ? "\xC4rger \x80 5" : "Erste Meldung");
        EXPECT_EQ(components.LastTransfer().status, 200);
        EXPECT_TRUE(components.LastTransfer().completed);
    }
    DocumentRef missing = NewDocument();
    EXPECT_FALSE(missing->Load(server.Url("/missing.xml")));
    EXPECT_EQ(missing->GetParseError().code, platform::kResourceNotFound);
    EXPECT_EQ(components.LastTransfer().status, 404);
}

// Once the limit has run out, a load, a parse or a request fails at once.
TEST_F(BoundedLoad, CallsAfterTheLimitFailAtOnce) {
    components.LimitLoadTime(1);
    Sleep(20);
    const auto start = Clock::now();
    DocumentRef doc = NewDocument();
    EXPECT_FALSE(doc->Load(server.Url("/feed.xml")));
    EXPECT_EQ(doc->GetParseError().code, platform::kResourceNotFound);
    EXPECT_EQ(components.LastTransfer().error, kTimeRanOut);
    EXPECT_FALSE(doc->LoadXml(kFeed));
    EXPECT_EQ(doc->GetParseError().code, kRefused);
    EXPECT_EQ(doc->GetParseError().reason, "The time limit of 1 ms ran out while the document was parsed.\r\n");
    folder.Write("feed.xml", kFeed);
    EXPECT_FALSE(doc->Load(folder.File("feed.xml")));
    EXPECT_EQ(doc->GetParseError().code, kRefused);
    auto request = components.CreateHttpRequest();
    request->Open("Get", server.Url("/feed.xml"), false);
    request->Send();
    EXPECT_EQ(request->ResponseText(), "");
    EXPECT_EQ(components.LastTransfer().error, kTimeRanOut);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(server.Requests().empty());
}

// The hostile shapes of the Linux layer's tests, and those of the attack run on
// the Windows components (one element of 50,000 attributes, 100,000 namespace
// declarations, an entity of 10 KB referenced 50,000 times, 20,000 entity
// declarations, a copy of 17 MiB): as a file and as a text, each is refused
// before the component sees it, in well under a second, with the Linux layer's
// code and words.
TEST_F(BoundedLoad, FilesAndTextsPastALimitAreRefusedBeforeTheComponent) {
    std::vector<LimitCase> cases = ExpansionBudgetDocuments();
    for (LimitCase& c : ShapeLimitDocuments()) cases.push_back(std::move(c));
    cases.push_back({"FiftyThousandAttributes", "<rss><channel><item" + Attributes(50'000) + "/></channel></rss>",
                     "An element has more than 128 attributes.\r\n"});
    cases.push_back({"NamespaceStorm", "<rss" + Declarations(100'000) + "/>",
                     "More than 64 namespace declarations are in scope at one element.\r\n"});
    cases.push_back({"QuadraticEntity",
                     "<!DOCTYPE rss [<!ENTITY e \"" + std::string(10'000, 'x') + "\">]><rss><channel><title>" +
                         Repeat("&e;", 50'000) + "</title></channel></rss>",
                     "The entity references expand to more than 10485760 bytes.\r\n"});
    std::string declarations = "<!DOCTYPE rss [";
    for (int i = 0; i < 20'000; ++i) declarations += "<!ENTITY e" + std::to_string(i) + " 'x'>";
    cases.push_back({"EntityDeclarationStorm", declarations + "]><rss/>",
                     "The document type declares more than 10000 entities.\r\n"});
    cases.push_back({"LargerThanSixteenMebibytes", LargeFeed(17u * 1024u * 1024u),
                     "The document is larger than 16 MiB unpacked.\r\n", false});

    for (const LimitCase& c : cases) {
        if (c.refusal.empty()) continue;
        SCOPED_TRACE(c.name);
        folder.Write("copy.xml", c.xml);
        std::vector<std::pair<const char*, std::function<bool(platform::XmlDocument&)>>> loads = {
            {"file", [&](platform::XmlDocument& doc) { return doc.Load(folder.File("copy.xml")); }}};
        if (c.textToo) loads.push_back({"text", [&](platform::XmlDocument& doc) { return doc.LoadXml(c.xml); }});
        for (const auto& [way, load] : loads) {
            SCOPED_TRACE(way);
            DocumentRef doc = NewDocument();
            const auto start = Clock::now();
            EXPECT_FALSE(load(*doc));
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
            EXPECT_EQ(doc->GetParseError().code, kRefused);
            EXPECT_EQ(doc->GetParseError().reason, c.refusal);
        }
    }
}

// Shapes within the limits go to the component as before.
TEST_F(BoundedLoad, FilesAndTextsWithinTheLimitsLoad) {
    for (const LimitCase& c : ShapeLimitDocuments()) {
        if (!c.refusal.empty()) continue;
        SCOPED_TRACE(c.name);
        folder.Write("copy.xml", c.xml);
        DocumentRef doc = NewDocument();
        EXPECT_TRUE(doc->Load(folder.File("copy.xml"))) << doc->GetParseError().reason;
        if (c.textToo) {
            EXPECT_TRUE(doc->LoadXml(c.xml)) << doc->GetParseError().reason;
        }
    }
}

// What the component fetched and parsed itself is kept only within the limits:
// a document larger than 16 MiB fails as a body over the limit (resource not
// found, no fallback), one of a shape no feed has as a refused document. The
// request's response text stops at the size limit too.
TEST_F(BoundedLoad, FetchedDocumentsPastALimitAreNotKept) {
    DocumentRef within = NewDocument();
    EXPECT_TRUE(within->Load(server.Url("/attributes-within.xml"))) << within->GetParseError().reason;

    DocumentRef shape = NewDocument();
    EXPECT_FALSE(shape->Load(server.Url("/attributes.xml")));
    EXPECT_EQ(shape->GetParseError().code, kRefused);
    EXPECT_EQ(shape->GetParseError().reason, "An element has more than 128 attributes.\r\n");
    EXPECT_EQ(shape->DocumentElement(), nullptr);

    components.LimitLoadTime(30'000);
    DocumentRef large = NewDocument();
    EXPECT_FALSE(large->Load(server.Url("/large.xml")));
    EXPECT_EQ(large->GetParseError().code, platform::kResourceNotFound);
    EXPECT_EQ(large->DocumentElement(), nullptr);
    EXPECT_EQ(components.LastTransfer().error, "larger than 16 MiB unpacked");

    components.LimitLoadTime(30'000);
    auto request = components.CreateHttpRequest();
    request->Open("Get", server.Url("/large.xml"), false);
    request->Send();
    EXPECT_EQ(request->ResponseText(), "");
    EXPECT_EQ(components.LastTransfer().error, "larger than 16 MiB unpacked");
}

// A request goes out as it was opened, its headers with it, and answers its
// text, whether it runs on the caller's thread (no limit) or on a thread of its
// own within one.
TEST_F(BoundedLoad, RequestsGoAsOpenedWithinALimitAndWithout) {
    for (const std::uint32_t limitMs : {0u, 30'000u}) {
        SCOPED_TRACE(limitMs);
        components.LimitLoadTime(limitMs);
        const std::size_t before = server.Requests().size();
        auto request = components.CreateHttpRequest();
        ASSERT_NE(request, nullptr);
        request->Open("Get", server.Url("/feed.xml?limit=" + std::to_string(limitMs)), false);
        request->SetRequestHeader("Get", "TarnAgent");
        request->SetRequestHeader("X-Zweite", "zwei");
        request->Send();
        EXPECT_EQ(request->ResponseText(), kFeed);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().method, "GET");
        EXPECT_EQ(requests.back().target, "/feed.xml?limit=" + std::to_string(limitMs));
        EXPECT_EQ(requests.back().Header("Get"), "TarnAgent");
        EXPECT_EQ(requests.back().Header("X-Zweite"), "zwei");
        EXPECT_EQ(components.LastTransfer().error, "");
    }
}

// A component that gives no reason for a failed file (Wine's says "error" for
// every failure) leaves the layer to say whether the file is missing or broken.
TEST_F(BoundedLoad, AFailedFileSaysWhetherItIsMissingOrBroken) {
    DocumentRef missing = NewDocument();
    EXPECT_FALSE(missing->Load(folder.File("missing.xml")));
    EXPECT_EQ(missing->GetParseError().reason, "The system cannot locate the object specified.\r\n");

    folder.Write("broken.xml", "<rss><channel><title>t</titel></channel></rss>");
    DocumentRef broken = NewDocument();
    EXPECT_FALSE(broken->Load(folder.File("broken.xml")));
    const std::string reason = broken->GetParseError().reason;
    if (RunningUnderWine()) {
        EXPECT_EQ(reason, "The document could not be parsed.\r\n");
    }
    EXPECT_NE(reason, missing->GetParseError().reason);
    EXPECT_NE(broken->GetParseError().code, 0);
}

}  // namespace
}  // namespace vardel::testing
