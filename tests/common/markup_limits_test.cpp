// The markup limits read a whole tag in one go where it can; read one byte at a
// time they go through the state machine alone. Both ways must come to the same
// verdict and reason on any markup, in pieces of any size. Counting the document
// type too, as the Windows layer does before its components parse, they refuse
// what the Linux parser refuses, with its words.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/markup_limits.h"
#include "support/hostile_documents.h"

namespace {

using vardel::platform::MarkupLimits;
using vardel::testing::LimitCase;
using vardel::testing::Repeat;

// Entities nested ten to a level: h stands for 10^7 bytes, so two references to
// it pass the budget of 10 MiB.
const std::string kNestedSubset =
    "<!DOCTYPE r [<!ENTITY a 'xxxxxxxxxx'><!ENTITY b '" + Repeat("&a;", 10) + "'><!ENTITY c '" + Repeat("&b;", 10) +
    "'><!ENTITY d '" + Repeat("&c;", 10) + "'><!ENTITY f '" + Repeat("&d;", 10) + "'><!ENTITY g '" +
    Repeat("&f;", 10) + "'><!ENTITY h '" + Repeat("&g;", 10) + "'>]>";

struct Verdict {
    bool within;
    std::string refusal;
    bool operator==(const Verdict&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Verdict& v) {
    return out << (v.within ? "within" : "refused") << " " << v.refusal;
}

// The verdict on xml seen in pieces of the given sizes, in turn (0: the rest at
// once), the document type counted or not.
Verdict VerdictInPieces(const std::string& xml, const std::vector<std::size_t>& sizes, bool documentType = false) {
    MarkupLimits limits;
    if (documentType) limits.CountDocumentType(xml.size());
    bool within = true;
    std::size_t at = 0;
    for (std::size_t i = 0; at < xml.size(); ++i) {
        const std::size_t size = sizes.empty() || sizes[i % sizes.size()] == 0 ? xml.size() - at : sizes[i % sizes.size()];
        within = limits.See(std::string_view(xml).substr(at, size)) && within;
        at += size;
    }
    if (documentType) within = limits.Conclude(xml.size()) && within;
    return {within, limits.Refusal()};
}

std::string Attributes(int count, const std::string& name, char quote) {
    std::string s;
    for (int i = 0; i < count; ++i) s += " " + name + std::to_string(i) + "=" + quote + "v" + quote;
    return s;
}

// Markup made of pieces that real tags, odd tags and things that only look like
// tags are made of, with runs of attributes and declarations at the limits (one
// more of either tips them over).
std::string RandomMarkup(std::mt19937& random) {
    static const std::vector<std::string> pieces = {
        "<a", "<item", "</a>", "</item >", ">", "/>", "/", " ", "\n", "=", "'", "\"", "x", "<", "<<a>", "< a>",
        " b='1'", " c = \"2\"", " d='>'", " e=\"/>\"", " f", " g=h", " xmlns='u'", " xmlns:p='u'", " xmlnsx='u'",
        " xmlns:='u'", "<!-- <a b='1'> -->", "<![CDATA[<a b='1'>]]>", "<?pi <a b='1'>?>", "<!DOCTYPE r [",
        "<!ENTITY e '<a b=\"1\">'>", "]>", "&lt;a b='1'&gt;", "<a" + Attributes(70, "a", '"'), "<c" + Attributes(128, "c", '"'),
        "<d" + Attributes(64, "xmlns:t", '\''),
        Attributes(70, "z", '\''), "<r" + Attributes(40, "xmlns:q", '"') + ">", Attributes(30, "xmlns:s", '\''),
        "</r>",
        // references, and declarations that give them weight
        kNestedSubset, "&h;", "&g;", "&h", "&#38;", "&", ";", " v='&h;&g;'", "<!ENTITY % p '<!ENTITY q \"x\">'>",
        "%p;", "<!ATTLIST i a CDATA 'x' b CDATA #FIXED \"y\">", "<!ENTITY big SYSTEM 'u'>", "&big;"};
    std::string xml;
    for (int n = std::uniform_int_distribution<int>(1, 40)(random); n > 0; --n)
        xml += pieces[random() % pieces.size()];
    return xml;
}

TEST(MarkupLimits, WholeTagsAndSingleBytesComeToTheSameVerdict) {
    std::mt19937 random(2026);
    for (const bool documentType : {false, true}) {
        SCOPED_TRACE(documentType ? "document type counted" : "markup only");
        std::size_t refused = 0;
        for (int round = 0; round < 3000; ++round) {
            const std::string xml = RandomMarkup(random);
            const Verdict byteByByte = VerdictInPieces(xml, {1}, documentType);
            refused += byteByByte.within ? 0 : 1;
            for (const std::vector<std::size_t>& sizes : std::vector<std::vector<std::size_t>>{
                     {0}, {7}, {64}, {3, 200}, {static_cast<std::size_t>(random() % 97 + 1)}}) {
                ASSERT_EQ(VerdictInPieces(xml, sizes, documentType), byteByByte) << xml;
            }
        }
        // The cases reach the limits often enough to compare refusals too.
        EXPECT_GT(refused, 100u);
    }
}

// The verdict of the whole scan on a document, as bytes or as text that is
// already Unicode: "" within the limits, else the refusal as a REASON.
std::string Refusal(const std::string& xml, bool unicodeText) {
    MarkupLimits limits(unicodeText);
    limits.CountDocumentType(xml.size());
    const bool within = limits.See(xml) && limits.Conclude(xml.size());
    return within ? "" : limits.Refusal() + "\r\n";
}

TEST(MarkupLimitsDocumentType, RefusesWhatTheParserRefusesWithItsWords) {
    std::vector<LimitCase> cases = vardel::testing::ExpansionBudgetDocuments();
    for (LimitCase& c : vardel::testing::ShapeLimitDocuments()) cases.push_back(std::move(c));
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.xml, false), c.refusal);
        if (c.textToo) {
            EXPECT_EQ(Refusal(c.xml, true), c.refusal);
        }
    }
}

