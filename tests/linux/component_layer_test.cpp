// What only our own component layer promises beyond the Windows components: the
// limits that keep a fetch from exhausting memory or following redirects for ever,
// bounded entity expansion, pattern forms the Windows components under Wine cannot
// be asked about (they crash on some of them), and that the layer's shortcuts
// agree with its general evaluation.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/linux/xsl_pattern.h"
#include "platform/services.h"
#include "support/fakes.h"
#include "support/http_server.h"

namespace vardel::testing {
namespace {

using platform::DocumentRef;

// The response limit the layer is held to: 16 × 1024 × 1024 = 16,777,216 bytes, taken as the
// largest body that still loads.
constexpr std::size_t kLimit = 16u * 1024u * 1024u;

// Binary mode keeps the bytes as they are on disk, which the gzip fixture and the entity-bomb file
// need.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// ru_maxrss is the process's peak resident size in kilobytes on Linux; it never falls, so callers
// compare two readings rather than a single one.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// All tests share the one factory from Services(), so the layers under test are the ones the
// plug-in itself would get.
platform::ComponentFactory& Components() { return *platform::Services().components; }

// The third argument false makes Send wait for the reply, so ResponseText can be read straight
// after it; the tests expect "" from a refused or failed fetch.
std::string Fetch(const std::string& url) {
    auto request = Components().CreateHttpRequest();
    request->Open("Get", url, false);
    request->Send();
    return request->ResponseText();
}

// A well-formed XML body of exactly `size` bytes: items of about 1 KB.
std::string FeedOfSize(std::size_t size) {
    // head is 14 bytes, tail 16, and each full item 1014 (6 + 1000 + 7 + 1).
    const std::string head = "<rss><channel>", tail = "</channel></rss>";
    const std::string item = "<item>" + std::string(1000, 'x') + "</item>\n";
    std::string body = head;
    while (body.size() + item.size() + tail.size() <= size) body += item;
    // The padding item's own tags take 13 bytes, so size − body − tail − 13 'y's make the total
    // exact. For size 2000, one full item fits (14 + 1014 + 16 ≤ 2000), body is 1028, and the
    // padding is 2000 − 1028 − 16 − 13 = 943. The gap left after the loop must be at least 13
    // bytes; it is 572 for kLimit.
    body += "<item>" + std::string(size - body.size() - tail.size() - 13, 'y') + "</item>";
    return body + tail;
}

TEST(ComponentLimits, ResponsesOverSixteenMebibytesFail) {
    // The handler and serve both touch body, so each holds the mutex while reading or replacing
    // it.
    std::string body;
    std::mutex mutex;
    LoopbackHttpServer server([&](const HttpRequestSeen&) {
        std::lock_guard lock(mutex);
        HttpReply reply;
        reply.body = body;
        return reply;
    });
    const auto serve = [&](std::string b) {
        std::lock_guard lock(mutex);
        body = std::move(b);
    };

    serve(FeedOfSize(kLimit));
    // Confirms the helper really produces kLimit bytes, so the boundary checked below is the true
    // one.
    ASSERT_EQ(FeedOfSize(kLimit).size(), kLimit);
    DocumentRef doc = Components().CreateXmlDocument();
    EXPECT_TRUE(doc->Load(server.Url("/feed.xml"))) << "exactly the limit is still fine";
    EXPECT_EQ(Fetch(server.Url("/feed.xml")).size(), kLimit);

    // One byte over the limit: Load reports kResourceNotFound and Fetch returns nothing, not a
    // truncated body.
    serve(FeedOfSize(kLimit + 1));
    EXPECT_FALSE(doc->Load(server.Url("/feed.xml")));
    EXPECT_EQ(doc->GetParseError().code, platform::kResourceNotFound);
    EXPECT_EQ(Fetch(server.Url("/feed.xml")), "");
}

TEST(ComponentLimits, CompressedBodyIsLimitedByItsUnpackedSize) {
    HttpReply reply;
    reply.body = FileBytes(FixturePath("feeds/gzip_bomb.xml.gz"));  // 17 KB, 17 MiB unpacked
    // With this header the layer unpacks the body, and the limit then applies to the 17 MiB that
    // come out, not to the 17 KB sent.
    reply.headers.push_back({"Content-Encoding", "gzip"});
    LoopbackHttpServer server([&](const HttpRequestSeen&) { return reply; });
    DocumentRef doc = Components().CreateXmlDocument();
    EXPECT_FALSE(doc->Load(server.Url("/feed.xml")));
    EXPECT_EQ(doc->GetParseError().code, platform::kResourceNotFound);
    EXPECT_EQ(Fetch(server.Url("/feed.xml")), "");
}

TEST(ComponentLimits, AtMostFiveRedirectsAreFollowed) {
    // "/hop/N" redirects to "/hop/N-1"; "/hop/0" is the feed.
    LoopbackHttpServer server([](const HttpRequestSeen& request) {
        HttpReply reply;
        // substr(5) skips "/hop/", so "/hop/6" gives 6. Starting at /hop/5 takes exactly five
        // redirects to reach /hop/0; /hop/6 needs six, one more than allowed.
        const int n = std::stoi(request.target.substr(5));
        if (n == 0) {
            reply.body = "<rss><channel><title>Ziel</title></channel></rss>";
        } else {
            reply.status = 302;
            reply.headers.push_back({"Location", "/hop/" + std::to_string(n - 1)});
        }
        return reply;
    });
    DocumentRef doc = Components().CreateXmlDocument();
    EXPECT_TRUE(doc->Load(server.Url("/hop/5")));
    EXPECT_EQ(platform::TextOf(doc->DocumentElement()), "Ziel");
    EXPECT_FALSE(doc->Load(server.Url("/hop/6")));
    EXPECT_EQ(doc->GetParseError().code, platform::kResourceNotFound);
    EXPECT_EQ(Fetch(server.Url("/hop/5")), "<rss><channel><title>Ziel</title></channel></rss>");
    EXPECT_EQ(Fetch(server.Url("/hop/6")), "");
}

TEST(ComponentLimits, OnlyHttpAndHttpsAreFetched) {
    DocumentRef doc = Components().CreateXmlDocument();
    // The fixture exists, so the empty result comes from the scheme check and not from a missing
    // file.
    EXPECT_EQ(Fetch("file://" + FixturePath("feeds/xxe_secret.txt")), "");
    EXPECT_EQ(Fetch("ftp://127.0.0.1/feed.xml"), "");
    // A redirect to a local file is not followed either.
    LoopbackHttpServer server([](const HttpRequestSeen&) {
        HttpReply reply;
        reply.status = 302;
        reply.headers.push_back({"Location", "file://" + FixturePath("feeds/xxe_secret.txt")});
        return reply;
    });
    // The redirect's target has the file scheme, so it is refused just as a direct file address
    // is.
    EXPECT_EQ(Fetch(server.Url("/feed.xml")), "");
    EXPECT_FALSE(doc->Load(server.Url("/feed.xml")));
}

TEST(ComponentLimits, HeaderLinesCannotSmuggleInFurtherLines) {
    LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpReply{}; });
    auto request = Components().CreateHttpRequest();
    request->Open("Get", server.Url("/feed.xml"), false);
    // CRLF in a value would start a new header line; here the name is "Get", which the check below
    // looks for.
    request->SetRequestHeader("Get", "TarnAgent\r\nX-Smuggled: 1");
    // CRLF in the name is refused the same way as in a value.
    request->SetRequestHeader("X-Bad\r\nX-Smuggled", "2");
    request->SetRequestHeader("X-Fine", "3");
    request->Send();
    ASSERT_EQ(server.Requests().size(), 1u);
    const HttpRequestSeen seen = server.Requests()[0];
    EXPECT_EQ(seen.Header("X-Smuggled"), "");
    // The header is dropped entirely, not cut at the CR, so no part of "TarnAgent" reaches the
    // server.
    EXPECT_EQ(seen.Header("Get"), "") << "the whole line is left out";
    EXPECT_EQ(seen.Header("X-Fine"), "3");
}

