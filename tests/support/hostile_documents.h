// Documents at and beyond the limits of platform/feed_limits.h: what entity
// references may expand to, and shapes of markup that no feed has. Each case
// names the refusal every layer gives it, so the Linux parser, the scan that
// the Windows layer runs before its components, and both layers' loads are
// held to the same verdicts and words.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace vardel::testing {

struct LimitCase {
    const char* name;
    std::string xml;
    std::string refusal;   // REASON of the refusal (a sentence and CR LF); empty: within the limits
    bool textToo = true;   // also as text to LOADXML (not for bytes of another encoding)
};

inline std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << c.name; }

// What entity references expand to: 10 MiB, or the document's size if larger.
std::vector<LimitCase> ExpansionBudgetDocuments();
// Attributes, namespace declarations, entity declarations, attribute defaults.
std::vector<LimitCase> ShapeLimitDocuments();

std::string Repeat(const std::string& piece, std::size_t times);
// ` a0="" a1="" ...`, count of them.
std::string Attributes(std::size_t count, const std::string& name = "a");
// ` xmlns:p0="urn:0" ...`, count of them.
std::string Declarations(std::size_t count, const std::string& prefix = "p");

}  // namespace vardel::testing
