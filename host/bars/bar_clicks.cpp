/*
 * Turns the click events that a bar writes to standard input into BarClick values and maps their
 * buttons to newsmeter commands. ClickReader::Take scans bytes as they arrive, tracking bracket
 * depth and string state across calls so that an object split over several reads is completed
 * later, and hands each whole top-level object to ParseClick. ParseClick runs a strict
 * recursive-descent JsonReader over the object, keeping name, instance and button and skipping
 * every other member once it has checked that member as JSON. ClickCommand then looks the button
 * up in a fixed table.
 */
#include "host/bars/bar_clicks.h"

#include <cstdint>
#include <optional>

#include "text/unicode.h"

namespace newsmeter {
namespace {

// One row of the button table: a bar's button number and the command name that ClickCommand
// returns for it.
struct ClickAction {
    int button;
    const char* command;
};

// What each button does on a meter's block, as the snippets of the other bars
// do: the wheel goes up to the previous item and down to the next.
constexpr ClickAction kClickActions[] = {
    {1, "open"},
    {2, "read"},
    {4, "previous"},
    {5, "next"},
};

// Nesting deeper than this is no click event.
constexpr int kMaxDepth = 16;

// A reader of one JSON text (RFC 8259), strict enough to refuse what is not one.
class JsonReader {
public:
    // The reader holds only a view, so the text must outlive it; at_ is the read position, and
    // each helper moves it past what it accepts.
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Succeeds only when the whole text, blanks aside, is one object, so a byte after the closing
    // brace makes it false. Members are passed to Member as they appear, so a key given twice
    // keeps its last value.
    bool Click(BarClick& click) {
        Blanks();
        const bool read = Take('{') && Members([&](const std::string& key) { return Member(key, click); });
        Blanks();
        return read && at_ == text_.size();
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    bool At(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool Take(char c) {
        if (!At(c)) return false;
        ++at_;
        return true;
    }
    void Blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // substr clamps at the end of the text, so a cut-off literal such as "tru" fails.
    bool Word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // The rest of an object whose "{" was taken: each member's value read by
    // value(key), which is at it.
    template <typename ReadValue>
    bool Members(const ReadValue& value) {
        // "{}" ends at once; otherwise every member needs a string key, a colon and a value, and
        // another member is read only after a comma, so a comma before "}" fails on the missing
        // key.
        Blanks();
        if (Take('}')) return true;
        do {
            Blanks();
            std::string key;
            if (!String(key)) return false;
            Blanks();
            if (!Take(':')) return false;
            Blanks();
            if (!value(key)) return false;
            Blanks();
        } while (Take(','));
        return Take('}');
    }

    // A member of a click event: what it says of the click, else skipped.
    bool Member(const std::string& key, BarClick& click) {
        // name and instance are taken only when their value is a string, and button only when its
        // value starts like a number; any other type falls through to Value and is skipped, so
        // {"name": 5} still parses with an empty name.
        if ((key == "name" || key == "instance") && At('"')) return String(key == "name" ? click.name : click.instance);
        if (key == "button" && (At('-') || (at_ < text_.size() && IsDigit(text_[at_])))) {
            std::optional<int> button;
            if (!Number(button)) return false;
            // A button that is valid JSON but no small whole number, such as 1.5 or 1e2, leaves 0,
            // for which ClickCommand finds no command.
            click.button = button.value_or(0);
            return true;
        }
        // Skipped members start at depth 1, so a value nested more than kMaxDepth levels fails the
        // whole event.
        return Value(1);
    }

    // Checks one value of any type and discards it; each object or array level adds one to depth.
    bool Value(int depth) {
        if (depth > kMaxDepth) return false;
        if (At('"')) {
            std::string ignored;
            return String(ignored);
        }
        if (Take('{')) return Members([&](const std::string&) { return Value(depth + 1); });
        if (Take('[')) {
            Blanks();
            if (Take(']')) return true;
            do {
                Blanks();
                if (!Value(depth + 1)) return false;
                Blanks();
            } while (Take(','));
            return Take(']');
        }
        // What is no string, object, array or literal must read as a number, or the value fails.
        if (Word("true") || Word("false") || Word("null")) return true;
        std::optional<int> ignored;
        return Number(ignored);
    }

    bool Digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
        return at_ > start;
    }

    // A JSON number; whole is set to its value when it is a whole number
    // written without fraction or exponent, within an int.
    bool Number(std::optional<int>& whole) {
        const std::size_t start = at_;
        Take('-');
        // A leading '0' is taken alone, so in "012" the "12" is left for the caller, which finds
        // no comma or closing brace there and fails.
        if (!Take('0') && !Digits()) return false;
        const std::size_t end = at_;
        const bool fraction = Take('.');
        if (fraction && !Digits()) return false;
        const bool exponent = Take('e') || Take('E');
        // The comma operator first takes an optional sign, then requires at least one exponent
        // digit, so "1e" and "1e+" fail.
        if (exponent && ((Take('+') || Take('-')), !Digits())) return false;
        whole.reset();
        // Nine characters, sign included, always fit in an int: "123456789" gives 123456789, while
        // "-123456789" has ten and is accepted as a number with no whole value.
        if (fraction || exponent || end - start > 9) return true;
        int value = 0;
        for (std::size_t i = start; i < end; ++i)
            if (text_[i] != '-') value = value * 10 + (text_[i] - '0');
        whole = text_[start] == '-' ? -value : value;
        return true;
    }

    bool Hex4(std::uint32_t& unit) {
        // All four digits must be present before any is read; a character that is no hex digit
        // fails the string.
        if (at_ + 4 > text_.size()) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            unit <<= 4;
            if (c >= '0' && c <= '9') unit |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // A JSON string, its escapes read; a lone surrogate becomes U+FFFD.
    bool String(std::string& out) {
        // Escapes are decoded into raw, and only at the closing quote is raw passed through
        // WellFormedUtf8 into out, so out is untouched when the string fails.
        if (!Take('"')) return false;
        std::string raw;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                out = vardel::text::WellFormedUtf8(raw);
                return true;
            }
            // An unescaped control byte fails the string, and so do a backslash at the end of the
            // text and a missing closing quote.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                raw += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            switch (e) {
                case '"': raw += '"'; break;
                case '\\': raw += '\\'; break;
                case '/': raw += '/'; break;
                case 'b': raw += '\b'; break;
                case 'f': raw += '\f'; break;
                case 'n': raw += '\n'; break;
                case 'r': raw += '\r'; break;
                case 't': raw += '\t'; break;
                case 'u': {
                    std::uint32_t unit = 0;
                    if (!Hex4(unit)) return false;
                    char32_t code = unit;
                    if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
                        const std::size_t back = at_;
                        at_ += 2;
                        std::uint32_t low = 0;
                        if (Hex4(low) && low >= 0xDC00 && low <= 0xDFFF)
                            code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        else
                            at_ = back;
                    }
                    // A surrogate left unpaired is written as U+FFFD.
                    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
                    char encoded[4];
                    raw.append(encoded, vardel::text::PutUtf8(encoded, code));
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

bool ParseClick(std::string_view json, BarClick& click) {
    BarClick read;
    // Reading into a fresh BarClick leaves the caller's click unchanged when parsing fails; fields
    // absent from the object keep their defaults, empty and 0.
    if (!JsonReader(json).Click(read)) return false;
    click = std::move(read);
    return true;
}

std::vector<BarClick> ClickReader::Take(std::string_view bytes) {
    std::vector<BarClick> clicks;
    // depth_, inString_, escaped_ and object_ keep their values between calls, so an event cut
    // between two reads is finished by the next call.
    for (const char c : bytes) {
        if (depth_ == 0) {
            // Between events: only the start of the next one counts.
            if (c != '{') continue;
            // A new object clears the buffer and the string state left by an object that was
            // dropped.
            object_.clear();
            tooLarge_ = false;
            inString_ = escaped_ = false;
        }
        if (!tooLarge_) {
            // Past kMaxClickEventBytes the bytes are no longer kept but their brackets still
            // count, so an oversized object is skipped whole and the reader still finds the next
            // one.
            if (object_.size() < kMaxClickEventBytes) object_ += c;
            else tooLarge_ = true;
        }
        if (inString_) {
            if (escaped_) escaped_ = false;
            else if (c == '\\') escaped_ = true;
            else if (c == '"') inString_ = false;
            continue;
        }
        // Brackets inside strings are not counted and escaped quotes do not end a string, so
        // {"name":"a}"} ends only at its last brace.
        if (c == '"') inString_ = true;
        else if (c == '{' || c == '[') ++depth_;
        else if (c == '}' || c == ']') --depth_;
        if (depth_ > 0) continue;
        // The object ended (or its brackets do not pair: it is dropped).
        depth_ = 0;
        BarClick click;
        // An object that was too large, or that ParseClick refuses, yields nothing; the reader
        // then waits for the next '{'.
        if (!tooLarge_ && ParseClick(object_, click)) clicks.push_back(std::move(click));
        object_.clear();
    }
    return clicks;
}

// Searches kClickActions in order; a button that is not in it, such as 3 or the 0 of an unreadable
// button, gives null.
const char* ClickCommand(int button) {
    for (const ClickAction& action : kClickActions)
        if (action.button == button) return action.command;
    return nullptr;
}

}  // namespace newsmeter
