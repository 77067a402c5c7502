#include "support/hostile_documents.h"

namespace vardel::testing {
namespace {

const std::string kOverBudget = "The entity references expand to more than 10485760 bytes.\r\n";
const std::string kTooManyAttributes = "An element has more than 128 attributes.\r\n";
const std::string kTooManyDeclarations = "More than 64 namespace declarations are in scope at one element.\r\n";
const std::string kTooManyEntities = "The document type declares more than 10000 entities.\r\n";
const std::string kTooManyDefaults = "The document type gives more than 128 attribute defaults.\r\n";

// A document whose entity e is 64 KiB of text, used `times` times in the way given
// ("#" marks where).
std::string Expanding(std::size_t times, const std::string& use) {
    return "<!DOCTYPE r [<!ENTITY e \"" + std::string(64 * 1024, 'x') + "\">]>" + use.substr(0, use.find('#')) +
           Repeat("&e;", times) + use.substr(use.find('#') + 1);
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

// Attribute-like text where no start tag is: 200 pairs in each place.
std::string NoMarkup() {
    const std::string pairs = Attributes(200, "x");
    std::string noTag;
    for (char c : pairs) noTag += c == '"' ? '\'' : c;
    return "<!DOCTYPE r [<!-- <!ENTITY" + pairs + "> --><!ENTITY t \"<!ENTITY" + noTag + ">\"><?pi <!ENTITY?>" +
           "]><r a=\"i" + noTag + "/>\" b='>" + pairs + "'><!--<i" + pairs + "/>--><![CDATA[<i" + pairs +
           "/>]]><?pi <i" + pairs + "/>?>&lt;i" + pairs + "/&gt;</r>";
}

}  // namespace

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

std::string Attributes(std::size_t count, const std::string& name) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += " " + name + std::to_string(i) + "=\"\"";
    return s;
}

std::string Declarations(std::size_t count, const std::string& prefix) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += " xmlns:" + prefix + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
    return s;
}

// 160 references of 64 KiB are exactly 10 MiB.
std::vector<LimitCase> ExpansionBudgetDocuments() {
    return {
        {"ContentUpToTheBudget", Expanding(160, "<r>#</r>"), ""},
        {"ContentBeyondIt", Expanding(161, "<r>#</r>"), kOverBudget},
        {"SpreadOverElements", Expanding(161, "<r>" + Repeat("<i>&e;</i>", 100) + "#</r>"), kOverBudget},
        {"AttributeValues", Expanding(161, "<r a='#'/>"), kOverBudget},
        {"ContentAndAttributesTogether", Expanding(81, "<r a='" + Repeat("&e;", 80) + "'>#</r>"), kOverBudget},
        // f holds e 64 times: 4 MiB for each f
        {"NestedEntity",
         "<!DOCTYPE r [<!ENTITY e \"" + std::string(64 * 1024, 'x') + "\"><!ENTITY f \"" + Repeat("&e;", 64) +
             "\">]><r>&f;&f;&f;</r>",
         kOverBudget},
        {"NestedEntityWithin",
         "<!DOCTYPE r [<!ENTITY e \"" + std::string(64 * 1024, 'x') + "\"><!ENTITY f \"" + Repeat("&e;", 64) +
             "\">]><r>&f;&f;</r>",
         ""},
        // a parameter entity's text, read again as declarations at every reference
        {"ParameterEntitiesUpToTheBudget",
         "<!DOCTYPE r [<!ENTITY % p \"" + ParameterEntityText() + "\">" + Repeat("%p;", 160) + "]><r/>", ""},
        {"ParameterEntitiesBeyondIt",
         "<!DOCTYPE r [<!ENTITY % p \"" + ParameterEntityText() + "\">" + Repeat("%p;", 161) + "]><r/>", kOverBudget},
        {"NestedParameterEntities",
         "<!DOCTYPE r [<!ENTITY % e \"" + ParameterEntityText() + "\"><!ENTITY % f \"" + Repeat("&#37;e;", 64) +
             "\">%f;%f;%f;]><r/>",
         kOverBudget},
        // references before the bulk of the document: the verdict is on its whole size
        {"LargeDocumentUpToItsSize", LargeExpanding(176), ""},
        {"LargeDocumentBeyondItsSize", LargeExpanding(178), OverBudgetOf(LargeExpanding(178).size())},
    };
}

std::vector<LimitCase> ShapeLimitDocuments() {
    return {
        {"AttributesUpToTheLimit", "<r><i" + Attributes(128) + "/></r>", ""},
        {"AttributesBeyondIt", "<r><i" + Attributes(129) + "/></r>", kTooManyAttributes},
        {"AttributesOfEachElementApart", "<r" + Attributes(100) + "><i" + Attributes(100) + "/></r>", ""},
        {"DeclarationsAreNoAttributes", "<r" + Declarations(64) + Attributes(128) + "/>", ""},
        {"DeclarationsBeyondTheLimit", "<r" + Declarations(65) + "/>", kTooManyDeclarations},
        {"DefaultNamespaceCounts", "<r xmlns='urn:d'" + Declarations(64) + "/>", kTooManyDeclarations},
        {"DeclarationsInScopeAddUp", "<r" + Declarations(40, "a") + "><i" + Declarations(25, "b") + "/></r>",
         kTooManyDeclarations},
        {"DeclarationsOutOfScopeDoNot",
         "<r" + Declarations(40, "a") + "><i" + Declarations(24, "b") + "></i><i" + Declarations(24, "c") + "/><i" +
             Declarations(24, "d") + "/></r>",
         ""},
        {"EntitiesUpToTheLimit", Entities(6000, 4000), ""},
        {"EntitiesBeyondIt", Entities(6000, 4001), kTooManyEntities},
        // a parameter entity of two declarations, and its declaration: 10,001
        {"EntitiesMadeByAParameterEntity",
         "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY % p \"<!ENTITY x 'y'><!ENTITY z 'y'>\">" + Repeat("%p;", 5000) +
             "]><r/>",
         kTooManyEntities},
        {"AttributeDefaultsUpToTheLimit",
         "<!DOCTYPE r [" + AttributeList(128, "'x'") + AttributeList(200, "#IMPLIED") + "]><r><i/></r>", ""},
        {"AttributeDefaultsBeyondIt", "<!DOCTYPE r [" + AttributeList(129, "'x'") + "]><r><i/></r>", kTooManyDefaults},
        {"AttributeLikeTextIsNoMarkup", NoMarkup(), ""},
        {"Utf16AttributesUpToTheLimit", Utf16("<r><i" + Attributes(128) + "/></r>"), "", false},
        {"Utf16AttributesBeyondIt", Utf16("<r><i" + Attributes(129) + "/></r>"), kTooManyAttributes, false},
    };
}

}  // namespace vardel::testing
