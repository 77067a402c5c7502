/*
 * Translates the patterns of an XSL-style selection language into XPath 1.0 text, and recognizes
 * the plain child paths that can be walked without XPath. Tokenize turns a pattern into a token
 * list that always ends with one End token. Translator is a recursive-descent parser over that
 * list: each method consumes tokens, appends XPath to a shared output string and returns false on
 * the first error. While it parses, it records whether the top level holds a union and whether the
 * last top-level step goes to children. ParseSimplePath walks the same tokens by hand.
 * XPathOfPositionedBase uses SplitTrailingPosition and two translations to prove that a trailing
 * "[k]" filters the last step.
 */
#include "platform/linux/xsl_pattern.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vardel::platform::linux_layer {
namespace {

// Every list from Tokenize ends in End, so the parsers can look one or two tokens past a Name,
// Slash or LBracket without running off the vector.
enum class Kind {
    End,
    Slash,        // /
    DoubleSlash,  // //
    Dot,          // .
    DotDot,       // ..
    At,           // @
    Star,         // *
    LBracket,
    RBracket,
    LParen,
    RParen,
    Pipe,         // |
    Minus,        // - (only before a number)
    Compare,      // = != < <= > >=
    Keyword,      // $word$, text without the dollars, lower case
    Name,         // name, prefix:name or prefix:*
    Literal,      // quoted string, quotes included
    Number,
};

struct Token {
    Kind kind;
    std::string text;
};

// Any byte from 0x80 up counts as a name character, so UTF-8 names pass through byte by byte
// without being decoded.
bool IsNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
// Because '-' and '.' continue a name, "a-1" is one Name; "a -1" becomes Name, Minus, Number.
bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// XML text has no control characters but tab, line feed and carriage return;
// libxml2 refuses an expression whose literal holds one.
bool HasControlCharacter(std::string_view s) {
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    }
    return false;
}