TEST(ComponentLimits, EntityBombNeitherExpandsNorGrowsMemory) {
    const long before = PeakKilobytes();
    // Three rounds through both Load and LoadXml, so memory kept after each refused load would add
    // up in the peak.
    for (int i = 0; i < 3; ++i) {
        DocumentRef doc = Components().CreateXmlDocument();
        EXPECT_FALSE(doc->Load(FixturePath("feeds/billion_laughs.xml")));
        EXPECT_FALSE(doc->LoadXml(FileBytes(FixturePath("feeds/billion_laughs.xml"))));
    }
    // 32 × 1024 KB is a 32 MiB allowance; the bomb's full expansion is meant to push far beyond
    // it.
    EXPECT_LT(PeakKilobytes() - before, 32 * 1024) << "kilobytes of peak memory added by the bomb";
}

// ---- Pattern forms beyond what the contract suite asks of both layers -----------------

TEST(ComponentPatterns, FurtherForms) {
    DocumentRef doc = Components().CreateXmlDocument();
    ASSERT_TRUE(doc->LoadXml(
        "<r xmlns:m='urn:m'>\n  <a k='Eins'>one</a>\n  <!--c1-->\n  <?p data?>\n  <m:b>two</m:b>\n"
        "  <m:c m:k='x'>three</m:c>\n  <a k='eins'>four</a>\n</r>"));
    const platform::NodeRef root = doc->DocumentElement();
    struct Case {
        const char* pattern;
        long count;
        const char* firstText;
    };
    // Children of r are a, comment, pi, m:b, m:c, a. Positions count from zero, so node()[1] is
    // the comment. text() finds only whitespace text, which is skipped. $ieq$ ignores case, so
    // both "Eins" and "eins" match, while = does not. In *[index() $ge$ 2], the elements are
    // indexed a 0, m:b 1, m:c 2, a 3, giving two nodes, the first being "three".
    const Case cases[] = {
        {"node()", 6, "one"},          // whitespace-only text nodes do not count
        {"node()[1]", 1, "c1"},
        {"text()", 0, ""},
        {"comment()", 1, "c1"},
        {"pi()", 1, "data"},
        {"m:*", 2, "two"},
        {"m:c/@*", 1, "x"},
        {"m:c/@m:k", 1, "x"},
        {"a/@*", 2, "Eins"},
        {"a[@k $ieq$ 'EINS']", 2, "one"},
        {"a[@k $ine$ 'EINS']", 0, ""},
        {"a[@k = 'eins']", 1, "four"},
        {"a[-1]", 0, ""},
        {"a[last()]", 1, "four"},
        {"*[index() $ge$ 2]", 2, "three"},
        {"*[(index() = 0 $or$ index() = 3) $and$ @k]", 2, "one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const platform::NodeListRef list = root->SelectNodes(c.pattern);
        // A null list would mean the pattern was refused outright, which would make the count
        // checks meaningless.
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Length(), c.count);
        EXPECT_EQ(platform::TextOf(root->SelectSingleNode(c.pattern)), c.firstText);
    }
}

