/*
 * Streams XML bytes through a character-level state machine that tracks element nesting and
 * refuses the input once an element has more than kMaxAttributesPerElement attributes or more than
 * kMaxNamespaceDeclarationsInScope namespace declarations are in scope. See buffers the first four
 * bytes to choose a character width. ScanBytes then either decodes wider units into values for
 * Step, or, for one-byte text, lets SkipRun jump over bytes that cannot change the state and
 * ScanPlainTag consume common tags whole. Counting goes through CountAttribute or ScanPlainTag,
 * and nesting goes through OpenElement and CloseElement, which share depth_, declared_ and
 * inScope_. Once refused_ is set, every later See call returns false without scanning.
 */
#include "platform/linux/xml_limits.h"

#include <algorithm>
#include <cstring>

namespace vardel::platform::linux_layer {

// Where the scanner stands between calls, so a tag, comment or literal may be split across chunks;
// afterComment_ holds whether a comment or processing instruction returns to content (Text) or to
// the internal subset (Subset).
enum class MarkupLimits::State : std::uint8_t {
    Text,
    TagOpen,           // after "<"
    StartTagName,
    InTag,             // between the attributes of a start tag
    InTagSlash,        // after "/" inside a start tag
    AttributeName,
    AfterAttributeName,
    BeforeValue,       // after "="
    AttributeValue,
    EndTag,
    Bang,              // after "<!": a comment, CDATA or the document type
    Declaration,       // any other "<!...>" in the content
    Comment,
    CData,
    ProcessingInstruction,
    Question,          // after "?" inside a processing instruction
    Doctype,
    DoctypeLiteral,
    Subset,            // the internal subset of the document type declaration
    SubsetTagOpen,
    SubsetBang,
    SubsetDeclaration,
    SubsetLiteral,
    AfterSubset,
};

namespace {

// Only the four XML whitespace bytes count; other control or non-ASCII values count as name
// letters.
bool IsSpace(std::uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsQuote(std::uint32_t c) { return c == '"' || c == '\''; }

// Whether word starts with the letters seen so far.
bool Begins(std::string_view word, std::string_view seen) { return word.substr(0, seen.size()) == seen; }

// Returns end rather than null when c is absent, so callers only compare with end.
const char* Find(const char* p, const char* end, char c) {
    const void* found = std::memchr(p, c, static_cast<std::size_t>(end - p));
    return found ? static_cast<const char*>(found) : end;
}

// The first byte from p on that fails keep, or end.
template <class Keep>
const char* SkipWhile(const char* p, const char* end, Keep keep) {
    while (p < end && keep(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Bytes that end an element's name, and those that end an attribute's name.
bool EndsElementName(std::uint32_t c) { return IsSpace(c) || c == '>' || c == '/'; }
// A quote also ends an attribute name, so a value written straight after the name is still
// noticed.
bool EndsAttributeName(std::uint32_t c) { return EndsElementName(c) || c == '=' || IsQuote(c); }

}  // namespace

// With unicodeText the width is fixed at one byte and no four-byte head is collected before
// scanning.
MarkupLimits::MarkupLimits(bool unicodeText) : state_(State::Text), afterComment_(State::Text) {
    if (unicodeText) unit_ = 1;
}

bool MarkupLimits::See(std::string_view bytes) {
    if (refused_) return false;
    // Width not yet known: bytes wait in head_ until four are there, since DecideUnit reads
    // head_[0] to head_[3].
    if (unit_ == 0) {
        head_.append(bytes);
        if (head_.size() < 4) return true;
        DecideUnit();
        // The buffered head is scanned with the now-known width and head_ is left empty, so later
        // calls go straight to ScanBytes.
        const std::string head = std::move(head_);
        head_.clear();
        ScanBytes(head.data(), head.data() + head.size());
        return !refused_;
    }
    ScanBytes(bytes.data(), bytes.data() + bytes.size());
    return !refused_;
}

// As the parser tells the encoding from the first four bytes: a byte order mark,
// or "<" (and "?") in the width of the encoding's characters.
void MarkupLimits::DecideUnit() {
    const auto b = [this](std::size_t i) { return static_cast<unsigned char>(head_[i]); };
    // Anything matching no pattern below, such as a plain "<?xml" head, is read one byte per
    // character.
    unit_ = 1;
    // The four-byte forms are tested first because the 32-bit little-endian mark FF FE 00 00 also
    // begins with the 16-bit one, FF FE.
    if ((b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) || (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) == '<')) {
        unit_ = 4, bigEndian_ = true;
    } else if ((b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) ||
               (b(0) == '<' && b(1) == 0 && b(2) == 0 && b(3) == 0)) {
        unit_ = 4, bigEndian_ = false;
    } else if ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0 && b(1) == '<')) {
        unit_ = 2, bigEndian_ = true;
    } else if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == '<' && b(1) == 0)) {
        unit_ = 2, bigEndian_ = false;
    }
}