// Splits a pattern into tokens; false for a character that has no place in one.
bool Tokenize(std::string_view s, std::vector<Token>& tokens) {
    // Whitespace between tokens is dropped, so "a / b" and "a/b" give the same tokens.
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '/') {
            const bool twice = i + 1 < s.size() && s[i + 1] == '/';
            tokens.push_back({twice ? Kind::DoubleSlash : Kind::Slash, {}});
            i += twice ? 2 : 1;
        } else if (c == '.' && i + 1 < s.size() && IsDigit(s[i + 1])) {
            std::size_t end = i + 1;
            while (end < s.size() && IsDigit(s[end])) ++end;
            tokens.push_back({Kind::Number, std::string(s.substr(i, end - i))});
            i = end;
        } else if (c == '.') {
            const bool twice = i + 1 < s.size() && s[i + 1] == '.';
            tokens.push_back({twice ? Kind::DotDot : Kind::Dot, {}});
            i += twice ? 2 : 1;
        } else if (IsDigit(c)) {
            std::size_t end = i;
            while (end < s.size() && IsDigit(s[end])) ++end;
            // One dot and the digits after it belong to the number, as in "3.25"; "3." is also
            // kept as one Number.
            if (end < s.size() && s[end] == '.') {
                ++end;
                while (end < s.size() && IsDigit(s[end])) ++end;
            }
            tokens.push_back({Kind::Number, std::string(s.substr(i, end - i))});
            i = end;
        } else if (c == '\'' || c == '"') {
            // There is no escape: the literal ends at the next quote of the same kind. The token
            // keeps both quotes, so the translator can copy it into XPath unchanged.
            const std::size_t close = s.find(c, i + 1);
            if (close == std::string_view::npos) return false;
            if (HasControlCharacter(s.substr(i + 1, close - i - 1))) return false;
            tokens.push_back({Kind::Literal, std::string(s.substr(i, close - i + 1))});
            i = close + 1;
        } else if (c == '$') {
            const std::size_t close = s.find('$', i + 1);
            // Rejects an unclosed "$" and the empty keyword "$$".
            if (close == std::string_view::npos || close == i + 1) return false;
            std::string word(s.substr(i + 1, close - i - 1));
            // Folds the word to ASCII lower case and allows letters only, so "$EQ$" becomes "eq"
            // and "$e1$" fails.
            for (char& w : word) {
                if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
                if (w < 'a' || w > 'z') return false;
            }
            tokens.push_back({Kind::Keyword, word});
            i = close + 1;
        } else if (c == '!' || c == '<' || c == '>' || c == '=') {
            // A lone '=' is never joined with a following one, so "==" gives two Compare tokens. A
            // '!' without '=' is rejected.
            const bool withEquals = c != '=' && i + 1 < s.size() && s[i + 1] == '=';
            if (c == '!' && !withEquals) return false;
            tokens.push_back({Kind::Compare, std::string(s.substr(i, withEquals ? 2 : 1))});
            i += withEquals ? 2 : 1;
        } else if (IsNameStart(static_cast<unsigned char>(c))) {
            std::size_t end = i + 1;
            while (end < s.size() && IsNameChar(static_cast<unsigned char>(s[end]))) ++end;
            // Only "prefix:name" and "prefix:*" are accepted; "a:" and "a:1" fail. A ':' that does
            // not follow a name reaches the last branch and fails there.
            if (end < s.size() && s[end] == ':') {
                // A qualified name, or "prefix:*".
                if (end + 1 < s.size() && s[end + 1] == '*') {
                    end += 2;
                } else if (end + 1 < s.size() && IsNameStart(static_cast<unsigned char>(s[end + 1]))) {
                    end += 2;
                    while (end < s.size() && IsNameChar(static_cast<unsigned char>(s[end]))) ++end;
                } else {
                    return false;
                }
            }
            tokens.push_back({Kind::Name, std::string(s.substr(i, end - i))});
            i = end;
        } else {
            // Kind::End stands in here for "no single-character token", which rejects any other
            // character such as ',' or '#'.
            const Kind single = c == '@'   ? Kind::At
                                : c == '*' ? Kind::Star
                                : c == '[' ? Kind::LBracket
                                : c == ']' ? Kind::RBracket
                                : c == '(' ? Kind::LParen
                                : c == ')' ? Kind::RParen
                                : c == '|' ? Kind::Pipe
                                : c == '-' ? Kind::Minus
                                           : Kind::End;
            if (single == Kind::End) return false;
            tokens.push_back({single, {}});
            ++i;
        }
    }
    // The sentinel is added even for an empty pattern, which gives a list holding only End.
    tokens.push_back({Kind::End, {}});
    return true;
}

// The XPath test that matches an element or attribute by its name as written.
std::string NameTest(const std::string& name) {
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ":*") == 0)
        return "*[starts-with(name(),'" + name.substr(0, name.size() - 1) + "')]";
    return "*[name()='" + name + "']";
}

