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

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// A document whose entity e is 64 KiB of text, used `times` times in the way given.
std::string Expanding(std::size_t times, const std::string& use) {
    return "<!DOCTYPE r [<!ENTITY e \"" + std::string(64 * 1024, 'x') + "\">]>" + use.substr(0, use.find('#')) +
           Repeat("&e;", times) + use.substr(use.find('#') + 1);
}

struct BudgetCase {
    const char* name;
    std::string xml;
    bool loads;
    std::string reason = kOverBudget;
};

std::ostream& operator<<(std::ostream& out, const BudgetCase& c) { return out << c.name; }

class ExpansionBudgetCases : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(ExpansionBudgetCases, DecidesWhetherTheDocumentLoads) {
    DocumentRef doc = NewDocument();
    EXPECT_EQ(doc->LoadXml(GetParam().xml), GetParam().loads);
    if (GetParam().loads) {
        EXPECT_EQ(doc->GetParseError().code, 0) << doc->GetParseError().reason;
    } else {
        EXPECT_EQ(static_cast<std::uint32_t>(doc->GetParseError().code), 0xC00CE50Du);
        EXPECT_EQ(doc->GetParseError().reason, GetParam().reason);
    }
}

// A document of 11 MiB: its references may stand for as much as the document.
std::string LargeExpanding(std::size_t times) {
    return Expanding(times, "<r>#" + Repeat("<!--" + std::string(1024 * 1024 - 7, 'p') + "-->", 11) + "</r>");
}

std::string OverBudgetOf(std::size_t documentBytes) {
    return "The entity references expand to more than " + std::to_string(documentBytes) + " bytes.\r\n";
}

// Two declarations, 64 KiB in all (libxml2 2.9.14 takes a parameter entity of
// one declaration only once).
std::string ParameterEntityText() { return "<!ENTITY x '" + std::string(64 * 1024 - 29, 'x') + "'><!ENTITY y 'y'>"; }

// 160 references of 64 KiB are exactly 10 MiB.
INSTANTIATE_TEST_SUITE_P(
    HostileFeeds, ExpansionBudgetCases,
    ::testing::Values(BudgetCase{"ContentUpToTheBudget", Expanding(160, "<r>#</r>"), true},
                      BudgetCase{"ContentBeyondIt", Expanding(161, "<r>#</r>"), false},
                      BudgetCase{"SpreadOverElements", Expanding(161, "<r>" + Repeat("<i>&e;</i>", 100) + "#</r>"), false},
                      BudgetCase{"AttributeValues", Expanding(161, "<r a='#'/>"), false},
                      BudgetCase{"ContentAndAttributesTogether", Expanding(81, "<r a='" + Repeat("&e;", 80) + "'>#</r>"),
                                 false},
                      // f holds e 64 times: 4 MiB for each f
                      BudgetCase{"NestedEntity",
                                 "<!DOCTYPE r [<!ENTITY e \"" + std::string(64 * 1024, 'x') + "\"><!ENTITY f \"" +
                                     Repeat("&e;", 64) + "\">]><r>&f;&f;&f;</r>",
                                 false},
                      BudgetCase{"NestedEntityWithin",
                                 "<!DOCTYPE r [<!ENTITY e \"" + std::string(64 * 1024, 'x') + "\"><!ENTITY f \"" +
                                     Repeat("&e;", 64) + "\">]><r>&f;&f;</r>",
                                 true},
                      // a parameter entity's text, read again as declarations at every reference
                      BudgetCase{"ParameterEntitiesUpToTheBudget",
                                 "<!DOCTYPE r [<!ENTITY % p \"" + ParameterEntityText() + "\">" +
                                     Repeat("%p;", 160) + "]><r/>",
                                 true},
                      BudgetCase{"ParameterEntitiesBeyondIt",
                                 "<!DOCTYPE r [<!ENTITY % p \"" + ParameterEntityText() + "\">" +
                                     Repeat("%p;", 161) + "]><r/>",
                                 false},
                      BudgetCase{"NestedParameterEntities",
                                 "<!DOCTYPE r [<!ENTITY % e \"" + ParameterEntityText() + "\"><!ENTITY % f \"" +
                                     Repeat("&#37;e;", 64) + "\">%f;%f;%f;]><r/>",
                                 false},
                      // references before the bulk of the document: the verdict is on its whole size
                      BudgetCase{"LargeDocumentUpToItsSize", LargeExpanding(176), true},
                      BudgetCase{"LargeDocumentBeyondItsSize", LargeExpanding(178), false,
                                 OverBudgetOf(LargeExpanding(178).size())}));

TEST(ExpansionBudget, TextOfADocumentWithinItIsWhole) {
    DocumentRef doc = NewDocument();
    ASSERT_TRUE(doc->LoadXml(Expanding(160, "<r>a#b</r>")));
    const std::string text = doc->DocumentElement()->Text();
    EXPECT_EQ(text.size(), kBudget + 2);
    EXPECT_EQ(text.front(), 'a');
    EXPECT_EQ(text.back(), 'b');
}

// The issue's bomb: a 1 MiB entity referenced 1024 times, as a file and over HTTP.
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

const std::string kTooManyAttributes = "An element has more than 128 attributes.\r\n";
const std::string kTooManyDeclarations = "More than 64 namespace declarations are in scope at one element.\r\n";
const std::string kTooManyEntities = "The document type declares more than 10000 entities.\r\n";
const std::string kTooManyDefaults = "The document type gives more than 128 attribute defaults.\r\n";

