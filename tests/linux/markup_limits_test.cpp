// The markup limits read a whole tag in one go where it can; read one byte at a
// time they go through the state machine alone. Both ways must come to the same
// verdict and reason on any markup, in pieces of any size.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/linux/xml_limits.h"

namespace {

using vardel::platform::linux_layer::MarkupLimits;

struct Verdict {
    bool within;
    std::string refusal;
    bool operator==(const Verdict&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Verdict& v) {
    return out << (v.within ? "within" : "refused") << " " << v.refusal;
}

// The verdict on xml seen in pieces of the given sizes, in turn (0: the rest at once).
Verdict VerdictInPieces(const std::string& xml, const std::vector<std::size_t>& sizes) {
    MarkupLimits limits;
    bool within = true;
    std::size_t at = 0;
    for (std::size_t i = 0; at < xml.size(); ++i) {
        const std::size_t size = sizes.empty() || sizes[i % sizes.size()] == 0 ? xml.size() - at : sizes[i % sizes.size()];
        within = limits.See(std::string_view(xml).substr(at, size)) && within;
        at += size;
    }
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
        "</r>"};
    std::string xml;
    for (int n = std::uniform_int_distribution<int>(1, 40)(random); n > 0; --n)
        xml += pieces[random() % pieces.size()];
    return xml;
}

TEST(MarkupLimits, WholeTagsAndSingleBytesComeToTheSameVerdict) {
    std::mt19937 random(2026);
    std::size_t refused = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string xml = RandomMarkup(random);
        const Verdict byteByByte = VerdictInPieces(xml, {1});
        refused += byteByByte.within ? 0 : 1;
        for (const std::vector<std::size_t>& sizes :
             std::vector<std::vector<std::size_t>>{{0}, {7}, {64}, {3, 200}, {static_cast<std::size_t>(random() % 97 + 1)}}) {
            ASSERT_EQ(VerdictInPieces(xml, sizes), byteByByte) << xml;
        }
    }
    // The cases reach the limits often enough to compare refusals too.
    EXPECT_GT(refused, 100u);
}

}  // namespace