std::vector<std::string> TextsOf(const platform::NodeListRef& list) {
    std::vector<std::string> texts;
    for (long i = 0; i < platform::LengthOf(list); ++i) texts.push_back(platform::TextOf(list->Item(i)));
    return texts;
}

// Plain paths are followed directly and document-wide names come from the index
// made while parsing; both must select exactly what the general evaluation does
// ("./" in front makes a pattern take the general way).
TEST(ComponentPatterns, ShortcutsSelectWhatTheGeneralEvaluationSelects) {
    for (const char* fixture :
         {"feeds/rss2_extensions.xml", "feeds/rdf10.xml", "feeds/atom.xml", "extraction/nested.xml"}) {
        SCOPED_TRACE(fixture);
        DocumentRef doc = Components().CreateXmlDocument();
        ASSERT_TRUE(doc->Load(FixturePath(fixture)));
        const platform::NodeRef root = doc->DocumentElement();
        for (const char* path : {"channel", "channel/item", "channel/item[1]", "channel/item[2]/title",
                                 "channel/item/dc:subject[1]", "channel/item[0]/media:content/@url",
                                 "channel/item/category/@domain", "channel/*[3]", "*/*[0]", "item/@rdf:about",
                                 "item[1]/dc:date", "entry/link/@href", "entry[0]/*", "channel/item[7]",
                                 "x:channel", "channel/x:item", "@missing", "channel//dc:subject",
                                 "channel//category/@domain", "*//*", "item//x:title", "entry//@href"}) {
            SCOPED_TRACE(path);
            const std::string general = std::string("./") + path;
            EXPECT_EQ(TextsOf(root->SelectNodes(path)), TextsOf(root->SelectNodes(general)));
            EXPECT_EQ(platform::TextOf(root->SelectSingleNode(path)), platform::TextOf(root->SelectSingleNode(general)));
        }
        for (const char* absolute : {"/rss/channel/title", "/rdf:RDF/item[1]/title", "/feed/entry[1]/title", "/*",
                                     "//item", "//title", "//*", "//item/@rdf:about", "//entry/link/@href",
                                     "/rss//item", "//nothing"}) {
            SCOPED_TRACE(absolute);
            // "/." before an absolute pattern, e.g. "/./rss/channel/title" or "/.//item", keeps
            // the same selection but bypasses the absolute-path shortcut.
            const std::string general = std::string("/.") + absolute;
            EXPECT_EQ(TextsOf(root->SelectNodes(absolute)), TextsOf(root->SelectNodes(general)));
            EXPECT_EQ(platform::TextOf(root->SelectSingleNode(absolute)),
                      platform::TextOf(root->SelectSingleNode(general)));
        }
        // Names with unbound or missing prefixes ("x:title", "RDF", "li") check that the index
        // matches names as written, just as the general evaluation does.
        for (const char* name : {"item", "title", "dc:creator", "dc:subject", "media:title", "rss", "rdf:RDF",
                                 "rdf:li", "entry", "link", "nothing", "dc:nothing", "x:title", "RDF", "li"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(TextsOf(doc->GetElementsByTagName(name)), TextsOf(doc->SelectNodes(std::string("//") + name)));
        }
    }
}

// SELECTSINGLENODE of "P[k]" answers from one evaluation of P per context node
// where the position counts per parent; SELECTNODES always evaluates the whole
// pattern. Both must agree on the first node, for every k, on items nested in
// items and spread over several parents, and for the forms that do not count per
// parent ("|", "..", "ancestor()").
TEST(ComponentPatterns, PositionsPerParentSelectWhatTheGeneralEvaluationSelects) {
    DocumentRef doc = Components().CreateXmlDocument();
    ASSERT_TRUE(doc->Load(FixturePath("extraction/nested.xml")));
    const platform::NodeRef root = doc->DocumentElement();
    // With zero-based positions, "channel[1]" is the second channel. It serves as a context whose
    // items sit under a parent other than the root.
    const platform::NodeRef secondChannel = root->SelectSingleNode("channel[1]");
    ASSERT_NE(secondChannel, nullptr);
    // Several nodes share a text, so the id attribute is added to tell them apart; "none" stands
    // for no node at all.
    auto signature = [](const platform::NodeRef& node) {
        return node ? platform::TextOf(node) + "#" + node->GetAttribute("id") : std::string("none");
    };
    for (const platform::NodeRef& context : {root, secondChannel}) {
        for (const char* base : {"//item", "channel//item", ".//item", "//item[@kind]", "channel/item[@kind]",
                                 "//item/item", "//item/@id", "//item/@*", "//title/text()", "//*", "*",
                                 "//item[0]", "//item[end()]", "channel/item | channel/title", "//item/..",
                                 "//title/ancestor(channel)", "/", "//nothing"}) {
            // k runs to 4, past the number of matches for many bases, so the "no node" answer is
            // compared as well.
            for (int k = 0; k < 5; ++k) {
                const std::string pattern = std::string(base) + "[" + std::to_string(k) + "]";
                SCOPED_TRACE(pattern);
                const platform::NodeListRef all = context->SelectNodes(pattern);
                // An absent list counts as no first node, giving the signature "none".
                const std::string expected = signature(all ? all->Item(0) : nullptr);
                EXPECT_EQ(signature(context->SelectSingleNode(pattern)), expected);
                // Asking again checks that the first call leaves nothing behind that changes a
                // second answer for the same context.
                EXPECT_EQ(signature(context->SelectSingleNode(pattern)), expected) << "asked again";
            }
        }
    }
}

TEST(ComponentPatterns, TranslationKeepsNamesAsWrittenAndCountsFromZero) {
    using platform::linux_layer::XslPatternToXPath;
    // Zero-based [0] becomes XPath's [1], and each name is compared through name(), so prefixes
    // match as written without any namespace binding.
    EXPECT_EQ(XslPatternToXPath("channel/item[0]"), "*[name()='channel']/*[name()='item'][1]");
    EXPECT_EQ(XslPatternToXPath("//dc:date"), "//*[name()='dc:date']");
    EXPECT_EQ(XslPatternToXPath("@rdf:about"), "@*[name()='rdf:about']");
    // end() is rewritten as a test for the last position.
    EXPECT_EQ(XslPatternToXPath("item[end()]"), "*[name()='item'][(position()=last())]");
    for (const char* malformed : {"a[]", "a]", "a[0", "a:", "a/@", "$eq$", "a[$foo$ b]", "a[b $eq$]",
                                  "ancestor()", "a!b", "(a)", "a[1]]", "a[text(]", "a[.=\"\b\"]"}) {
        SCOPED_TRACE(malformed);
        // A pattern the translation cannot read yields no XPath at all, rather than a partial
        // translation.
        EXPECT_EQ(XslPatternToXPath(malformed), std::nullopt);
    }
}

}  // namespace
}  // namespace vardel::testing
