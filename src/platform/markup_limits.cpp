#include "platform/markup_limits.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/feed_limits.h"

namespace vardel::platform {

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
    TextReference,     // after "&" in the content (CountDocumentType)
    ValueReference,    // after "&" in an attribute value (CountDocumentType)
};

namespace {

bool IsSpace(std::uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsQuote(std::uint32_t c) { return c == '"' || c == '\''; }

// Whether word starts with the letters seen so far.
bool Begins(std::string_view word, std::string_view seen) { return word.substr(0, seen.size()) == seen; }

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
bool EndsAttributeName(std::uint32_t c) { return EndsElementName(c) || c == '=' || IsQuote(c); }

// The first of two bytes from p on, or end.
const char* FindEither(const char* p, const char* end, char a, char b) {
    while (p < end && *p != a && *p != b) ++p;
    return p;
}

// What may stand in an entity reference's name: anything up to the ";" that is
// no markup (a name of other letters is the parser's business).
bool EndsReferenceName(std::uint32_t c) { return IsSpace(c) || c == '<' || c == '&' || c == '>' || IsQuote(c); }

bool StartsAt(std::string_view text, std::size_t at, std::string_view word) { return text.substr(at, word.size()) == word; }

std::size_t SkipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size() && IsSpace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// Past the first `word` at or after at; the end when there is none.
std::size_t PastWord(std::string_view text, std::size_t at, std::string_view word) {
    const std::size_t found = text.find(word, at);
    return found == std::string_view::npos ? text.size() : found + word.size();
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// An entity's literal as its replacement text: character references are
// replaced when the entity is declared (so "&#37;e;" is a parameter entity
// reference once read again); a character outside ASCII counts as one byte.
std::string ReplaceCharacterReferences(std::string_view literal) {
    std::string text;
    text.reserve(literal.size());
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (StartsAt(literal, i, "&#")) {
            const std::size_t semicolon = literal.find(';', i);
            if (semicolon != std::string_view::npos && semicolon - i <= 12) {
                const bool hex = i + 2 < literal.size() && literal[i + 2] == 'x';
                const char* digits = literal.data() + i + (hex ? 3 : 2);
                unsigned long value = 0;
                std::from_chars(digits, literal.data() + semicolon, value, hex ? 16 : 10);
                text += value > 0 && value < 0x80 ? static_cast<char>(value) : '\x80';
                i = semicolon;
                continue;
            }
        }
        text += literal[i];
    }
    return text;
}

}  // namespace

// The declarations of the internal subset, read as a parser reads them: every
// entity declaration counts, the first of a name is the one that holds; every
// attribute default counts; a parameter entity reference costs its text and
// makes the declarations its text holds. Then each entity reference of the
// content and of attribute values costs what it stands for: its entity's text,
// the references in it counted in (each entity measured once), a loop endless.
class DocumentTypeCount {
public:
    explicit DocumentTypeCount(std::uint64_t largestDocument) : largest_(largestDocument) {}

    // False once a limit is passed (the reason in refusal).
    bool ReadSubset(std::string_view subset, std::string& refusal) { return ReadDeclarations(subset, 0, refusal); }

    bool HasGeneralEntities() const { return !general_.empty(); }

    bool Spend(const std::string& name, std::string& refusal) {
        return SpendBytes(SizeOf(name, 0), std::max(largest_, kEntityExpansionBudget), refusal);
    }

    bool Conclude(std::uint64_t documentBytes, std::string& refusal) {
        const std::uint64_t limit = std::max(documentBytes, kEntityExpansionBudget);
        if (total_ <= limit) return true;
        refusal = ExpansionOverBudget(limit);
        return false;
    }

private:
    static constexpr int kDeepest = 64;  // entities nested deeper count as endless

    struct Entity {
        std::string text;  // the replacement text; empty for an external entity, which is never read
    };

    bool SpendBytes(std::uint64_t bytes, std::uint64_t limit, std::string& refusal) {
        total_ = SaturatingAdd(total_, bytes);
        if (total_ <= limit) return true;
        refusal = ExpansionOverBudget(limit);
        return false;
    }

    bool ReadDeclarations(std::string_view text, int depth, std::string& refusal) {
        std::size_t at = 0;
        while (at < text.size()) {
            if (StartsAt(text, at, "<!--")) {
                at = PastWord(text, at + 4, "-->");
            } else if (StartsAt(text, at, "<?")) {
                at = PastWord(text, at + 2, "?>");
            } else if (StartsAt(text, at, "<!ENTITY")) {
                if (!ReadEntity(text, at, refusal)) return false;
            } else if (StartsAt(text, at, "<!")) {
                const bool attributeList = StartsAt(text, at, "<!ATTLIST");
                std::size_t literals = 0;
                at = PastDeclaration(text, at, literals);
                // In an attribute list declaration every quoted value is a default.
                if (attributeList && (defaults_ += literals) > kMaxAttributeDefaults) {
                    refusal = TooManyAttributeDefaults();
                    return false;
                }
            } else if (text[at] == '%') {
                const std::size_t semicolon = text.find(';', at);
                if (semicolon == std::string_view::npos) break;
                if (!ReadParameterEntity(std::string(text.substr(at + 1, semicolon - at - 1)), depth, refusal))
                    return false;
                at = semicolon + 1;
            } else {
                ++at;
            }
        }
        return true;
    }

