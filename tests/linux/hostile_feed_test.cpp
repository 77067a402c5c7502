// Feeds and feed copies as a careless user or a hostile server would leave them,
// through the Linux XML document component: files that are not regular files,
// entities that expand beyond any sensible size, and documents that name an
// external DTD that is never read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "platform/components.h"
#include "platform/services.h"
#include "support/fakes.h"
#include "support/hostile_documents.h"
#include "support/http_server.h"

namespace vardel::testing {
namespace {

using platform::DocumentRef;

DocumentRef NewDocument() {
    DocumentRef doc = platform::Services().components->CreateXmlDocument();
    doc->SetAsync(false);
    doc->SetValidateOnParse(false);
    doc->SetResolveExternals(false);
    return doc;
}

// Loads path in a thread and waits at most a few seconds. A load that blocks on a
// FIFO is then released (by default by opening and closing the FIFO's other end),
// so that the test ends either way.
platform::ParseError LoadWithin(const std::string& path, bool& finished,
                                const std::function<void()>& release = {}) {
    DocumentRef doc = NewDocument();
    auto load = std::async(std::launch::async, [&] {
        doc->Load(path);
        return doc->GetParseError();
    });
    finished = load.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!finished && release) release();
    if (!finished && !release) {
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    return load.get();
}

TEST(NonRegularFiles, AreRefusedAsMissingWithoutBlocking) {
    TempFolder folder;
    const std::string fifo = folder.File("fifo.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string linkToFifo = folder.File("link.xml");
    ASSERT_EQ(::symlink(fifo.c_str(), linkToFifo.c_str()), 0);
    for (const std::string& path : {fifo, linkToFifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        bool finished = false;
        const platform::ParseError error = LoadWithin(path, finished);
        EXPECT_TRUE(finished) << "the load blocked";
        EXPECT_EQ(error.code, platform::kObjectNotFound);
        EXPECT_EQ(error.reason, "The system cannot locate the object specified.\r\n");
    }
}

TEST(NonRegularFiles, AFifoWithAWriterIsRefusedToo) {
    TempFolder folder;
    const std::string fifo = folder.File("fifo.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that keeps the FIFO open and writes a well-formed feed.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string feed = "<rss><channel><item><title>t</title></item></channel></rss>";
    ASSERT_EQ(::write(writer, feed.data(), feed.size()), static_cast<ssize_t>(feed.size()));
    bool finished = false;
    const platform::ParseError error = LoadWithin(fifo, finished, [&] { ::close(writer); });
    if (finished) ::close(writer);
    ::close(reader);
    EXPECT_TRUE(finished);
    EXPECT_EQ(error.code, platform::kObjectNotFound);
}

TEST(NonRegularFiles, AFolderIsStillRefusedAsAccessDenied) {
    TempFolder folder;
    bool finished = false;
    const platform::ParseError error = LoadWithin(folder.Path(), finished);
    EXPECT_TRUE(finished);
    EXPECT_EQ(static_cast<std::uint32_t>(error.code), 0x80070005u);
}

// ---- What entity references may expand to ------------------------------------------

constexpr std::size_t kBudget = 10u * 1024u * 1024u;
const std::string kOverBudget = "The entity references expand to more than 10485760 bytes.\r\n";

class ExpansionBudgetCases : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ExpansionBudgetCases, DecidesWhetherTheDocumentLoads) {
    DocumentRef doc = NewDocument();
    const bool within = GetParam().refusal.empty();
    EXPECT_EQ(doc->LoadXml(GetParam().xml), within);
    if (within) {
        EXPECT_EQ(doc->GetParseError().code, 0) << doc->GetParseError().reason;
    } else {
        EXPECT_EQ(static_cast<std::uint32_t>(doc->GetParseError().code), 0xC00CE50Du);
        EXPECT_EQ(doc->GetParseError().reason, GetParam().refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(HostileFeeds, ExpansionBudgetCases, ::testing::ValuesIn(ExpansionBudgetDocuments()));

// A document whose entity e is 64 KiB of text, used 160 times between a and b.
std::string WithinTheBudget() {
    return "<!DOCTYPE r [<!ENTITY e \"" + std::string(64 * 1024, 'x') + "\">]><r>a" + Repeat("&e;", 160) + "b</r>";
}

TEST(ExpansionBudget, TextOfADocumentWithinItIsWhole) {
    DocumentRef doc = NewDocument();
    ASSERT_TRUE(doc->LoadXml(WithinTheBudget()));
    const std::string text = doc->DocumentElement()->Text();
    EXPECT_EQ(text.size(), kBudget + 2);
    EXPECT_EQ(text.front(), 'a');
    EXPECT_EQ(text.back(), 'b');
}

// The bomb: a 1 MiB entity referenced 1024 times, as a file and over HTTP.
TEST(ExpansionBudget, LargeEntityReferencedOftenFailsWithoutExpanding) {
    const std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY big \"" + std::string(1024 * 1024, 'A') +
                             "\">]><rss><channel><item><title>" + Repeat("&big;", 1024) +
                             "</title></item></channel></rss>";
    TempFolder folder;
    folder.Write("bomb.xml", bomb);
    LoopbackHttpServer server([&](const HttpRequestSeen&) {
        HttpReply reply;
        reply.contentType = "application/xml";
        reply.body = bomb;
        return reply;
    });
    for (const std::string& address : {folder.File("bomb.xml"), server.Url("/bomb.xml")}) {
        SCOPED_TRACE(address);
        DocumentRef doc = NewDocument();
        EXPECT_FALSE(doc->Load(address));
        EXPECT_EQ(doc->GetParseError().reason, kOverBudget);
    }
}

// ---- Shapes that would keep the parser busy for minutes ------------------------------

class ShapeLimitCases : public ::testing::TestWithParam<LimitCase> {};

// The same verdict from a file, an HTTP body and a text, before any parse.
TEST_P(ShapeLimitCases, DecideWhetherTheDocumentLoads) {
    const LimitCase& c = GetParam();
    TempFolder folder;
    folder.Write("feed.xml", c.xml);
    LoopbackHttpServer server([&](const HttpRequestSeen&) {
        HttpReply reply;
        reply.body = c.xml;
        return reply;
    });
    std::vector<std::pair<std::string, std::function<bool(platform::XmlDocument&)>>> paths = {
        {"file", [&](platform::XmlDocument& doc) { return doc.Load(folder.File("feed.xml")); }},
        {"http", [&](platform::XmlDocument& doc) { return doc.Load(server.Url("/feed.xml")); }},
    };
    if (c.textToo) paths.push_back({"text", [&](platform::XmlDocument& doc) { return doc.LoadXml(c.xml); }});
    for (const auto& [path, load] : paths) {
        SCOPED_TRACE(path);
        DocumentRef doc = NewDocument();
        EXPECT_EQ(load(*doc), c.refusal.empty());
        if (c.refusal.empty()) {
            EXPECT_EQ(doc->GetParseError().code, 0) << doc->GetParseError().reason;
        } else {
            EXPECT_EQ(static_cast<std::uint32_t>(doc->GetParseError().code), 0xC00CE50Du);
            EXPECT_EQ(doc->GetParseError().reason, c.refusal);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HostileFeeds, ShapeLimitCases, ::testing::ValuesIn(ShapeLimitDocuments()));

// ---- The time limit of a load ---------------------------------------------------------

// A document within every limit that takes the parser a good while: the prefix
// of each name resolved through 63 declarations in scope.
std::string SlowButWithinTheLimits() {
    std::string xml = "<r xmlns:r='urn:r'><l" + Declarations(63) + ">";
    const std::string element = "<r:e r:a=''/>";
    xml.reserve(24u * 1024u * 1024u);
    while (xml.size() < 16u * 1024u * 1024u - 100) xml += element;
    return xml + "</l></r>";
}

// However long the parse would take, it ends when the time limit of the load is
// up, with a parse error that says so: as a file, a text, or an HTTP body (whose
// transfer may also be what the limit cuts, on a busy machine).
TEST(LoadTimeLimit, EndsEveryParse) {
    const std::string xml = SlowButWithinTheLimits();
    TempFolder folder;
    folder.Write("slow.xml", xml);
    LoopbackHttpServer server([&](const HttpRequestSeen&) {
        HttpReply reply;
        reply.body = xml;
        return reply;
    });
    platform::ComponentFactory& components = *platform::Services().components;
    const struct {
        const char* name;
        std::function<bool(platform::XmlDocument&)> load;
    } paths[] = {
        {"file", [&](platform::XmlDocument& doc) { return doc.Load(folder.File("slow.xml")); }},
        {"text", [&](platform::XmlDocument& doc) { return doc.LoadXml(xml); }},
        {"http", [&](platform::XmlDocument& doc) { return doc.Load(server.Url("/slow.xml")); }},
    };
    constexpr long kLimitMs = 250;
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        DocumentRef doc = NewDocument();
        const auto start = std::chrono::steady_clock::now();
        {
            const platform::LoadTimeLimit limit(components, kLimitMs);
            EXPECT_FALSE(path.load(*doc));
        }
        // The reason below shows that the limit ended the parse; this that it did
        // so soon after, with room for a busy machine and the sanitizers.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_LT(elapsed, std::chrono::milliseconds(kLimitMs + 4000));
        const platform::ParseError error = doc->GetParseError();
        if (path.name == std::string("http") && error.code == platform::kResourceNotFound) continue;
        EXPECT_EQ(static_cast<std::uint32_t>(error.code), 0xC00CE50Du);
        EXPECT_EQ(error.reason, "The time limit of 250 ms ran out while the document was parsed.\r\n");
    }
}

// The copy keeps the document as written: the entity of the attribute value,
// which the value does not keep, leaves no reference in the content either.
TEST(ExternalDtd, CopyHoldsNoReferenceThatTheFeedDidNotHave) {
    TempFolder folder;
    DocumentRef doc = NewDocument();
    ASSERT_TRUE(doc->Load(FixturePath("feeds/rss091_external_dtd.xml")));
    ASSERT_TRUE(doc->Save(folder.File("copy.xml")));
    const std::string copy = folder.Read("copy.xml");
    EXPECT_NE(copy.find("<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\""), std::string::npos);
    EXPECT_NE(copy.find("<title>Caf&eacute; &amp; Bar</title>"), std::string::npos) << copy;
    EXPECT_NE(copy.find("</link>\n<category domain=\"http://news.example/thma\">"), std::string::npos) << copy;
}

}  // namespace
}  // namespace vardel::testing
