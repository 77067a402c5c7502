// Template-driven extraction over small fixture feeds, through the platform's own
// XML document component (the Linux layer natively, the Windows component under
// Wine): one table of cases for every rule, each also held to the plain
// step-by-step version in the test support; then random templates, key nodes and
// documents against that version.
#include <gtest/gtest.h>

#include <cfenv>
#include <random>
#include <string>
#include <vector>

#include "config/instance_settings.h"
#include "config/site_table.h"
#include "platform/components.h"
#include "feed/extraction.h"
#include "platform/services.h"
#include "plugin/instances.h"
#include "plugin/news_cycle.h"
#include "support/fakes.h"
#include "support/platform_check.h"
#include "support/reference_feed.h"

namespace vardel::testing {
namespace {

platform::DocumentRef NewDocument() {
    platform::DocumentRef document = platform::Services().components->CreateXmlDocument();
    if (!document) return nullptr;
    document->SetAsync(false);
    document->SetValidateOnParse(false);
    document->SetResolveExternals(false);
    return document;
}

platform::DocumentRef LoadFixture(const std::string& name) {
    platform::DocumentRef document = NewDocument();
    if (!document || !document->Load(FixturePath("extraction/" + name))) return nullptr;
    return document;
}

platform::DocumentRef ParseXml(const std::string& xml) {
    platform::DocumentRef document = NewDocument();
    if (!document || !document->LoadXml(xml)) return nullptr;
    return document;
}

class ExtractionTest : public PluginTest {
protected:
    ExtractionTest() {
        instance = StartInstance();
        config::SiteTable().resize(2);
        config::SiteTable()[1].Name.Assign("Test");
        Settings().SiteIndex = 1;
        Settings().StartZeile = "1";
        Settings().EndZeile = "1";
    }

    config::InstanceSettings& Settings() { return config::SettingsOf(instance); }
    void Show(const platform::DocumentRef& document) { config::SiteTable()[1].FeedDocument = document; }

    std::string Extract(std::string_view templateText, std::string_view keyNode) {
        plugin::ExtractInstanceText(instance, templateText, keyNode);
        EXPECT_EQ(feed::CurrentDocument(), nullptr) << "the current document is released at the end";
        return std::string(plugin::StateOf(instance).Text.View());
    }

    // Extracts and checks the result against the plain version.
    std::string ExtractChecked(const platform::DocumentRef& document, std::string_view templateText,
                               std::string_view keyNode) {
        Show(document);
        const std::string text = Extract(templateText, keyNode);
        EXPECT_EQ(text, reference::ExtractFeedText(document, Settings(), templateText, keyNode))
            << "template " << templateText << ", key node " << keyNode << ", lines " << Settings().StartZeile.View()
            << " to " << Settings().EndZeile.View();
        return text;
    }