// The XPath position (counted from 1) for a position counted from 0.
std::string PositionFromZero(const std::string& number, bool negative) {
    // Read as the pattern writes it, whatever the host's numeric locale.
    double value = 0;
    // If parsing fails, from_chars leaves value at 0.
    std::from_chars(number.data(), number.data() + number.size(), value);
    if (negative) value = -value;
    value += 1;
    if (value != std::floor(value) || value < 1) return "false()";
    char buffer[64];
    // "%.0f" prints a large whole value without an exponent, which an XPath number literal could
    // not contain.
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

// Both are quoted XPath literals, ready to be used as the arguments of translate().
const char* const kUpper = "'ABCDEFGHIJKLMNOPQRSTUVWXYZ'";
const char* const kLower = "'abcdefghijklmnopqrstuvwxyz'";

// Operator precedence runs from Union down through Path, Relative, Step, Filters, Filter, Or, And,
// Not, Comparison and Operand. Operand calls Path again, which is how paths appear inside
// conditions. On failure the output string is left partly written and the caller throws it away.
class Translator {
public:
    explicit Translator(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // The whole list must be consumed, which means End must come next. pos_ is never reset, so
    // each Translator runs once.
    std::optional<std::string> Run() {
        std::string out;
        if (!Union(out) || !Is(Kind::End)) return std::nullopt;
        return out;
    }

    // After Run: the pattern is one path (no "|" outside brackets) whose last
    // step goes to children or attributes.
    bool LastStepCountsPerParent() const { return !topLevelUnion_ && lastStepToChildren_; }

private:
    // The bounds check makes any lookahead past End simply answer false.
    bool Is(Kind kind, std::size_t ahead = 0) const {
        const std::size_t at = pos_ + ahead;
        return at < tokens_.size() && tokens_[at].kind == kind;
    }
    bool IsName(const char* text, std::size_t ahead = 0) const {
        return Is(Kind::Name, ahead) && tokens_[pos_ + ahead].text == text;
    }
    bool IsKeyword(const char* text) const {
        return Is(Kind::Keyword) && tokens_[pos_].text == text;
    }
    bool Accept(Kind kind) {
        if (!Is(kind)) return false;
        ++pos_;
        return true;
    }
    // name "(" ")"
    bool AcceptCall(const char* name) {
        if (!IsName(name) || !Is(Kind::LParen, 1) || !Is(Kind::RParen, 2)) return false;
        pos_ += 3;
        return true;
    }

    bool Union(std::string& out) {
        if (!Path(out)) return false;
        while (Accept(Kind::Pipe)) {
            // A "|" inside brackets, as in "a[b|c]", leaves topLevelUnion_ false because
            // filterDepth_ is non-zero there.
            if (filterDepth_ == 0) topLevelUnion_ = true;
            out += " | ";
            if (!Path(out)) return false;
        }
        return true;
    }

    bool StartsStep() const {
        return Is(Kind::Dot) || Is(Kind::DotDot) || Is(Kind::At) || Is(Kind::Star) || Is(Kind::Name);
    }

    bool Path(std::string& out) {
        if (Accept(Kind::DoubleSlash)) {
            out += "//";
            return Relative(out);
        }
        if (Accept(Kind::Slash)) {
            if (!StartsStep()) {
                // The root alone; bracketed, as XPath would read "/ and b" as a step named "and".
                out += "(/)";
                return true;
            }
            out += "/";
            return Relative(out);
        }
        return Relative(out);
    }

    bool Relative(std::string& out) {
        if (!Step(out)) return false;
        for (;;) {
            if (Accept(Kind::Slash))
                out += "/";
            else if (Accept(Kind::DoubleSlash))
                out += "//";
            else
                return true;
            if (!Step(out)) return false;
        }
    }

    bool Step(std::string& out) {
        // The flag is set before the step is consumed, and each top-level step overwrites it, so
        // it describes the last step. It is true for "@", "*", a name, or text(), node(),
        // comment() or pi(); it is false for ".", ".." and ancestor(name), so "a/.." gives false.
        // Steps inside brackets leave it alone.
        if (filterDepth_ == 0) lastStepToChildren_ = Is(Kind::At) || Is(Kind::Star) ||
                                                     (Is(Kind::Name) && (!Is(Kind::LParen, 1) || IsChildTypeTest()));
        if (Accept(Kind::Dot)) {
            // XPath 1.0 does not allow a predicate on the abbreviated "." step, so ".[x]" is
            // written as self::node()[x]. The same applies to ".." below.
            out += Is(Kind::LBracket) ? "self::node()" : ".";
            return Filters(out);
        }
        if (Accept(Kind::DotDot)) {
            out += Is(Kind::LBracket) ? "parent::node()" : "..";
            return Filters(out);
        }
        if (Accept(Kind::At)) {
            if (Accept(Kind::Star)) {
                out += "@*";
            } else if (Is(Kind::Name) && !Is(Kind::LParen, 1)) {
                out += "@" + NameTest(tokens_[pos_++].text);
            } else {
                return false;
            }
            return Filters(out);
        }
        if (Accept(Kind::Star)) {
            out += "*";
            return Filters(out);
        }
        if (!Is(Kind::Name)) return false;
        if (Is(Kind::LParen, 1)) {
            if (!NodeTypeStep(out)) return false;
        } else {
            out += NameTest(tokens_[pos_++].text);
        }
        return Filters(out);
    }

    // text(), node(), comment() or pi(): children of a kind.
    bool IsChildTypeTest() const {
        // Requires ")" two tokens ahead, so "text(x)" is not a type test. ancestor(name) is
        // excluded because it does not select children.
        return Is(Kind::RParen, 2) && (IsName("text") || IsName("node") || IsName("comment") || IsName("pi"));
    }

    // text(), node(), comment(), pi() and ancestor(name).
    bool NodeTypeStep(std::string& out) {
        // Only text() and node() get the predicate that calls kSignificantNodeFunction, so
        // whitespace-only text is skipped. comment() and pi() are written without it.
        const std::string significant = std::string("[") + kSignificantNodeFunction + "()]";
        if (AcceptCall("text")) {
            out += "text()" + significant;
        } else if (AcceptCall("node")) {
            out += "node()" + significant;
        } else if (AcceptCall("comment")) {
            out += "comment()";
        } else if (AcceptCall("pi")) {
            out += "processing-instruction()";
        } else if (IsName("ancestor") && Is(Kind::Name, 2) && Is(Kind::RParen, 3)) {
            // A reverse axis numbers nodes from the nearest one, so "[1]" keeps only the closest
            // ancestor with that name. The call consumes four tokens: name, "(", name, ")".
            out += "ancestor::" + NameTest(tokens_[pos_ + 2].text) + "[1]";
            pos_ += 4;
        } else {
            return false;
        }
        return true;
    }

    bool Filters(std::string& out) {
        while (Accept(Kind::LBracket)) {
            // The depth is restored before the error return as well, so it stays balanced on both
            // paths.
            ++filterDepth_;
            const bool filtered = Filter(out) && Accept(Kind::RBracket);
            --filterDepth_;
            if (!filtered) return false;
        }
        return true;
    }

    // Example: "[0]" becomes "[1]", "[-2]" becomes "[false()]" and "[last()]" is kept as it is.
    // Every other form is parsed as a condition.
    bool Filter(std::string& out) {
        // A lone number is a position counted from 0.
        if (Is(Kind::Number) && Is(Kind::RBracket, 1)) {
            out += "[" + PositionFromZero(tokens_[pos_++].text, false) + "]";
            return true;
        }
        if (Is(Kind::Minus) && Is(Kind::Number, 1) && Is(Kind::RBracket, 2)) {
            out += "[" + PositionFromZero(tokens_[pos_ + 1].text, true) + "]";
            pos_ += 2;
            return true;
        }
        if (IsName("last") && Is(Kind::LParen, 1) && Is(Kind::RParen, 2) && Is(Kind::RBracket, 3)) {
            out += "[last()]";
            pos_ += 3;
            return true;
        }
        // A lone string says nothing about the node.
        if (Is(Kind::Literal) && Is(Kind::RBracket, 1)) return false;
        out += "[";
        if (!Or(out)) return false;
        out += "]";
        return true;
    }

    bool Or(std::string& out) {
        if (!And(out)) return false;
        // Accepts both the keyword "$or$" and a bare "or". The bare word has to be caught here,
        // because otherwise it would start a path step.
        while (IsKeyword("or") || IsName("or")) {
            ++pos_;
            out += " or ";
            if (!And(out)) return false;
        }
        return true;
    }

    bool And(std::string& out) {
        if (!Not(out)) return false;
        while (IsKeyword("and") || IsName("and")) {
            ++pos_;
            out += " and ";
            if (!Not(out)) return false;
        }
        return true;
    }

    bool Not(std::string& out) {
        // $not$ covers only the next operand, with or without comparison, so "$not$ a and b"
        // becomes "not(a) and b".
        if (IsKeyword("not")) {
            ++pos_;
            out += "not(";
            if (!Not(out)) return false;
            out += ")";
            return true;
        }
        return Comparison(out);
    }

    // The left operand is built in its own string so that it can still be wrapped in translate().
    // Only one operator is read, so "a=b=c" leaves "=" unconsumed and the enclosing filter fails
    // at its "]".
    bool Comparison(std::string& out) {
        std::string left;
        if (!Operand(left)) return false;
        std::string op;
        bool ignoreCase = false;
        if (Is(Kind::Compare)) {
            op = tokens_[pos_++].text;
        } else if (Is(Kind::Keyword)) {
            std::string word = tokens_[pos_].text;
            // Any three-letter keyword starting with 'i' loses the 'i'. "ieq" becomes "eq" and
            // sets ignoreCase; "ilt" and "ige" are accepted the same way.
            if (word.size() == 3 && word[0] == 'i') {
                ignoreCase = true;
                word.erase(0, 1);
            }
            op = word == "eq" ? "=" : word == "ne" ? "!=" : word == "lt" ? "<"
                 : word == "le" ? "<=" : word == "gt" ? ">" : word == "ge" ? ">=" : "";
            // Keyword "and", "or" or "not" maps to no operator. The keyword is then left
            // unconsumed so that And or Or can read it.
            if (op.empty()) {
                // "$and$", "$or$" and the like end the comparison.
                out += left;
                return true;
            }
            ++pos_;
        } else {
            out += left;
            return true;
        }
        std::string right;
        if (!Operand(right)) return false;
        if (ignoreCase) {
            // Both sides are raised to ASCII upper case; letters outside A to Z are compared
            // unchanged.
            left = "translate(" + left + "," + kLower + "," + kUpper + ")";
            right = "translate(" + right + "," + kLower + "," + kUpper + ")";
        }
        out += left + op + right;
        return true;
    }

    // not( is tested before the Path fallback; otherwise "not" would parse as a name step. The
    // functions are rewritten to count from 0: index() becomes position()-1 and last() becomes
    // last()-1, so "[index() = last()]" matches only the final node.
    bool Operand(std::string& out) {
        if (Accept(Kind::LParen)) {
            out += "(";
            if (!Or(out) || !Accept(Kind::RParen)) return false;
            out += ")";
            return true;
        }
        if (Is(Kind::Literal) || Is(Kind::Number)) {
            out += tokens_[pos_++].text;
            return true;
        }
        if (Is(Kind::Minus) && Is(Kind::Number, 1)) {
            out += "-" + tokens_[pos_ + 1].text;
            pos_ += 2;
            return true;
        }
        if (IsName("not") && Is(Kind::LParen, 1)) {
            pos_ += 2;
            out += "not(";
            if (!Or(out) || !Accept(Kind::RParen)) return false;
            out += ")";
            return true;
        }
        if (AcceptCall("end")) {
            out += "(position()=last())";
            return true;
        }
        if (AcceptCall("index")) {
            out += "(position()-1)";
            return true;
        }
        if (AcceptCall("last")) {
            out += "(last()-1)";
            return true;
        }
        // Bare names in conditions become relative paths. Example: "[price > 3]" becomes
        // "[*[name()='price']>3]".
        return Path(out);
    }

    std::vector<Token> tokens_;
    // Index of the next unread token in tokens_.
    std::size_t pos_ = 0;
    // Number of brackets currently open. It is non-zero while a filter is parsed, and the two
    // flags below are updated only when it is zero.
    int filterDepth_ = 0;
    bool topLevelUnion_ = false;
    bool lastStepToChildren_ = false;
};

// Splits at the first colon, so "dc:date" gives prefix "dc" and local "date". "prefix:*" has no
// form in SimpleStep, so it makes the caller give up.
bool SplitName(const std::string& name, SimpleStep& step) {
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ":*") == 0) return false;
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos) {
        step.local = name;
    } else {
        step.prefix = name.substr(0, colon);
        step.local = name.substr(colon + 1);
    }
    return true;
}