    // The declaration at `at` ("<!ENTITY"); at moves past it.
    bool ReadEntity(std::string_view text, std::size_t& at, std::string& refusal) {
        std::size_t p = SkipSpaces(text, at + 8);
        const bool parameter = p < text.size() && text[p] == '%';
        if (parameter) p = SkipSpaces(text, p + 1);
        const std::size_t nameStart = p;
        while (p < text.size() && !IsSpace(static_cast<unsigned char>(text[p])) && !IsQuote(static_cast<unsigned char>(text[p])) &&
               text[p] != '>')
            ++p;
        const std::string name(text.substr(nameStart, p - nameStart));
        p = SkipSpaces(text, p);
        Entity entity;
        if (p < text.size() && IsQuote(static_cast<unsigned char>(text[p]))) {
            const std::size_t close = text.find(text[p], p + 1);
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            entity.text = ReplaceCharacterReferences(text.substr(p + 1, end - p - 1));
            p = end + 1;
        }
        std::size_t literals = 0;
        at = PastDeclaration(text, p, literals);
        if (++declarations_ > kMaxEntityDeclarations) {
            refusal = TooManyEntityDeclarations();
            return false;
        }
        (parameter ? parameter_ : general_).emplace(name, std::move(entity));
        return true;
    }

    // A parameter entity reference between declarations: its text counts
    // against the budget and is read again as declarations.
    bool ReadParameterEntity(const std::string& name, int depth, std::string& refusal) {
        const auto found = parameter_.find(name);
        if (found == parameter_.end()) return true;  // undeclared: the parser's business
        const std::string& text = found->second.text;
        const std::uint64_t limit = std::max(largest_, kEntityExpansionBudget);
        const bool endless = depth >= kDeepest || std::find(reading_.begin(), reading_.end(), name) != reading_.end();
        if (!SpendBytes(endless ? UINT64_MAX : text.size(), limit, refusal)) return false;
        reading_.push_back(name);
        const bool within = ReadDeclarations(text, depth + 1, refusal);
        reading_.pop_back();
        return within;
    }

    // Past the ">" that ends the declaration from `at` on, quoted values read
    // past (and counted).
    static std::size_t PastDeclaration(std::string_view text, std::size_t at, std::size_t& literals) {
        while (at < text.size() && text[at] != '>') {
            if (IsQuote(static_cast<unsigned char>(text[at]))) {
                const std::size_t close = text.find(text[at], at + 1);
                if (close == std::string_view::npos) return text.size();
                ++literals;
                at = close;
            }
            ++at;
        }
        return at < text.size() ? at + 1 : at;
    }

    // What a reference to the general entity stands for.
    std::uint64_t SizeOf(const std::string& name, int depth) {
        const auto entity = general_.find(name);
        if (entity == general_.end()) return 0;  // predefined, undeclared: no more than the reference
        const auto known = sizes_.find(name);
        if (known != sizes_.end()) return known->second;
        sizes_[name] = UINT64_MAX;  // while measured: a loop counts as endless
        const std::uint64_t size = depth > kDeepest ? UINT64_MAX : SizeOfText(entity->second.text, depth + 1);
        sizes_[name] = size;
        return size;
    }

    std::uint64_t SizeOfText(std::string_view text, int depth) {
        std::uint64_t size = 0;
        for (std::size_t at = 0; at < text.size() && size != UINT64_MAX; ++at) {
            const std::size_t semicolon = text[at] == '&' ? text.find(';', at) : std::string_view::npos;
            if (semicolon == std::string_view::npos) {
                ++size;
                continue;
            }
            size = SaturatingAdd(size, SizeOf(std::string(text.substr(at + 1, semicolon - at - 1)), depth));
            at = semicolon;
        }
        return size;
    }