void MarkupLimits::ScanBytes(const char* p, const char* end) {
    // One byte per character: a fast skip of the bytes the current state ignores alternates with
    // one Step on the byte that may matter.
    if (unit_ == 1) {
        while (p < end && !refused_) {
            p = SkipRun(p, end);
            if (p == end) break;
            // At the "<" of a tag: the usual tags in one go.
            if (state_ == State::Text) {
                // nullptr means the tag is not plain or not wholly inside this chunk; then only
                // "<" is stepped and the rest follows state by state.
                if (const char* after = ScanPlainTag(p, end)) {
                    p = after;
                    continue;
                }
            }
            Step(static_cast<unsigned char>(*p++));
        }
        return;
    }
    // Wider units: every character outside ASCII counts as a letter.
    while (p < end && !refused_) {
        // partialUnit_ carries a unit split across See calls until all its bytes are there.
        partialUnit_ += *p++;
        if (partialUnit_.size() < unit_) continue;
        std::uint32_t c = 0;
        for (unsigned i = 0; i < unit_; ++i) {
            // Bytes are combined most significant first; for a little-endian "<", 3C 00, i=0 takes
            // index 1 (00) and i=1 index 0 (3C), giving 0x3C.
            const auto byte = static_cast<unsigned char>(partialUnit_[bigEndian_ ? i : unit_ - 1 - i]);
            c = (c << 8) | byte;
        }
        partialUnit_.clear();
        // 0x80 matches no delimiter in Step, so any non-ASCII character, a byte order mark
        // included, acts as an ordinary letter.
        Step(c < 0x80 ? c : 0x80);
    }
}

// Returns the first byte from p that Step must see; the bytes skipped leave the state unchanged,
// except attribute-name letters, which are collected here.
const char* MarkupLimits::SkipRun(const char* p, const char* end) {
    switch (state_) {
        case State::Text: return Find(p, end, '<');
        case State::EndTag: return Find(p, end, '>');
        case State::StartTagName: return SkipWhile(p, end, [](std::uint32_t c) { return !EndsElementName(c); });
        case State::InTag:
        case State::AfterAttributeName:
        case State::BeforeValue: return SkipWhile(p, end, IsSpace);
        case State::AttributeName: {
            // The name's first letters and its length, as Step collects them.
            const char* stop = SkipWhile(p, end, [](std::uint32_t c) { return !EndsAttributeName(c); });
            const auto length = static_cast<std::size_t>(stop - p);
            // Keeps Step's record of at most six leading letters plus the full length, even across
            // chunks: "xml" then "ns:p" gives name_ "xmlns:" and nameLength_ 7.
            if (name_.size() < 6) name_.append(p, std::min(length, 6 - name_.size()));
            nameLength_ += length;
            return stop;
        }
        case State::AttributeValue:
        case State::DoctypeLiteral:
        case State::SubsetLiteral: return Find(p, end, quote_);
        // Once a "-" has been seen, each byte goes to Step so the run of dashes before ">" is
        // counted exactly.
        case State::Comment: return run_ == 0 ? Find(p, end, '-') : p;
        case State::CData: return run_ == 0 ? Find(p, end, ']') : p;
        case State::ProcessingInstruction: return Find(p, end, '?');
        case State::Declaration:
        case State::AfterSubset: return Find(p, end, '>');
        // In the remaining states every byte may change the state.
        default: return p;
    }
}