// A position of digits only, small enough for a long.
bool ReadPosition(const std::string& number, long& position) {
    if (number.empty() || number.size() > 9) return false;
    for (char c : number)
        if (!IsDigit(c)) return false;
    position = std::strtol(number.c_str(), nullptr, 10);
    return true;
}

}  // namespace

std::optional<SimplePath> ParseSimplePath(std::string_view pattern) {
    std::vector<Token> tokens;
    if (!Tokenize(pattern, tokens)) return std::nullopt;
    SimplePath path;
    std::size_t i = 0;
    bool descendant = false;
    // A leading "//" makes the first step a descendant step, as in "//item".
    if (tokens[i].kind == Kind::Slash || tokens[i].kind == Kind::DoubleSlash) {
        path.absolute = true;
        descendant = tokens[i].kind == Kind::DoubleSlash;
        ++i;
    }
    for (;;) {
        SimpleStep step;
        step.descendant = descendant;
        // An attribute must be the final token. "//@id" is rejected because its attribute step
        // would be a descendant step.
        if (tokens[i].kind == Kind::At) {
            if (step.descendant) return std::nullopt;
            step.attribute = true;
            ++i;
            if (tokens[i].kind != Kind::Name || !SplitName(tokens[i].text, step)) return std::nullopt;
            ++i;
            if (tokens[i].kind != Kind::End) return std::nullopt;
            path.steps.push_back(std::move(step));
            return path;
        }
        // "*" leaves both prefix and local empty, which SimpleStep takes to mean any element.
        if (tokens[i].kind == Kind::Star) {
            ++i;
        } else if (tokens[i].kind == Kind::Name && tokens[i + 1].kind != Kind::LParen) {
            if (!SplitName(tokens[i].text, step)) return std::nullopt;
            ++i;
        } else {
            return std::nullopt;
        }
        if (tokens[i].kind == Kind::LBracket) {
            // A descendant step cannot take a position. Otherwise only a bracket holding digits
            // alone is allowed, so "[last()]" or "[x]" rejects the whole pattern.
            if (descendant || tokens[i + 1].kind != Kind::Number || tokens[i + 2].kind != Kind::RBracket ||
                !ReadPosition(tokens[i + 1].text, step.position))
                return std::nullopt;
            i += 3;
        }
        path.steps.push_back(std::move(step));
        if (tokens[i].kind == Kind::End) return path;
        // After a descendant step only an attribute may follow.
        if (descendant && (tokens[i].kind != Kind::Slash || tokens[i + 1].kind != Kind::At)) return std::nullopt;
        if (tokens[i].kind == Kind::DoubleSlash) {
            descendant = true;
        } else if (tokens[i].kind == Kind::Slash) {
            descendant = false;
        } else {
            // Any other token, such as "|" or a stray filter, rejects the pattern.
            return std::nullopt;
        }
        ++i;
    }
}

