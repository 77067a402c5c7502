// Shapes of markup that no feed has and that libxml2 parses in more than linear
// time: it checks the attributes of one start tag against each other, and
// resolves every prefixed name by walking the namespace declarations in scope,
// so a document made of such tags keeps the parser busy for minutes without ever
// asking for more input. MarkupLimits sees the bytes before the parser does and
// refuses such a document at once, naming the limit it passed.
//
// The scan is a small state machine over the markup (tags, quoted values,
// comments, CDATA, processing instructions, the document type declaration); it
// decides nothing about well-formedness, which stays the parser's business, and
// reads UTF-8, single-byte encodings that agree with ASCII, UTF-16 and UTF-32.
//
// The declarations of the document type are counted as the parser makes them
// (xml_parse.cpp), since a parameter entity can make them out of its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vardel::platform::linux_layer {

// Far above what real feeds use (a few attributes per element, a root element
// with up to some twenty namespace declarations, a few hundred entities for the
// names of HTML characters, attribute defaults hardly ever), and low enough that
// a document of the largest size a body may have that stays within them parses
// in about the time of an ordinary one.
inline constexpr std::size_t kMaxAttributesPerElement = 128;
inline constexpr std::size_t kMaxNamespaceDeclarationsInScope = 64;
inline constexpr std::size_t kMaxEntityDeclarations = 10'000;
// Every element of a type is given its defaults (a namespace declaration among
// them applies to it), and each is looked for among its attributes.
inline constexpr std::size_t kMaxAttributeDefaults = 128;

class MarkupLimits {
public:
    // unicodeText: the bytes are UTF-8 whatever they start with (a text that is
    // already Unicode); otherwise the first bytes tell the encoding's unit.
    explicit MarkupLimits(bool unicodeText = false);

    // Scans the next bytes; false once the document has passed a limit, and for
    // every call after that.
    bool See(std::string_view bytes);

    // Why the document was refused (one sentence); empty while it was not.
    const std::string& Refusal() const { return refusal_; }

private:
    enum class State : std::uint8_t;

    void DecideUnit();
    void ScanBytes(const char* p, const char* end);
    void Step(std::uint32_t c);
    const char* ScanPlainTag(const char* p, const char* end);
    // The unit's cheap runs: skips bytes that cannot change the state (taking
    // note of an attribute name's letters on the way).
    const char* SkipRun(const char* p, const char* end);

    void StartAttribute();
    void CountAttribute();
    void OpenElement(bool empty);
    void CloseElement();
    void Refuse(std::string reason);

    State state_;
    State afterComment_;        // where a comment or processing instruction returns to
    bool refused_ = false;
    std::string refusal_;

    // How the bytes make characters: 1 (UTF-8 and ASCII-compatible), 2 or 4;
    // 0 while the first bytes are not all there.
    unsigned unit_ = 0;
    bool bigEndian_ = false;
    std::string head_;          // the first bytes, until the unit is known
    std::string partialUnit_;   // a unit cut by the end of a piece

    char quote_ = 0;            // of the value or literal being read
    std::size_t run_ = 0;       // "-" of a comment's end, "]" of a CDATA section's end
    std::string keyword_;       // the letters after "<!"
    std::string name_;          // the first letters of an attribute's name
    std::size_t nameLength_ = 0;

    std::size_t attributes_ = 0;    // of the start tag being read
    std::size_t declarations_ = 0;  // namespace declarations of that tag
    std::size_t depth_ = 0;         // open elements
    std::size_t inScope_ = 0;       // declarations of the open elements
    struct Declared {
        std::size_t depth;
        std::size_t count;
    };
    std::vector<Declared> declared_;  // open elements that declare namespaces
};

}  // namespace vardel::platform::linux_layer