// Cases ending in continue hand the same character to the new state, so a byte that ends one
// construct can also start the next.
void MarkupLimits::Step(std::uint32_t c) {
    for (;;) {
        switch (state_) {
            case State::Text:
                if (c == '<') state_ = State::TagOpen;
                return;
            case State::TagOpen:
                if (c == '/') {
                    state_ = State::EndTag;
                } else if (c == '!') {
                    // keyword_ collects the letters after "<!" until they spell or rule out "--",
                    // "[CDATA[" or "DOCTYPE".
                    keyword_.clear();
                    state_ = State::Bang;
                } else if (c == '?') {
                    afterComment_ = State::Text;
                    state_ = State::ProcessingInstruction;
                } else if (c == '<') {
                    // stays: another "<"
                } else if (IsSpace(c) || c == '>') {
                    state_ = State::Text;  // no tag: the parser says so
                } else {
                    // The new element's counts start at zero; ScanPlainTag sets them itself
                    // instead.
                    attributes_ = declarations_ = 0;
                    state_ = State::StartTagName;
                }
                return;
            case State::StartTagName:
                if (IsSpace(c)) state_ = State::InTag;
                else if (c == '>') OpenElement(false);
                else if (c == '/') state_ = State::InTagSlash;
                return;
            case State::InTag:
                if (IsSpace(c)) return;
                if (c == '>') {
                    OpenElement(false);
                } else if (c == '/') {
                    state_ = State::InTagSlash;
                } else if (IsQuote(c)) {
                    // A quoted value with no name is read past so a ">" inside it does not end the
                    // tag, but it is not counted.
                    quote_ = static_cast<char>(c);  // a value without a name: keep in step
                    state_ = State::AttributeValue;
                } else {
                    // The byte is handed back to AttributeName as the first letter of the name.
                    StartAttribute();
                    continue;
                }
                return;
            case State::InTagSlash:
                if (c == '>') {
                    OpenElement(true);
                    return;
                }
                // A "/" not followed by ">" is dropped and the next byte read as in the tag.
                state_ = State::InTag;
                continue;
            case State::AttributeName:
                if (c == '=') {
                    state_ = State::BeforeValue;
                } else if (IsSpace(c)) {
                    state_ = State::AfterAttributeName;
                } else if (c == '>' || c == '/' || IsQuote(c)) {
                    state_ = State::InTag;
                    continue;
                } else {
                    if (name_.size() < 6) name_ += static_cast<char>(c);
                    ++nameLength_;
                }
                return;
            case State::AfterAttributeName:
                if (IsSpace(c)) return;
                if (c == '=') {
                    state_ = State::BeforeValue;
                    return;
                }
                state_ = State::InTag;
                continue;
            case State::BeforeValue:
                if (IsSpace(c)) return;
                // Only a quoted value counts, at its opening quote, so in a=b nothing is counted
                // and b is read as a new name.
                if (IsQuote(c)) {
                    quote_ = static_cast<char>(c);
                    state_ = State::AttributeValue;
                    CountAttribute();
                    return;
                }
                state_ = State::InTag;
                continue;
            case State::AttributeValue:
                if (c == static_cast<unsigned char>(quote_)) state_ = State::InTag;
                return;
            case State::EndTag:
                if (c == '>') CloseElement();
                return;
            case State::Bang:
                keyword_ += static_cast<char>(c);
                if (keyword_ == "--") {
                    run_ = 0;
                    afterComment_ = State::Text;
                    state_ = State::Comment;
                } else if (keyword_ == "[CDATA[") {
                    run_ = 0;
                    state_ = State::CData;
                } else if (keyword_ == "DOCTYPE") {
                    state_ = State::Doctype;
                } else if (!Begins("--", keyword_) && !Begins("[CDATA[", keyword_) && !Begins("DOCTYPE", keyword_)) {
                    state_ = State::Declaration;
                    if (c == '>') state_ = State::Text;
                }
                return;
            case State::Declaration:
                if (c == '>') state_ = State::Text;
                return;
            case State::Comment:
                // run_ counts consecutive dashes, so "-->" and "--->" end the comment while "-x->"
                // does not.
                if (c == '-') {
                    ++run_;
                } else {
                    if (c == '>' && run_ >= 2) state_ = afterComment_;
                    run_ = 0;
                }
                return;
            case State::CData:
                // Same as Comment with "]": "]]>" or a longer run of "]" before ">" ends the
                // section.
                if (c == ']') {
                    ++run_;
                } else {
                    if (c == '>' && run_ >= 2) state_ = State::Text;
                    run_ = 0;
                }
                return;
            case State::ProcessingInstruction:
                if (c == '?') state_ = State::Question;
                return;
            case State::Question:
                if (c == '>') state_ = afterComment_;
                else if (c != '?') state_ = State::ProcessingInstruction;
                return;
            // Quoted literals are read past so a "[" or ">" inside them neither opens the subset
            // nor ends the declaration.
            case State::Doctype:
                if (IsQuote(c)) {
                    quote_ = static_cast<char>(c);
                    state_ = State::DoctypeLiteral;
                } else if (c == '[') {
                    state_ = State::Subset;
                } else if (c == '>') {
                    state_ = State::Text;
                }
                return;
            case State::DoctypeLiteral:
                if (c == static_cast<unsigned char>(quote_)) state_ = State::Doctype;
                return;
            case State::Subset:
                if (c == '<') state_ = State::SubsetTagOpen;
                else if (c == ']') state_ = State::AfterSubset;
                return;
            case State::SubsetTagOpen:
                if (c == '!') {
                    keyword_.clear();
                    state_ = State::SubsetBang;
                    return;
                }
                if (c == '?') {
                    afterComment_ = State::Subset;
                    state_ = State::ProcessingInstruction;
                    return;
                }
                // A "<" followed by neither "!" nor "?" is dropped and the byte read as subset
                // content.
                state_ = State::Subset;
                continue;
            case State::SubsetBang:
                keyword_ += static_cast<char>(c);
                if (keyword_ == "--") {
                    run_ = 0;
                    afterComment_ = State::Subset;
                    state_ = State::Comment;
                } else if (!Begins("--", keyword_)) {
                    // ENTITY, ELEMENT, ATTLIST, NOTATION: read past, quoted values and all
                    state_ = State::SubsetDeclaration;
                    // The byte that ruled out a comment is fed again, so a quote or ">" right
                    // after "<!" is seen by SubsetDeclaration.
                    continue;
                }
                return;
            case State::SubsetDeclaration:
                if (IsQuote(c)) {
                    quote_ = static_cast<char>(c);
                    state_ = State::SubsetLiteral;
                } else if (c == '>') {
                    state_ = State::Subset;
                }
                return;
            case State::SubsetLiteral:
                if (c == static_cast<unsigned char>(quote_)) state_ = State::SubsetDeclaration;
                return;
            case State::AfterSubset:
                if (c == '>') state_ = State::Text;
                return;
        }
        return;
    }
}

