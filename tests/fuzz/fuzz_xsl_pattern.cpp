// Fuzzes the reader of the XSL selection patterns: no crash, no read out of
// bounds, every translation is an XPath expression that libxml2 compiles, and a
// pattern read as a plain path or as "P[k]" is one that the translation takes.
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/linux/xsl_pattern.h"
#include "text/unicode.h"

namespace linux_layer = vardel::platform::linux_layer;

namespace {

void Quiet(void*, const char*, ...) {}
void QuietStructured(void*, const xmlError*) {}

bool Compiles(const std::string& xpath) {
    xmlXPathCompExprPtr compiled = xmlXPathCompile(reinterpret_cast<const xmlChar*>(xpath.c_str()));
    if (!compiled) return false;
    xmlXPathFreeCompExpr(compiled);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        xmlSetGenericErrorFunc(nullptr, Quiet);
        xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(QuietStructured));
        return true;
    }();
    (void)quiet;
    const std::string_view pattern(reinterpret_cast<const char*>(data), size);
    // Patterns come from settings as C strings, converted to UTF-8 before
    // they are read; libxml2 refuses a literal that is not UTF-8.
    if (pattern.find('\0') != std::string_view::npos || vardel::text::WellFormedUtf8(pattern) != pattern) return 0;
    const std::optional<std::string> xpath = linux_layer::XslPatternToXPath(pattern);
    FUZZ_REQUIRE(!xpath || Compiles(*xpath));
    FUZZ_REQUIRE(!linux_layer::ParseSimplePath(pattern) || xpath);
    if (const auto positioned = linux_layer::SplitTrailingPosition(pattern)) {
        FUZZ_REQUIRE(positioned->position >= 0);
        FUZZ_REQUIRE(positioned->base.size() < pattern.size());
    }
    if (const std::optional<std::string> base = linux_layer::XPathOfPositionedBase(pattern)) {
        FUZZ_REQUIRE(xpath && Compiles(*base));
    }
    return 0;
}