    std::int32_t instance = 0;
};

struct ExtractionCase {
    const char* name;
    const char* fixture;  // under fixtures/extraction; "" for a site without a document
    const char* keyNode;
    const char* templateText;
    const char* startLine;
    const char* endLine;
    std::string expected;
    int html = 0, wrap = 0, entities = 0;  // FLTHTML, FLTWrap, FLTHTMLCode
    const char* wineDeviation = nullptr;
};

std::ostream& operator<<(std::ostream& out, const ExtractionCase& c) { return out << c.name; }

class ExtractionCases : public ExtractionTest, public ::testing::WithParamInterface<ExtractionCase> {};

TEST_P(ExtractionCases, GivesExpectedText) {
    const ExtractionCase& c = GetParam();
    if (c.wineDeviation) VARDEL_WINE_DEVIATION(c.wineDeviation);
    platform::DocumentRef document;
    if (*c.fixture) {
        document = LoadFixture(c.fixture);
        ASSERT_NE(document, nullptr) << c.fixture;
    }
    Settings().StartZeile = c.startLine;
    Settings().EndZeile = c.endLine;
    Settings().FLTHTML = c.html;
    Settings().FLTWrap = c.wrap;
    Settings().FLTHTMLCode = c.entities;
    EXPECT_EQ(ExtractChecked(document, c.templateText, c.keyNode), c.expected);
}

const std::string L1 = "http://news.example/1", L2 = "http://news.example/2", L3 = "http://news.example/3",
                  L4 = "http://news.example/4", L5 = "http://news.example/5";
const std::string kSecond = "Zweite &#065; \xE4 &auml;";
const std::string kDefault = "<title>%l<link>";

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// five.xml: five items n1..n5 of one channel, with id and group attributes.
INSTANTIATE_TEST_SUITE_P(
    LineRange, ExtractionCases,
    ::testing::Values(
        ExtractionCase{"DefaultSettings", "five.xml", "item", "<title>%l<link>", "1", "1", "Erste%l" + L1},
        ExtractionCase{"RangeLimitedToTheItems", "five.xml", "item", "<title>%l<link>", "3", "10",
                       "Dritte%l" + L3 + "Vierte%l" + L4 + "F\xFCnfte%l" + L5},
        ExtractionCase{"CopiesJoinedWithoutSeparator", "five.xml", "item", "<title>%l<link>", "1", "2",
                       "Erste%l" + L1 + kSecond + "%l" + L2},
        ExtractionCase{"EndBelowStartIsRaised", "five.xml", "item", "<title>%l<link>", "2", "1", kSecond + "%l" + L2},
        ExtractionCase{"BothBeyondTheItems", "five.xml", "item", "<title>%l<link>", "8", "9", "F\xFCnfte%l" + L5},
        ExtractionCase{"NumericFormWithoutNumberIsLineZero", "five.xml", "item", "<title>%l<link>", "e", "1",
                       "%lErste%l" + L1},
        ExtractionCase{"NegativeLinesNameNoItem", "five.xml", "item", "<title>%l<link>", "-3", "-2", "%l%l"},
        ExtractionCase{"StartTrimmedOfBlanks", "five.xml", "item", "<title>%l<link>", " 2 ", "2", kSecond + "%l" + L2},
        ExtractionCase{"HalvesRoundToEven", "five.xml", "item", "<title>|", "2.5", "3.5",
                       kSecond + "|Dritte|Vierte|"},
        ExtractionCase{"HexadecimalIsNeitherForm", "five.xml", "item", "<title>%l<link>", "&H2", "3", "%l"},
        ExtractionCase{"BlankInsideIsNeitherForm", "five.xml", "item", "<title>%l<link>", "1 2", "3", "%l"},
        ExtractionCase{"NoItemsGiveOneEmptyCopy", "odd.xml", "entry", "<title>%l<link>", "1", "5", "%l"},
        ExtractionCase{"NoDocumentGivesOneEmptyCopy", "", "item", "<title>%l<link>", "1", "5", "%l"}));

INSTANTIATE_TEST_SUITE_P(
    SearchSelection, ExtractionCases,
    ::testing::Values(
        ExtractionCase{"LastMatchInAnyLetterCase", "five.xml", "item", "<title>%l<link>", "group", "SPORT",
                       "F\xFCnfte%l" + L5},
        ExtractionCase{"SearchTextTrimmed", "five.xml", "item", "<title>%l<link>", "group", " polit ",
                       kSecond + "%l" + L2},
        ExtractionCase{"NoMatchGivesOneEmptyCopy", "five.xml", "item", "<title>%l<link>", "group", "xyz", "%l"},
        ExtractionCase{"EmptySearchMatchesAnyValue", "five.xml", "item", "<title>%l<link>", "id", "", "F\xFCnfte%l" + L5},
        ExtractionCase{"AttributeNameIsCaseSensitive", "five.xml", "item", "<title>%l<link>", "GROUP", "sport", "%l"},
        ExtractionCase{"LastOfBothChannels", "odd.xml", "item", "<title>", "id", "Y", "Zeta"},
        ExtractionCase{"ByPath", "five.xml", "channel/item", "<title>%l<link>", "group", "kultur", "Vierte%l" + L4}));

INSTANTIATE_TEST_SUITE_P(
    KeyNode, ExtractionCases,
    ::testing::Values(
        ExtractionCase{"AttributeTextBeforeEachCopy", "five.xml", "item;id;group;", "<title>|", "1", "2",
                       "n1 Sport Erste|n2 Politik " + kSecond + "|"},
        ExtractionCase{"TextAfterLastSemicolonIgnored", "five.xml", "item;id;group", "<title>|", "1", "1", "n1 Erste|"},
        ExtractionCase{"AbsentAttributeGivesBlankOnly", "five.xml", "item;nope;id;", "<title>", "1", "1", " n1 Erste"},
        ExtractionCase{"PathSelectsItemsInOrder", "five.xml", "channel/item", "<title>|", "1", "5",
                       "Erste|" + kSecond + "|Dritte|Vierte|F\xFCnfte|"},
        ExtractionCase{"PathRangeIsNotLimited", "five.xml", "channel/item", "<title>%l<link>", "1", "50",
                       "Erste%l" + L1 + kSecond + "%l" + L2 + "Dritte%l" + L3 + "Vierte%l" + L4 + "F\xFCnfte%l" + L5 +
                           Repeat("%l", 45)},
        ExtractionCase{"PathAttributeList", "five.xml", "channel/item;id;", "<title>", "2", "2", "n2 " + kSecond},
        ExtractionCase{"PathAttributeField", "five.xml", "channel/item", "<enclosure MyAttribut:length>", "1", "2",
                       "101202"},
        // Item k of a path is item k of the first channel that has more than k.
        ExtractionCase{"PathOverTwoChannels", "odd.xml", "channel/item", "<title>,", "1", "6",
                       "Alpha,Beta  <link>,,Zeta,,,"},
        ExtractionCase{"TagNameOverTwoChannels", "odd.xml", "item", "<title>,", "4", "5", "Gamma,Delta,"}));

// A path's item k is what the path followed by "[k]" selects, a position counted
// per parent of its last step. nested.xml: channel A holds item a1 (with items
// a1a, a1b, a1c inside) and a2, channel B items b1 to b3; a1, b1 and b3 have a
// kind. So item k of "//item" is not node k of all the items "//item" selects.
INSTANTIATE_TEST_SUITE_P(
    PathForms, ExtractionCases,
    ::testing::Values(
        ExtractionCase{"DescendantsOfOneParent", "five.xml", "//item", "<title>|", "1", "7",
                       "Erste|" + kSecond + "|Dritte|Vierte|F\xFCnfte|||"},
        ExtractionCase{"FromTheDocument", "five.xml", "/rss/channel/item", "<title>|", "4", "7", "Vierte|F\xFCnfte|||"},
        ExtractionCase{"DescendantsOfAChild", "five.xml", "channel//item;id;", "<title>|", "2", "3",
                       "n2 " + kSecond + "|n3 Dritte|"},
        ExtractionCase{"FilteredLastStep", "five.xml", "channel/item[@group='Sport' or @group='sport']", "<title>|",
                       "1", "3", "Erste|Dritte||"},
        ExtractionCase{"FilteredAttributeField", "five.xml", "channel/item[enclosure]",
                       "<enclosure MyAttribut:length>|", "1", "3", "101|202||"},
        ExtractionCase{"DescendantsOfSeveralParents", "nested.xml", "//item", "<title>,", "1", "10",
                       "A1,A1b,A1c,,,,,,,,"},
        ExtractionCase{"FilteredItemsOfSeveralParents", "nested.xml", "channel/item[@kind]", "<title>,", "1", "3",
                       "A1,B3,,"},
        ExtractionCase{"PlainStepsOfSeveralParents", "nested.xml", "channel/item", "<title>,", "1", "4",
                       "A1,A2,B3,,"},
        ExtractionCase{"NestedItemsOfOneParent", "nested.xml", "channel/item/item", "<title>,", "1", "4",
                       "A1a,A1b,A1c,,"},
        // "/" selects one node, but "/[0]" is no pattern: there is no item.
        ExtractionCase{"PathOfOneNodeThatTakesNoPosition", "five.xml", "/", "<title>|<link>|", "1", "2", "||||",
                       0, 0, 0, "Wine crashes on a pattern its scanner rejects, such as \"/[0]\""},
        // "a|b[k]" is the first node of a for every k, also beyond the count.
        ExtractionCase{"UnionBeyondItsCount", "five.xml", "channel/item | channel/nothing", "<title>|", "6", "7",
                       "Erste|Erste|"},
        ExtractionCase{"SearchOverSeveralParents", "nested.xml", "//item", "<title>", "id", "b", "A1b"},
        ExtractionCase{"SearchOverOneParent", "five.xml", "//item", "<title>%l<link>", "group", "kultur",
                       "Vierte%l" + L4},
        ExtractionCase{"EntitiesOverAllLines", "five.xml", "//item", "<link>", "1", "32767",
                       L1 + L2 + L3 + L4 + L5, 0, 0, 1}));

INSTANTIATE_TEST_SUITE_P(
    Fields, ExtractionCases,
    ::testing::Values(
        ExtractionCase{"FieldTwice", "five.xml", "item", "<title> - <title>", "1", "1", "Erste - Erste"},
        ExtractionCase{"NthElement", "five.xml", "item", "<category Line#:2;>|", "1", "3", "K1b||K3b|"},
        ExtractionCase{"LineMarkWithoutBlankIsPartOfTheName", "five.xml", "item", "[<categoryLine#:2;>]", "1", "1",
                       "[]"},
        ExtractionCase{"LineMarkWithoutSemicolon", "five.xml", "item", "<category Line#:3>", "3", "3", "K3c"},
        ExtractionCase{"LineNumbersRoundToEven", "five.xml", "item", "<category Line#:2.5;>,<category Line#:1.5;>",
                       "3", "3", "K3c,K3a"},
        ExtractionCase{"AttributeField", "five.xml", "item", "<enclosure MyAttribut:url>", "1", "3",
                       "http://news.example/1.mp3http://news.example/2.mp3"},
        ExtractionCase{"NthAttributeField", "five.xml", "item", "<category Line#:2; MyAttribut:domain>", "1", "3",
                       "d1bd3b"},
        ExtractionCase{"PathField", "five.xml", "item", "<source/name>|<source/name Line#:2;>|", "1", "2",
                       "Quelle 1|Quelle 1|||"},
        ExtractionCase{"UnclosedFieldEndsTheScan", "five.xml", "item", "<title> <link", "1", "1", "Erste <link"},
        ExtractionCase{"UnknownFieldIsEmpty", "five.xml", "item", "<title>%b<unknown>", "1", "1", "Erste%b"},
        ExtractionCase{"ValueReplacedByALaterFieldOfALaterItem", "five.xml", "item", "<link>|<description>", "2", "3",
                       L2 + "|Siehe " + L3 + " unten" + L3 + "|"},
        ExtractionCase{"ValuesHoldingFieldMarkers", "odd.xml", "item", "<title>%l<link>", "1", "3",
                       "Alpha%lhttp://odd.example/aBeta  http://odd.example/b%lhttp://odd.example/b%l"},
        ExtractionCase{"ItemWithoutTextGivesEmptyTextFields", "odd.xml", "item",
                       "<enclosure MyAttribut:url>|<title>|<enclosure>", "3", "3", "http://odd.example/c.mp3||"},
        ExtractionCase{"QualifiedName", "odd.xml", "item", "<dc:creator>", "1", "1", "Anna", 0, 0, 0,
                       "Wine matches getElementsByTagName by local name, Windows by qualified name"}));

INSTANTIATE_TEST_SUITE_P(
    Filters, ExtractionCases,
    ::testing::Values(
        ExtractionCase{"Unfiltered", "five.xml", "item", "<description>", "1", "1",
                       "<p>Eins <b>fett</b></p>\r\nzweite Zeile"},
        ExtractionCase{"OnlyTheValueOneSwitchesOn", "five.xml", "item", "<description>", "1", "1",
                       "<p>Eins <b>fett</b></p>\r\nzweite Zeile", 2, -1, 3},
        ExtractionCase{"Tags", "five.xml", "item", "<description>", "1", "1", "Eins fett\r\nzweite Zeile", 1},
        ExtractionCase{"LineFeeds", "five.xml", "item", "<description>", "1", "1",
                       "<p>Eins <b>fett</b></p>\rzweite Zeile", 0, 1},
        ExtractionCase{"TagsThenLineFeeds", "five.xml", "item", "<description>", "1", "1", "Eins fett\rzweite Zeile", 1,
                       1},
        // Tags are stripped from the value before it goes in, so its "<link>" is gone.
        ExtractionCase{"StrippedValueHoldsNoMarker", "five.xml", "item", "<description>|<link>", "2", "2",
                       "Siehe  unten|" + L2, 1},
        ExtractionCase{"EntitiesOverTheWholeOutput", "five.xml", "item;id;", "<title>%l&amp;<link>", "1", "2",
                       "n1 Erste%l&" + L1 + "n2 Zweite A \xE4 \xE4%l&" + L2, 0, 0, 1}));

TEST_F(ExtractionTest, UnresolvedSiteReadsAsSiteWithoutDocument) {
    Show(LoadFixture("five.xml"));
    for (std::int16_t index : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{2}, std::int16_t{500}}) {
        Settings().SiteIndex = index;
        EXPECT_EQ(Extract(kDefault, "item"), "%l") << index;
    }
    Settings().SiteIndex = 1;
    EXPECT_EQ(Extract(kDefault, "item"), "Erste%l" + L1);
}

TEST_F(ExtractionTest, PreviousTextIsReplacedAndUnknownInstancesAreIgnored) {
    plugin::StateOf(instance).Text = "old text that is longer";
    Show(LoadFixture("five.xml"));
    EXPECT_EQ(Extract("<title>", "item"), "Erste");
    plugin::ExtractInstanceText(instance + 1, kDefault, "item");
    plugin::ExtractInstanceText(-1, kDefault, "item");
    EXPECT_EQ(feed::CurrentDocument(), nullptr);
}

TEST_F(ExtractionTest, SearchSelectionFindsItemsBeyondTheLineNumberRange) {
    // A match beyond item 32767 is taken as it is, not wrapped to a negative
    // 16-bit line that names no item.
    const platform::DocumentRef document = ParseXml("<rss>" + Repeat("<item g=\"x\"><t>v</t></item>", 32769) +
                                                "<item g=\"hit\"><t>last</t></item></rss>");
    ASSERT_NE(document, nullptr);
    Settings().StartZeile = "g";
    Settings().EndZeile = "hit";
    Show(document);
    EXPECT_EQ(Extract("<t>", "item"), "last");
}

// A feed of n items whose titles are long and hold field markers and "<" now and then.
std::string GeneratedFeed(int items) {
    std::string xml = "<rss><channel>";
    for (int i = 1; i <= items; ++i) {
        xml += "<item id=\"i" + std::to_string(i) + "\"><title>Titel " + std::to_string(i);
        if (i % 7 == 0) xml += " &lt;link&gt;";
        if (i % 11 == 0) xml += " &lt;title&gt; a &lt; b";
        if (i % 13 == 0) xml += " &amp;#065;&amp;auml;";
        xml += " mit etwas mehr Text</title><link>http://gen.example/" + std::to_string(i) + "</link></item>";
    }
    return xml + "</channel></rss>";
}

TEST_F(ExtractionTest, LongOutputsCutAsThePlainVersionCutsThem) {
    const platform::DocumentRef document = ParseXml(GeneratedFeed(300));
    ASSERT_NE(document, nullptr);
    Settings().StartZeile = "1";
    Settings().EndZeile = "300";
    const std::string text = ExtractChecked(document, kDefault, "item");
    EXPECT_EQ(text.size(), 2047u);
    // The entity step keeps the first 1023 characters of the whole output, and
    // shortens them further where it decodes.
    Settings().FLTHTMLCode = 1;
    const std::string decoded = ExtractChecked(document, kDefault, "item");
    EXPECT_LE(decoded.size(), 1023u);
    EXPECT_GT(decoded.size(), 1000u);
    // Past the output's capacity, the items stop once nothing can change.
    const platform::DocumentRef longer = ParseXml(GeneratedFeed(1500));
    ASSERT_NE(longer, nullptr);
    Settings().EndZeile = "1500";
    EXPECT_EQ(ExtractChecked(longer, kDefault, "item"), decoded);
    Settings().EndZeile = "300";
    Settings().FLTHTMLCode = 0;
    // Markers that later fields fill, far back in the output.
    ExtractChecked(document, "<link><title>|<title Line#:1;>", "item");
    ExtractChecked(document, "<<<<<title>", "channel/item");
    ExtractChecked(document, "<link>", "item;id;");
}

TEST_F(ExtractionTest, StoredTextWaitsForMarkersFormedAcrossItsEnd) {
    // The first copy ends "x><" with that "<" as character 2047; the next copy's
    // field value "x>" after it forms "<x>" anew, which the third item's pass
    // replaces: the stored text is not settled before then.
    const platform::DocumentRef document =
        ParseXml("<rss><channel>" + Repeat("<item><x>x&gt;</x></item>", 3) + "</channel></rss>");
    ASSERT_NE(document, nullptr);
    const std::string templateText = "<x>" + std::string(2042, 'a') + "x><";
    Settings().EndZeile = "3";
    const std::string text = ExtractChecked(document, templateText, "item");
    EXPECT_EQ(text, "x>" + std::string(2042, 'a') + "x>x");
}

// doubling.xml: 40 items whose titles hold their own marker twice after the item's
// number ("7:<title><title>"), so the output doubles with every item: 2^40 copies
// by the last. The output keeps its capacity, and the items after it is full
// still fill the markers in what it keeps: the text starts with every item's
// number, as it would without a limit.
TEST_F(ExtractionTest, ValuesThatDoubleTheOutputKeepItWithinItsCapacity) {
    const platform::DocumentRef document = LoadFixture("doubling.xml");
    ASSERT_NE(document, nullptr);
    std::string numbers;
    for (int i = 1; i <= 40; ++i) numbers += std::to_string(i) + ":";
    Settings().StartZeile = "1";
    Settings().EndZeile = "40";
    for (const char* keyNode : {"item", "channel/item"}) {
        for (const char* templateText : {"<title>", "<title>%l<link>"}) {
            for (const int entities : {0, 1}) {
                Settings().FLTHTMLCode = entities;
                const std::string text = ExtractChecked(document, templateText, keyNode);
                EXPECT_EQ(text.size(), entities ? 1023u : 2047u) << keyNode << " " << templateText;
                EXPECT_EQ(text.substr(0, numbers.size() + 17), numbers + "<title><title>40:")
                    << keyNode << " " << templateText << " " << entities;
            }
        }
    }
}

// ---- random cases against the plain version -------------------------------------

std::string Pick(std::mt19937& random, const std::vector<std::string>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
}

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// Values made of the template's own markers and pieces of them.
std::string RandomValue(std::mt19937& random) {
    static const std::vector<std::string> pieces = {"x",      "Wort ",   "<link>", "<title>", "<", ">",   "link",
                                                    "title>", "<b>",     "</b>",   "&#065;",  "\xE4", "\n", "Line#:2;",
                                                    "category Line#:2;", " ", "&amp;"};
    std::string value;
    for (int n = std::uniform_int_distribution<int>(0, 5)(random); n > 0; --n) value += Pick(random, pieces);
    return value;
}

std::string RandomFeed(std::mt19937& random) {
    std::string xml = "<rss>";
    const int channels = std::uniform_int_distribution<int>(1, 2)(random);
    for (int c = 0; c < channels; ++c) {
        xml += "<channel><title>" + Escape(RandomValue(random)) + "</title>";
        const int items = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < items; ++i) {
            xml += "<item id=\"" + std::to_string(c) + "-" + std::to_string(i) + "\" group=\"" +
                   Escape(Pick(random, {"Sport", "sport", "Politik", "", "SPORTschau"})) + "\">";
            if (random() % 4) xml += "<title>" + Escape(RandomValue(random)) + "</title>";
            if (random() % 5 == 0) {
                xml += "<link><![CDATA[ \t ]]></link>";  // whitespace alone: the item's text decides
            } else if (random() % 3) {
                xml += "<link>" + Escape(RandomValue(random)) + "</link>";
            }
            for (int k = static_cast<int>(random() % 4); k > 0; --k) {
                xml += "<category domain=\"d" + std::to_string(k) + "\">" + Escape(RandomValue(random)) + "</category>";
            }
            if (random() % 2) xml += "<enclosure url=\"" + Escape(RandomValue(random)) + "\"/>";
            if (random() % 3 == 0) xml += "<source><name>" + Escape(RandomValue(random)) + "</name></source>";
            xml += "</item>";
        }
        xml += "</channel>";
    }
    return xml + "</rss>";
}