std::string FixtureText(const char* name) {
    std::ifstream in(std::string(VARDEL_FIXTURE_DIR) + "/feeds/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(MarkupLimitsDocumentType, CountsOnlyWhatAParserExpands) {
    const std::string overBudget = "The entity references expand to more than 10485760 bytes.\r\n";
    const std::string big = "<!DOCTYPE r [<!ENTITY e \"" + std::string(64 * 1024, 'x') + "\">]>";
    const struct {
        const char* name;
        std::string xml;
        std::string refusal;
    } cases[] = {
        {"billion laughs", FixtureText("billion_laughs.xml"), overBudget},
        {"entities that refer to each other", "<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r>&a;</r>", overBudget},
        {"a parameter entity that refers to itself", "<!DOCTYPE r [<!ENTITY % a '&#37;a;'>%a;]><r/>", overBudget},
        {"nested entities", kNestedSubset + "<r>&h;&h;</r>", overBudget},
        {"nested entities within", kNestedSubset + "<r>&h;</r>", ""},
        {"references in comments, CDATA and instructions",
         big + "<r><!--" + Repeat("&e;", 161) + "--><![CDATA[" + Repeat("&e;", 161) + "]]><?pi " + Repeat("&e;", 161) +
             "?></r>",
         ""},
        // replaced when f is declared: f holds 161 references to e
        {"character references that make references",
         big.substr(0, big.size() - 2) + "<!ENTITY f '" + Repeat("&#38;e;", 161) + "'>]><r>&f;</r>", overBudget},
        {"the first declaration holds", big.substr(0, big.size() - 2) + "<!ENTITY e 'x'>]><r>" + Repeat("&e;", 161) + "</r>",
         overBudget},
        {"external entities are never read", "<!DOCTYPE r [<!ENTITY x SYSTEM 'http://example.test/x'>]><r>" +
                                                   Repeat("&x;", 100000) + "</r>",
         ""},
        {"an ordinary feed", FixtureText("rss2_extensions.xml"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.xml, false), c.refusal);
    }
}

// Read as it streams in, a document of unknown size may expand as far as the
// largest it could be; the verdict at its end is on its real size.
TEST(MarkupLimitsDocumentType, ConcludesOnTheRealSize) {
    const std::string xml = kNestedSubset + "<r>&h;&g;&g;</r>";  // 12 million bytes
    MarkupLimits limits;
    limits.CountDocumentType(16u * 1024u * 1024u);
    EXPECT_TRUE(limits.See(xml));
    EXPECT_FALSE(limits.Conclude(xml.size()));
    EXPECT_EQ(limits.Refusal(), "The entity references expand to more than 10485760 bytes.");
}

}  // namespace