// XslPatternToXPath: the result is either complete XPath text or nothing; a partly translated
// string is never returned.
std::optional<std::string> XslPatternToXPath(std::string_view pattern) {
    std::vector<Token> tokens;
    if (!Tokenize(pattern, tokens)) return std::nullopt;
    return Translator(std::move(tokens)).Run();
}

std::optional<TrailingPosition> SplitTrailingPosition(std::string_view pattern) {
    // "[0]" is the shortest pattern that can end in a position.
    if (pattern.size() < 3 || pattern.back() != ']') return std::nullopt;
    // The last "[" is used, so "a[b[0]]" yields the content "0]", and ReadPosition rejects it.
    const std::size_t open = pattern.rfind('[');
    if (open == std::string_view::npos) return std::nullopt;
    TrailingPosition split;
    if (!ReadPosition(std::string(pattern.substr(open + 1, pattern.size() - open - 2)), split.position))
        return std::nullopt;
    // base is a view into the caller's pattern and is valid only while that pattern is.
    split.base = pattern.substr(0, open);
    return split;
}

std::optional<std::string> XPathOfPositionedBase(std::string_view pattern) {
    const std::optional<TrailingPosition> split = SplitTrailingPosition(pattern);
    if (!split) return std::nullopt;
    std::vector<Token> tokens;
    if (!Tokenize(split->base, tokens)) return std::nullopt;
    Translator base(std::move(tokens));
    const std::optional<std::string> xpath = base.Run();
    // Rejects unions and patterns whose last step is ".", ".." or ancestor(name).
    if (!xpath || !base.LastStepCountsPerParent()) return std::nullopt;
    // The whole pattern must read as P with one more filter on its last step: the
    // position counted from 1.
    const std::optional<std::string> whole = XslPatternToXPath(pattern);
    // Example: "item[2]" splits into "item" and 2. The base translates to *[name()='item'], and
    // the whole must equal that followed by "[3]". This proves that the trailing bracket is a
    // plain position filter on the last step.
    if (!whole || *whole != *xpath + "[" + std::to_string(split->position + 1) + "]") return std::nullopt;
    return xpath;
}

}  // namespace vardel::platform::linux_layer