std::string RandomTemplate(std::mt19937& random) {
    static const std::vector<std::string> allPieces = {
        "<title>", "<link>", "<category>", "<category Line#:2;>", "<category Line#:1;>", "<categoryLine#:2;>",
        "<enclosure MyAttribut:url>", "<category Line#:2; MyAttribut:domain>", "<source/name>", "<none>",
        "%l", "%b", " ", "<", ">", "link", "title>", "<<", "Line#:2;", "category Line#:2;", "<>", "<x>", "x>", "x><"};
    // Wine's component crashes on a selection pattern that starts with "<" (such
    // as "<source/name" from "<<source/name>"), where Windows reports a malformed
    // pattern: under Wine no piece ends with "<".
    static const std::vector<std::string> winePieces = [] {
        std::vector<std::string> v;
        for (const std::string& p : allPieces) {
            if (p.back() != '<') v.push_back(p);
        }
        return v;
    }();
    const std::vector<std::string>& pieces = RunningUnderWine() ? winePieces : allPieces;
    std::string t;
    for (int n = std::uniform_int_distribution<int>(1, 8)(random); n > 0; --n) t += Pick(random, pieces);
    return t;
}

TEST_F(ExtractionTest, RandomCasesEqualThePlainVersion) {
    std::mt19937 random(4711);
    const std::vector<std::string> keyNodes = {"item",         "item;id;", "item;group;id;", "channel/item",
                                               "channel/item;group;", "channel//item", "title", "*/item",
                                               "//item",       "channel/item[title]"};
    // Paths take every line of the range, items or not: the long ranges make long
    // outputs, where the items stop once the stored text is settled.
    const std::vector<std::string> lines = {"1",     "2",  "3",  "0",     "e", "-1",  "5",   "12",
                                            "30",    "2.5", "group", "id", "sport", "", "1 2", "400", "900"};
    for (int round = 0; round < 250; ++round) {
        const platform::DocumentRef document = ParseXml(RandomFeed(random));
        ASSERT_NE(document, nullptr);
        for (int variant = 0; variant < 4; ++variant) {
            Settings().StartZeile = Pick(random, lines);
            Settings().EndZeile = Pick(random, lines);
            Settings().FLTHTML = static_cast<int>(random() % 2);
            Settings().FLTWrap = static_cast<int>(random() % 2);
            Settings().FLTHTMLCode = static_cast<int>(random() % 3 == 0);
            ExtractChecked(document, RandomTemplate(random), Pick(random, keyNodes));
            if (HasFailure()) return;
        }
    }
}

