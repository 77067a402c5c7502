// The network side of the component contract against a loopback HTTP server:
// LOAD of http addresses and the HTTP request component. Written against the
// platform's own components only, so the same cases run under Wine against the
// Windows components; named deviations are skipped there.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/components.h"
#include "platform/services.h"
#include "support/fakes.h"
#include "support/http_server.h"
#include "support/platform_check.h"

namespace vardel::testing {
namespace {

using platform::DocumentRef;

// Default body the server gives. It has two items, and the load test expects `item[1]` to be
// "Zweite Meldung", so `SelectSingleNode` indexes count from zero here.
const std::string kFeed =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<rss version=\"2.0\"><channel><title>Kanal</title>"
    "<item><title>Erste Meldung</title><link>http://example.test/1</link></item>"
    "<item><title>Zweite Meldung</title><link>http://example.test/2</link></item>"
    "</channel></rss>\n";

std::string FileBytes(const std::string& path) {
    // Binary mode keeps gzip and UTF-16 fixture bytes exactly as stored, so the components see the
    // same bytes a server would send.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Defaults to a 200 XML answer, so most call sites only give the body; status and type matter only
// for the error and plain-text cases.
HttpReply Reply(std::string body, int status = 200, std::string type = "application/xml") {
    HttpReply reply;
    reply.status = status;
    reply.contentType = std::move(type);
    reply.body = std::move(body);
    return reply;
}

// A server whose answer each test sets; the paths "/moved" and "/loop..."
// redirect.
class ComponentHttp : public ::testing::Test {
protected:
    ComponentHttp()
        : server([this](const HttpRequestSeen& request) {
              std::lock_guard lock(mutex);
              return answer(request);
          }) {}

    void Serve(const HttpReply& reply) {
        std::lock_guard lock(mutex);
        // The reply is copied into the handler, so every later request gets the same answer until
        // `Serve` or `Answer` is called again.
        answer = [reply](const HttpRequestSeen&) { return reply; };
    }
    void Answer(std::function<HttpReply(const HttpRequestSeen&)> handler) {
        std::lock_guard lock(mutex);
        answer = std::move(handler);
    }

    platform::ComponentFactory& Components() { return *platform::Services().components; }

    DocumentRef NewDocument() {
        DocumentRef doc = Components().CreateXmlDocument();
        EXPECT_NE(doc, nullptr);
        // Synchronous loading makes `Load` return only once fetching and parsing are done, so the
        // result and parse error can be checked on the next line.
        doc->SetValidateOnParse(false);
        doc->SetAsync(false);
        return doc;
    }

    // The HTTP fetch as the plug-in makes it; the response text.
    std::string Fetch(const std::string& url) {
        std::unique_ptr<platform::HttpRequest> request = Components().CreateHttpRequest();
        EXPECT_NE(request, nullptr) << "the HTTP request component must be available";
        // After the recorded failure, the empty text lets the calling test carry on without a null
        // dereference.
        if (!request) return {};
        // Mixed-case "Get" and a header line literally named "Get" reproduce the plug-in's own
        // request; the false argument makes `Send` block until the response arrives.
        request->Open("Get", url, false);
        request->SetRequestHeader("Get", "TarnAgent");
        request->Send();
        return request->ResponseText();
    }

    // `mutex` and `answer` are declared before `server`, so both exist before the server can call
    // its handler and are destroyed only after the server has been.
    std::mutex mutex;
    std::function<HttpReply(const HttpRequestSeen&)> answer = [](const HttpRequestSeen&) {
        return Reply(kFeed);
    };
    LoopbackHttpServer server;
};

// ---- LOAD of http addresses -------------------------------------------------------------

TEST_F(ComponentHttp, LoadsAFeedFromItsAddress) {
    DocumentRef doc = NewDocument();
    // The query string is kept to check below that the target reaches the server unchanged.
    ASSERT_TRUE(doc->Load(server.Url("/feed.xml?x=1"))) << doc->GetParseError().reason;
    EXPECT_EQ(doc->GetParseError().code, 0);
    EXPECT_EQ(platform::TextOf(doc->SelectSingleNode("rss/channel/item[1]/title")), "Zweite Meldung");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/feed.xml?x=1");
    // Only checks that gzip is offered among the encodings, not the exact header value.
    EXPECT_NE(requests[0].Header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(ComponentHttp, LoadFollowsARedirect) {
    Answer([this](const HttpRequestSeen& request) {
        if (request.target == "/moved") {
            HttpReply reply = Reply("<html>moved</html>", 302, "text/html");
            // An absolute Location pointing back at this server. The 302 body is HTML and must not
            // be what gets parsed.
            reply.headers.push_back({"Location", server.Url("/feed.xml")});
            return reply;
        }
        return Reply(kFeed);
    });
    DocumentRef doc = NewDocument();
    ASSERT_TRUE(doc->Load(server.Url("/moved"))) << doc->GetParseError().reason;
    EXPECT_EQ(platform::TextOf(doc->SelectSingleNode("rss/channel/title")), "Kanal");
    // One request for "/moved" and one for "/feed.xml" after following the redirect.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(ComponentHttp, LoadDecodesAGzipBody) {
    HttpReply reply = Reply(FileBytes(FixturePath("feeds/small_utf-8.xml.gz")));
    reply.headers.push_back({"Content-Encoding", "gzip"});
    Serve(reply);
    DocumentRef doc = NewDocument();
    ASSERT_TRUE(doc->Load(server.Url("/feed.xml"))) << doc->GetParseError().reason;
    // The expected text is Windows-1252 bytes, so `TextOf` hands back text in that code page after
    // the gzip body is unpacked.
    EXPECT_EQ(platform::TextOf(doc->SelectSingleNode("rss/channel/item/title")), "Gr\xFC\xDF" "e aus K\xF6ln");
}

TEST_F(ComponentHttp, LoadDecodesTheEncodingOfTheBody) {
    // The same text is stored in three encodings; each must decode to the same Windows-1252 bytes,
    // where `\x80` is the euro sign and `\x97` the em dash.
    for (const char* fixture : {"feeds/small_windows-1252.xml", "feeds/small_iso-8859-1.xml", "feeds/small_utf-16.xml"}) {
        SCOPED_TRACE(fixture);
        Serve(Reply(FileBytes(FixturePath(fixture))));
        DocumentRef doc = NewDocument();
        ASSERT_TRUE(doc->Load(server.Url("/feed.xml"))) << doc->GetParseError().reason;
        EXPECT_EQ(platform::TextOf(doc->SelectSingleNode("rss/channel/item/description")), "Preis: 5 \x80 \x97 g\xFCnstig");
    }
}

TEST_F(ComponentHttp, UnreachableAddressesFailToLoad) {
    DocumentRef doc = NewDocument();
    // Nothing listens on `RefusedPort`, so the connection fails before any HTTP exchange.
    EXPECT_FALSE(doc->Load("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::RefusedPort()) + "/feed.xml"));
    EXPECT_NE(doc->GetParseError().code, 0);
    EXPECT_EQ(doc->DocumentElement(), nullptr);
}

TEST_F(ComponentHttp, ErrorStatusFailsToLoadEvenWithAWellFormedBody) {
    // Skips this test under Wine, where the deviation named here applies.
    VARDEL_WINE_DEVIATION("Wine loads the body of an HTTP error status when it is well-formed");
    Serve(Reply("<html><body>Not Found</body></html>", 404, "text/html"));
    DocumentRef doc = NewDocument();
    EXPECT_FALSE(doc->Load(server.Url("/missing.xml")));
    EXPECT_NE(doc->GetParseError().code, 0);
    EXPECT_EQ(doc->DocumentElement(), nullptr);
}

TEST_F(ComponentHttp, UnreachableAddressesAreResourceNotFound) {
    VARDEL_WINE_DEVIATION("every load failure is 0x80004005 under Wine, never 0x800C0005");
    Answer([](const HttpRequestSeen& request) {
        // An error page that happens to be well-formed XML is still an error.
        if (request.target == "/xml-error") return Reply("<error>gone</error>", 404);
        if (request.target == "/server-error") return Reply("<error>oops</error>", 500);
        return Reply("<html><body>Not Found</body></html>", 404, "text/html");
    });
    // Covers a 404 HTML page, a 404 and a 500 with XML bodies, a refused port, and a host under
    // the reserved ".invalid" name, which never resolves. All five must report the same code and
    // text.
    for (const std::string& url : {server.Url("/missing.xml"), server.Url("/xml-error"), server.Url("/server-error"),
                                   "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::RefusedPort()) + "/feed.xml",
                                   std::string("http://nonexistent.invalid/feed.xml")}) {
        SCOPED_TRACE(url);
        DocumentRef doc = NewDocument();
        EXPECT_FALSE(doc->Load(url));
        EXPECT_EQ(doc->GetParseError().code, platform::kResourceNotFound);
        EXPECT_EQ(doc->GetParseError().reason, "The system cannot locate the resource specified.\r\n");
    }
}

TEST_F(ComponentHttp, BodyThatIsNotWellFormedIsAParseError) {
    // A mismatched end tag, plain text and an empty body: each reaches the parser, so each must
    // fail as a parse error and not as not-found.
    for (const HttpReply& reply : {Reply("<rss><channel><title>x</titel></channel></rss>"),
                                   Reply("Dies ist kein XML.", 200, "text/plain"),
                                   Reply("", 200)}) {
        SCOPED_TRACE(reply.body);
        Serve(reply);
        DocumentRef doc = NewDocument();
        EXPECT_FALSE(doc->Load(server.Url("/feed.xml")));
        EXPECT_NE(doc->GetParseError().code, 0);
        EXPECT_NE(doc->GetParseError().code, platform::kResourceNotFound)
            << "the plug-in tries its HTTP fallback only for this kind of failure";
    }
}

TEST_F(ComponentHttp, LoadNeverFetchesExternalEntitiesOrDtds) {
    // The feed names a DTD and an external entity on this same server; any request for them would
    // show up in the request list.
    Answer([this](const HttpRequestSeen& request) {
        if (request.target == "/feed.xml")
            return Reply("<?xml version=\"1.0\"?>\n<!DOCTYPE rss SYSTEM \"" + server.Url("/rss.dtd") +
                         "\" [\n<!ENTITY secret SYSTEM \"" + server.Url("/secret") + "\">\n]>\n"
                         "<rss><channel><title>[&secret;]</title></channel></rss>");
        return Reply("TOP-SECRET", 200, "text/plain");
    });
    for (const bool turnOff : {false, true}) {
        SCOPED_TRACE(turnOff ? "RESOLVEEXTERNALS false" : "default settings");
        DocumentRef doc = NewDocument();
        if (turnOff) doc->SetResolveExternals(false);
        // The load result is not checked. Only whether the secret text got into the document and
        // which addresses were requested matter.
        doc->Load(server.Url("/feed.xml"));
        EXPECT_EQ(doc->Text().find("TOP-SECRET"), std::string::npos);
    }
    // Every recorded request must be the feed itself, under both settings.
    for (const HttpRequestSeen& request : server.Requests()) EXPECT_EQ(request.target, "/feed.xml");
}

// ---- The HTTP request component ---------------------------------------------------------

TEST_F(ComponentHttp, RequestSendsGetWithTheAddedHeaderLine) {
    EXPECT_EQ(Fetch(server.Url("/feed.xml")), kFeed);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET") << "the method text \"Get\" goes out in capitals";
    EXPECT_EQ(requests[0].target, "/feed.xml");
    EXPECT_EQ(requests[0].Header("Get"), "TarnAgent");
    int getLines = 0;
    // Counts exact matches so a duplicated header line also fails the test.
    for (const auto& [name, value] : requests[0].headers) getLines += name == "Get";
    EXPECT_EQ(getLines, 1) << "one header line named exactly \"Get\"";
}

TEST_F(ComponentHttp, RequestHeaderCanReplaceTheUserAgent) {
    std::unique_ptr<platform::HttpRequest> request = Components().CreateHttpRequest();
    ASSERT_NE(request, nullptr);
    request->Open("GET", server.Url("/feed.xml"), false);
    // Setting "User-Agent" must replace the component's own value rather than add a second line.
    request->SetRequestHeader("User-Agent", "TarnAgent");
    request->Send();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "TarnAgent");
}

TEST_F(ComponentHttp, ResponseTextIsDecodedAsUtf8) {
    struct Case {
        const char* name;
        std::string body;
        std::string text;
    };
    // The expected texts are Windows-1252 bytes. Characters outside that code page become "?", so
    // the UTF-8 "Łódź" comes out as "?ód?".
    const Case cases[] = {
        {"UTF-8", "<a>\xC3\x84rger \xC3\xBC" "ber Ma\xC3\x9F \xE2\x82\xAC \xE2\x80\x94 \xC5\x81\xC3\xB3" "d\xC5\xBA</a>",
         "<a>\xC4rger \xFC" "ber Ma\xDF \x80 \x97 ?\xF3" "d?</a>"},
        // Windows-1252 bytes are not UTF-8: each stray byte is one replacement
        // character, even when the XML declaration names the encoding.
        {"Windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xC4rger \xFC" "ber Ma\xDF \x80</a>",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>?rger ?ber Ma? ?</a>"},
    };
    // Each case replaces the served body before fetching, so the cases do not share an answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(Reply(c.body));
        EXPECT_EQ(Fetch(server.Url("/feed.xml")), c.text);
    }
}

TEST_F(ComponentHttp, ResponseTextDecodesByTheByteOrderMarkAndLeavesItOut) {
    VARDEL_WINE_DEVIATION("Wine keeps a leading U+FEFF in RESPONSETEXT");
    // The UTF-8 byte order mark must select the decoding and be dropped, leaving only "<a>ä</a>".
    Serve(Reply("\xEF\xBB\xBF<a>\xC3\xA4</a>"));
    EXPECT_EQ(Fetch(server.Url("/feed.xml")), "<a>\xE4</a>");
    // The explicit length of 10 keeps the embedded zero bytes. After the FF FE mark this is
    // UTF-16LE "<", "ä", ">" and U+20AC, which becomes "<\xE4>\x80" in Windows-1252.
    Serve(Reply(std::string("\xFF\xFE<\0\xE4\0>\0\xAC\x20", 10)));
    EXPECT_EQ(Fetch(server.Url("/feed.xml")), "<\xE4>\x80") << "UTF-16LE";
}

TEST_F(ComponentHttp, RequestFollowsARedirectAndGivesErrorPagesAsTheyCame) {
    Answer([this](const HttpRequestSeen& request) {
        if (request.target == "/moved") {
            // The relative Location must be resolved against the requested address.
            HttpReply reply = Reply("", 301);
            reply.headers.push_back({"Location", "/feed.xml"});  // relative
            return reply;
        }
        if (request.target == "/feed.xml") return Reply(kFeed);
        // Everything other than the two known paths gets a 404 with an XML body.
        return Reply("<error>not here</error>", 404);
    });
    EXPECT_EQ(Fetch(server.Url("/moved")), kFeed);
    EXPECT_EQ(Fetch(server.Url("/other")), "<error>not here</error>")
        << "the request component does not judge the status; the plug-in does not either";
}

TEST_F(ComponentHttp, FailedRequestLeavesNoResponseText) {
    // A refused connection yields an empty response text, not an error page.
    EXPECT_EQ(Fetch("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::RefusedPort()) + "/feed.xml"), "");
}

TEST_F(ComponentHttp, SilentServerEndsWithinTheTransferTimeOut) {
#ifdef _WIN32
    // The system's request component keeps its own time-outs, which the plug-in
    // does not set (and MSXML2.XMLHTTP offers no way to); under Wine SEND to a
    // silent server had not returned after nine minutes. Only the site's time
    // limit ends it there (ServerThatNeverAnswersEndsWithTheTimeOut).
    GTEST_SKIP() << "the Windows request component has no transfer time-out of ours";
#endif
    // The one slow test: the component gives up after its time-out (30 s on our
    // layer) instead of blocking the host for ever.
    HttpReply silent;
    // The server accepts the request but never replies, so only the component's transfer time-out
    // can end `Send`.
    silent.neverAnswer = true;
    Serve(silent);
    EXPECT_EQ(Fetch(server.Url("/feed.xml")), "");
    // Exactly one request reaches the server; the component does not retry after the time-out.
    EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
}  // namespace vardel::testing