// ` a0="" a1="" ...`, count of them.
std::string Attributes(std::size_t count, const std::string& name = "a") {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += " " + name + std::to_string(i) + "=\"\"";
    return s;
}

// ` xmlns:p0="urn:0" ...`, count of them.
std::string Declarations(std::size_t count, const std::string& prefix = "p") {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += " xmlns:" + prefix + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
    return s;
}

std::string Entities(std::size_t general, std::size_t parameter) {
    std::string s = "<!DOCTYPE r [";
    for (std::size_t i = 0; i < general; ++i) s += "<!ENTITY e" + std::to_string(i) + " 'x'>";
    for (std::size_t i = 0; i < parameter; ++i) s += "<!ENTITY % p" + std::to_string(i) + " 'x'>";
    return s + "]><r/>";
}

// An attribute list declaration for element i: count attributes, each given
// the default or declared as the rule says.
std::string AttributeList(std::size_t count, const std::string& rule) {
    std::string s = "<!ATTLIST i";
    for (std::size_t i = 0; i < count; ++i) s += " a" + std::to_string(i) + " CDATA " + rule;
    return s + ">";
}

// UTF-16, little-endian with its byte order mark, of ASCII text.
std::string Utf16(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

struct ShapeCase {
    const char* name;
    std::string xml;
    std::string refusal;  // empty: the document loads
    bool textToo = true;  // also as text to LOADXML (not for bytes of another encoding)
};

std::ostream& operator<<(std::ostream& out, const ShapeCase& c) { return out << c.name; }

// Attribute-like text where no start tag is: 200 pairs in each place.
std::string NoMarkup() {
    const std::string pairs = Attributes(200, "x");
    std::string noTag;
    for (char c : pairs) noTag += c == '"' ? '\'' : c;
    return "<!DOCTYPE r [<!-- <!ENTITY" + pairs + "> --><!ENTITY t \"<!ENTITY" + noTag + ">\"><?pi <!ENTITY?>" +
           "]><r a=\"i" + noTag + "/>\" b='>" + pairs + "'><!--<i" + pairs + "/>--><![CDATA[<i" + pairs +
           "/>]]><?pi <i" + pairs + "/>?>&lt;i" + pairs + "/&gt;</r>";
}

class ShapeLimitCases : public ::testing::TestWithParam<ShapeCase> {};

// The same verdict from a file, an HTTP body and a text, before any parse.
TEST_P(ShapeLimitCases, DecideWhetherTheDocumentLoads) {
    const ShapeCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(
    HostileFeeds, ShapeLimitCases,
    ::testing::Values(
        ShapeCase{"AttributesUpToTheLimit", "<r><i" + Attributes(128) + "/></r>", ""},
        ShapeCase{"AttributesBeyondIt", "<r><i" + Attributes(129) + "/></r>", kTooManyAttributes},
        ShapeCase{"AttributesOfEachElementApart", "<r" + Attributes(100) + "><i" + Attributes(100) + "/></r>", ""},
        ShapeCase{"DeclarationsAreNoAttributes", "<r" + Declarations(64) + Attributes(128) + "/>", ""},
        ShapeCase{"DeclarationsBeyondTheLimit", "<r" + Declarations(65) + "/>", kTooManyDeclarations},
        ShapeCase{"DefaultNamespaceCounts", "<r xmlns='urn:d'" + Declarations(64) + "/>", kTooManyDeclarations},
        ShapeCase{"DeclarationsInScopeAddUp", "<r" + Declarations(40, "a") + "><i" + Declarations(25, "b") + "/></r>",
                  kTooManyDeclarations},
        ShapeCase{"DeclarationsOutOfScopeDoNot",
                  "<r" + Declarations(40, "a") + "><i" + Declarations(24, "b") + "></i><i" + Declarations(24, "c") +
                      "/><i" + Declarations(24, "d") + "/></r>",
                  ""},
        ShapeCase{"EntitiesUpToTheLimit", Entities(6000, 4000), ""},
        ShapeCase{"EntitiesBeyondIt", Entities(6000, 4001), kTooManyEntities},
        // a parameter entity of two declarations, and its declaration: 10,001
        ShapeCase{"EntitiesMadeByAParameterEntity",
                  "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY % p \"<!ENTITY x 'y'><!ENTITY z 'y'>\">" +
                      Repeat("%p;", 5000) + "]><r/>",
                  kTooManyEntities},
        ShapeCase{"AttributeDefaultsUpToTheLimit",
                  "<!DOCTYPE r [" + AttributeList(128, "'x'") + AttributeList(200, "#IMPLIED") + "]><r><i/></r>", ""},
        ShapeCase{"AttributeDefaultsBeyondIt", "<!DOCTYPE r [" + AttributeList(129, "'x'") + "]><r><i/></r>",
                  kTooManyDefaults},
        ShapeCase{"AttributeLikeTextIsNoMarkup", NoMarkup(), ""},
        ShapeCase{"Utf16AttributesUpToTheLimit", Utf16("<r><i" + Attributes(128) + "/></r>"), "", false},
        ShapeCase{"Utf16AttributesBeyondIt", Utf16("<r><i" + Attributes(129) + "/></r>"), kTooManyAttributes, false}));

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