    std::uint64_t largest_;
    std::uint64_t total_ = 0;
    std::size_t declarations_ = 0;
    std::size_t defaults_ = 0;
    std::unordered_map<std::string, Entity> general_, parameter_;
    std::unordered_map<std::string, std::uint64_t> sizes_;
    std::vector<std::string> reading_;  // the parameter entities whose text is being read
};

MarkupLimits::MarkupLimits(bool unicodeText) : state_(State::Text), afterComment_(State::Text) {
    if (unicodeText) unit_ = 1;
}

MarkupLimits::~MarkupLimits() = default;

void MarkupLimits::CountDocumentType(std::uint64_t largestDocument) {
    documentType_ = std::make_unique<DocumentTypeCount>(largestDocument);
}

bool MarkupLimits::Conclude(std::uint64_t documentBytes) {
    if (refused_) return false;
    std::string refusal;
    if (documentType_ && !documentType_->Conclude(documentBytes, refusal)) Refuse(std::move(refusal));
    return !refused_;
}

bool MarkupLimits::CountingReferences() const { return documentType_ && documentType_->HasGeneralEntities(); }

void MarkupLimits::CollectSubset(std::uint32_t c) { subset_ += static_cast<char>(c < 0x80 ? c : 0x80); }

void MarkupLimits::EndSubset() {
    inSubset_ = false;
    std::string refusal;
    if (!subset_.empty()) subset_.pop_back();  // the "]"
    if (!documentType_->ReadSubset(subset_, refusal)) Refuse(std::move(refusal));
    subset_.clear();
    subset_.shrink_to_fit();
}

// A character of an entity reference's name, or what ends it.
void MarkupLimits::Reference(std::uint32_t c, State back) {
    if (c == ';') {
        std::string refusal;
        if (!documentType_->Spend(reference_, refusal)) Refuse(std::move(refusal));
        state_ = back;
    } else if (!EndsReferenceName(c) && reference_.size() < 256) {
        reference_ += static_cast<char>(c < 0x80 ? c : 0x80);
    } else {
        state_ = back;  // no reference: c is read again where it stands
        Step(c);
    }
}

bool MarkupLimits::See(std::string_view bytes) {
    if (refused_) return false;
    if (unit_ == 0) {
        head_.append(bytes);
        if (head_.size() < 4) return true;
        DecideUnit();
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
    unit_ = 1;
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
    if (unit_ == 1) {
        while (p < end && !refused_) {
            const char* run = p;
            p = SkipRun(p, end);
            if (inSubset_) subset_.append(run, static_cast<std::size_t>(p - run));
            if (p == end) break;
            // At the "<" of a tag: the usual tags in one go.
            if (state_ == State::Text && *p == '<') {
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
        partialUnit_ += *p++;
        if (partialUnit_.size() < unit_) continue;
        std::uint32_t c = 0;
        for (unsigned i = 0; i < unit_; ++i) {
            const auto byte = static_cast<unsigned char>(partialUnit_[bigEndian_ ? i : unit_ - 1 - i]);
            c = (c << 8) | byte;
        }
        partialUnit_.clear();
        Step(c < 0x80 ? c : 0x80);
    }
}

const char* MarkupLimits::SkipRun(const char* p, const char* end) {
    switch (state_) {
        case State::Text: return CountingReferences() ? FindEither(p, end, '<', '&') : Find(p, end, '<');
        case State::EndTag: return Find(p, end, '>');
        case State::StartTagName: return SkipWhile(p, end, [](std::uint32_t c) { return !EndsElementName(c); });
        case State::InTag:
        case State::AfterAttributeName:
        case State::BeforeValue: return SkipWhile(p, end, IsSpace);
        case State::AttributeName: {
            // The name's first letters and its length, as Step collects them.
            const char* stop = SkipWhile(p, end, [](std::uint32_t c) { return !EndsAttributeName(c); });
            const auto length = static_cast<std::size_t>(stop - p);
            if (name_.size() < 6) name_.append(p, std::min(length, 6 - name_.size()));
            nameLength_ += length;
            return stop;
        }
        case State::AttributeValue:
            return CountingReferences() ? FindEither(p, end, quote_, '&') : Find(p, end, quote_);
        case State::DoctypeLiteral:
        case State::SubsetLiteral: return Find(p, end, quote_);
        case State::Comment: return run_ == 0 ? Find(p, end, '-') : p;
        case State::CData: return run_ == 0 ? Find(p, end, ']') : p;
        case State::ProcessingInstruction: return Find(p, end, '?');
        case State::Declaration:
        case State::AfterSubset: return Find(p, end, '>');
        default: return p;
    }
}

void MarkupLimits::Step(std::uint32_t c) {
    if (inSubset_) CollectSubset(c);
    for (;;) {
        switch (state_) {
            case State::Text:
                if (c == '<') {
                    state_ = State::TagOpen;
                } else if (c == '&' && CountingReferences()) {
                    reference_.clear();
                    state_ = State::TextReference;
                }
                return;
            case State::TextReference:
                Reference(c, State::Text);
                return;
            case State::ValueReference:
                Reference(c, State::AttributeValue);
                return;
            case State::TagOpen:
                if (c == '/') {
                    state_ = State::EndTag;
                } else if (c == '!') {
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
                    quote_ = static_cast<char>(c);  // a value without a name: keep in step
                    state_ = State::AttributeValue;
                } else {
                    StartAttribute();
                    continue;
                }
                return;
            case State::InTagSlash:
                if (c == '>') {
                    OpenElement(true);
                    return;
                }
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
                if (IsQuote(c)) {
                    quote_ = static_cast<char>(c);
                    state_ = State::AttributeValue;
                    CountAttribute();
                    return;
                }
                state_ = State::InTag;
                continue;
            case State::AttributeValue:
                if (c == static_cast<unsigned char>(quote_)) {
                    state_ = State::InTag;
                } else if (c == '&' && CountingReferences()) {
                    reference_.clear();
                    state_ = State::ValueReference;
                }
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
                if (c == '-') {
                    ++run_;
                } else {
                    if (c == '>' && run_ >= 2) state_ = afterComment_;
                    run_ = 0;
                }
                return;
            case State::CData:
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
            case State::Doctype:
                if (IsQuote(c)) {
                    quote_ = static_cast<char>(c);
                    state_ = State::DoctypeLiteral;
                } else if (c == '[') {
                    state_ = State::Subset;
                    inSubset_ = documentType_ != nullptr;
                } else if (c == '>') {
                    state_ = State::Text;
                }
                return;
            case State::DoctypeLiteral:
                if (c == static_cast<unsigned char>(quote_)) state_ = State::Doctype;
                return;
            case State::Subset:
                if (c == '<') {
                    state_ = State::SubsetTagOpen;
                } else if (c == ']') {
                    state_ = State::AfterSubset;
                    if (inSubset_) EndSubset();
                }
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
    const char* q = p + 1;
    if (q == end) return nullptr;
    if (*q == '/') {
        const char* close = Find(q, end, '>');
        if (close == end) return nullptr;
        CloseElement();
        return close + 1;
    }
    const auto first = static_cast<unsigned char>(*q);
    if (first == '!' || first == '?' || first == '<' || EndsElementName(first)) return nullptr;
    q = SkipWhile(q, end, [](std::uint32_t c) { return !EndsElementName(c); });
    std::size_t attributes = 0;
    std::size_t declarations = 0;
    for (;;) {
        q = SkipWhile(q, end, IsSpace);
        if (q == end) return nullptr;
        if (*q == '>' || (*q == '/' && q + 1 < end && q[1] == '>')) break;
        const char* nameStart = q;
        q = SkipWhile(q, end, [](std::uint32_t c) { return !EndsAttributeName(c); });
        const std::string_view name(nameStart, static_cast<std::size_t>(q - nameStart));
        q = SkipWhile(q, end, IsSpace);
        if (name.empty() || q == end || *q != '=') return nullptr;
        q = SkipWhile(q + 1, end, IsSpace);
        if (q == end || !IsQuote(static_cast<unsigned char>(*q))) return nullptr;
        if (name == "xmlns" || name.substr(0, 6) == "xmlns:") {
            if (inScope_ + ++declarations > kMaxNamespaceDeclarationsInScope) return nullptr;
        } else if (++attributes > kMaxAttributesPerElement) {
            return nullptr;
        }
        const char* closingQuote = Find(q + 1, end, *q);
        if (closingQuote == end) return nullptr;
        // A value with entity references is read by the state machine, which counts them.
        if (CountingReferences() && Find(q + 1, closingQuote, '&') != closingQuote) return nullptr;
        q = closingQuote + 1;
    }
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
    const bool declaration = (nameLength_ == 5 && name_ == "xmlns") || (nameLength_ >= 6 && name_ == "xmlns:");
    if (declaration) {
        if (inScope_ + ++declarations_ > kMaxNamespaceDeclarationsInScope)
            Refuse(TooManyNamespaceDeclarations());
    } else if (++attributes_ > kMaxAttributesPerElement) {
        Refuse(TooManyAttributes());
    }
}

void MarkupLimits::OpenElement(bool empty) {
    state_ = State::Text;
    if (empty) return;
    ++depth_;
    if (declarations_ == 0) return;
    declared_.push_back({depth_, declarations_});
    inScope_ += declarations_;
}

void MarkupLimits::CloseElement() {
    state_ = State::Text;
    if (!declared_.empty() && declared_.back().depth == depth_) {
        inScope_ -= declared_.back().count;
        declared_.pop_back();
    }
    if (depth_ > 0) --depth_;
}

void MarkupLimits::Refuse(std::string reason) {
    refused_ = true;
    refusal_ = std::move(reason);
}

}  // namespace vardel::platform