// The state machine's work for one whole tag at p (its "<") that lies within
// [p, end): an end tag, or a start tag of name="value" pairs within the limits.
// Returns where the tag ends; nullptr, having changed nothing, for anything else
// (the state machine then reads it byte by byte).
const char* MarkupLimits::ScanPlainTag(const char* p, const char* end) {
    // Counts as Step would: only name="value" pairs, each checked against the limits, with
    // declarations weighed against inScope_ plus this tag's earlier ones.
    const char* q = p + 1;
    if (q == end) return nullptr;
    if (*q == '/') {
        const char* close = Find(q, end, '>');
        if (close == end) return nullptr;
        CloseElement();
        return close + 1;
    }
    const auto first = static_cast<unsigned char>(*q);
    // Comments, declarations, processing instructions, "<<" and "<" before whitespace or ">" are
    // left to Step.
    if (first == '!' || first == '?' || first == '<' || EndsElementName(first)) return nullptr;
    q = SkipWhile(q, end, [](std::uint32_t c) { return !EndsElementName(c); });
    std::size_t attributes = 0;
    std::size_t declarations = 0;
    for (;;) {
        q = SkipWhile(q, end, IsSpace);
        if (q == end) return nullptr;
        // A "/" that is the chunk's last byte cannot be judged, so it falls through and the empty
        // name below returns nullptr.
        if (*q == '>' || (*q == '/' && q + 1 < end && q[1] == '>')) break;
        const char* nameStart = q;
        q = SkipWhile(q, end, [](std::uint32_t c) { return !EndsAttributeName(c); });
        const std::string_view name(nameStart, static_cast<std::size_t>(q - nameStart));
        q = SkipWhile(q, end, IsSpace);
        // An attribute without "=" or a quoted value takes the slow path, which reads it without
        // counting.
        if (name.empty() || q == end || *q != '=') return nullptr;
        q = SkipWhile(q + 1, end, IsSpace);
        if (q == end || !IsQuote(static_cast<unsigned char>(*q))) return nullptr;
        if (name == "xmlns" || name.substr(0, 6) == "xmlns:") {
            // Over a limit the fast path backs out, so the byte-by-byte path reaches the same
            // count and Refuse gives its message.
            if (inScope_ + ++declarations > kMaxNamespaceDeclarationsInScope) return nullptr;
        } else if (++attributes > kMaxAttributesPerElement) {
            return nullptr;
        }
        const char* closingQuote = Find(q + 1, end, *q);
        if (closingQuote == end) return nullptr;
        q = closingQuote + 1;
    }
    // State changes only here, after the whole tag passed, which keeps every nullptr return free
    // of side effects.
    attributes_ = attributes;
    declarations_ = declarations;
    const bool empty = *q == '/';
    OpenElement(empty);
    return q + (empty ? 2 : 1);
}

