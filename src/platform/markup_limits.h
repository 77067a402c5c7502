// Shapes of markup that no feed has and that parsers take more than linear time
// over: libxml2 checks the attributes of one start tag against each other, and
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
// A parser that can be asked counts the declarations of the document type as it
// makes them, and what the entity references expand to (the Linux layer does,
// xml_parse.cpp, since a parameter entity can make declarations out of its
// text). For a parser that cannot be asked (the Windows components), the scan
// counts them itself (CountDocumentType), to the same limits and with the same
// words: every entity declaration, every attribute default, the declarations a
// parameter entity's text makes at each reference, and the text each entity
// reference of the content and of attribute values stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vardel::platform {

class DocumentTypeCount;

class MarkupLimits {
public:
    // unicodeText: the bytes are UTF-8 whatever they start with (a text that is
    // already Unicode); otherwise the first bytes tell the encoding's unit.
    explicit MarkupLimits(bool unicodeText = false);
    ~MarkupLimits();
    MarkupLimits(const MarkupLimits&) = delete;
    MarkupLimits& operator=(const MarkupLimits&) = delete;

    // Also counts the document type's declarations and the expansion of entity
    // references (see above). largestDocument: the most the document can have,
    // its size when that is known; the expansion may reach the budget or the
    // document's size, whichever is larger. Call before the first See.
    void CountDocumentType(std::uint64_t largestDocument);

    // Scans the next bytes; false once the document has passed a limit, and for
    // every call after that.
    bool See(std::string_view bytes);

    // At the document's end, with its size: the verdict on what its entity
    // references expand to, for a document smaller than largestDocument. False
    // when the document passed any limit.
    bool Conclude(std::uint64_t documentBytes);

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

    // CountDocumentType's share: the text of the internal subset, and the entity
    // references of the content and of attribute values.
    bool CountingReferences() const;
    void CollectSubset(std::uint32_t c);
    void EndSubset();
    void Reference(std::uint32_t c, State back);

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

    std::unique_ptr<DocumentTypeCount> documentType_;  // with CountDocumentType only
    bool inSubset_ = false;
    std::string subset_;        // the internal subset as read, while it is
    std::string reference_;     // the name of the entity reference being read
};

}  // namespace vardel::platform