// Items whose every value holds two or three copies of one marker after the
// item's number, now and then with a piece of text or of another marker: outputs
// that double with every item, fill the output's capacity and spend the
// replacements' budget.
std::string RandomDoublingFeed(std::mt19937& random) {
    static const std::vector<std::string> markers = {"<link>", "<title>", "<category>", "<x>"};
    static const std::vector<std::string> pieces = {"", "", "", "x", "<", "title>", "&#065;", "\xE4", "<link>", "<none>"};
    const std::string marker = Pick(random, markers);
    const auto value = [&] {
        std::string v = std::to_string(random() % 100);
        for (int n = std::uniform_int_distribution<int>(2, 3)(random); n > 0; --n) v += marker;
        return Escape(v + Pick(random, pieces));
    };
    std::string xml = "<rss><channel>";
    for (int i = 0, n = std::uniform_int_distribution<int>(10, 45)(random); i < n; ++i) {
        xml += "<item id=\"" + std::to_string(i) + "\"><title>" + value() + "</title>";
        xml += "<link>" + value() + "</link>";
        for (int k = static_cast<int>(random() % 3); k > 0; --k) xml += "<category>" + value() + "</category>";
        xml += "</item>";
    }
    return xml + "</channel></rss>";
}

TEST_F(ExtractionTest, RandomHostileCasesEqualThePlainVersion) {
    std::mt19937 random(1848);
    const std::vector<std::string> keyNodes = {"item", "item;id;", "channel/item", "//item", "channel/item[title]"};
    const std::vector<std::string> firstLines = {"1", "1", "2", "e"}, lastLines = {"20", "45", "90", "400"};
    const std::vector<std::string> pieces = {"<title>", "<link>", "<category>", "<x>", "<category Line#:2;>", "%l", " "};
    for (int round = 0; round < 150; ++round) {
        const platform::DocumentRef document = ParseXml(RandomDoublingFeed(random));
        ASSERT_NE(document, nullptr);
        for (int variant = 0; variant < 4; ++variant) {
            Settings().StartZeile = Pick(random, firstLines);
            Settings().EndZeile = Pick(random, lastLines);
            Settings().FLTHTML = static_cast<int>(random() % 4 == 0);
            Settings().FLTWrap = static_cast<int>(random() % 2);
            Settings().FLTHTMLCode = static_cast<int>(random() % 2);
            std::string templateText;
            for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n) templateText += Pick(random, pieces);
            ExtractChecked(document, templateText, Pick(random, keyNodes));
            if (HasFailure()) return;
        }
    }
}

// The host may have set another floating-point rounding mode: "Line#:" numbers
// still round to the nearest, ties to even, as the line numbers do.
TEST_F(ExtractionTest, LineNumbersRoundAlikeInEveryRoundingMode) {
    const platform::DocumentRef document = LoadFixture("five.xml");
    ASSERT_NE(document, nullptr);
    Show(document);
    Settings().StartZeile = "3";
    Settings().EndZeile = "3";
    const char* const fields = "<category Line#:2.5;>,<category Line#:1.5;>,<category Line#:2.7;>,<category Line#:1.2;>";
    for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const std::string text = Extract(fields, "item");
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(text, "K3c,K3a,K3c,K3a") << "rounding mode " << mode;
    }
}

}  // namespace
}  // namespace vardel::testing