void MarkupLimits::StartAttribute() {
    name_.clear();
    nameLength_ = 0;
    state_ = State::AttributeName;
}

// At the opening quote of a value: a namespace declaration ("xmlns" or
// "xmlns:prefix") or an attribute.
void MarkupLimits::CountAttribute() {
    // "xmlns" must be exactly five letters; "xmlns:p" gives name_ "xmlns:" with nameLength_ 7,
    // while "xmlnsx" is an ordinary attribute.
    const bool declaration = (nameLength_ == 5 && name_ == "xmlns") || (nameLength_ >= 6 && name_ == "xmlns:");
    if (declaration) {
        // Declarations from open ancestors count too: with inScope_ one below the limit, the first
        // declaration here passes and the second refuses.
        if (inScope_ + ++declarations_ > kMaxNamespaceDeclarationsInScope)
            Refuse("More than " + std::to_string(kMaxNamespaceDeclarationsInScope) +
                   " namespace declarations are in scope at one element.");
    } else if (++attributes_ > kMaxAttributesPerElement) {
        Refuse("An element has more than " + std::to_string(kMaxAttributesPerElement) + " attributes.");
    }
}

// An empty element neither deepens nesting nor keeps its declarations in scope, since nothing
// nests inside it.
void MarkupLimits::OpenElement(bool empty) {
    state_ = State::Text;
    if (empty) return;
    ++depth_;
    // Only elements with declarations get a declared_ entry, so entries have strictly increasing
    // depths.
    if (declarations_ == 0) return;
    declared_.push_back({depth_, declarations_});
    inScope_ += declarations_;
}

void MarkupLimits::CloseElement() {
    state_ = State::Text;
    // The innermost entry leaves when the element at its depth closes, restoring inScope_ to the
    // ancestors' total.
    if (!declared_.empty() && declared_.back().depth == depth_) {
        inScope_ -= declared_.back().count;
        declared_.pop_back();
    }
    // An end tag with no open element leaves depth_ at zero rather than wrapping.
    if (depth_ > 0) --depth_;
}

// Sets the flag that stops ScanBytes and See, keeping reason in refusal_.
void MarkupLimits::Refuse(std::string reason) {
    refused_ = true;
    refusal_ = std::move(reason);
}

}  // namespace vardel::platform::linux_layer
