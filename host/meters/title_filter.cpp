#include "host/meters/title_filter.h"

#if !defined(_WIN32)
#include <unicode/unorm2.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <set>

#include "host/meters/icu_library.h"
#include "host/messages.h"
#endif

namespace newsmeter {

#if !defined(_WIN32)
namespace {

// The match engine's steps a title may take (a few milliseconds each at most).
constexpr int32_t kMatchSteps = 200;
// An expression that runs out of steps this often within kRunawaySpan is not
// run again until the span is over: it counts as no match meanwhile. A round
// of a meter (its items, however many sites it merges) costs it at most that
// many time-outs, not one per title.
constexpr int kRunawaysPerSpan = 2;
constexpr auto kRunawaySpan = std::chrono::seconds(10);

// Says once per process which expression was stopped.
void TellStopped(const std::string& expression) {
    static std::mutex mutex;
    static std::set<std::string> told;
    const std::lock_guard lock(mutex);
    if (!told.insert(expression).second) return;
    Note("warning: the filter \"" + expression + "\" runs away on these titles (it backtracks without end) and is "
         "stopped: it counts as no match for " + std::to_string(kRunawaySpan.count()) + " seconds at a time");
}

// What the filters use of ICU: the regular expressions of libicui18n and the
// conversion and normalization of libicuuc.
// Says once per process that an expression cannot run, and why.
void TellUnusable(const std::string& expression, const std::string& why) {
    static std::mutex mutex;
    static std::set<std::string> told;
    const std::lock_guard lock(mutex);
    if (!told.insert(expression).second) return;
    Note("warning: the filter \"" + expression + "\" cannot run (" + why + "): it counts as no match");
}

struct RegexLibrary {
    decltype(&uregex_open) open = nullptr;
    decltype(&uregex_close) close = nullptr;
    decltype(&uregex_clone) clone = nullptr;
    decltype(&uregex_setText) setText = nullptr;
    decltype(&uregex_find) find = nullptr;
    decltype(&uregex_setTimeLimit) setTimeLimit = nullptr;
    decltype(&u_strFromUTF8WithSub) fromUtf8 = nullptr;
    decltype(&unorm2_getNFCInstance) nfc = nullptr;
    decltype(&unorm2_normalize) normalize = nullptr;
    decltype(&u_errorName) errorName = nullptr;
    std::string error;

    bool Ready() const { return error.empty(); }
};

const RegexLibrary& Regexes() {
    static const RegexLibrary library = [] {
        RegexLibrary made;
        IcuLibrary expressions("icui18n");
        expressions.Bind(made.open, NEWSMETER_ICU_NAME(uregex_open));
        expressions.Bind(made.close, NEWSMETER_ICU_NAME(uregex_close));
        expressions.Bind(made.clone, NEWSMETER_ICU_NAME(uregex_clone));
        expressions.Bind(made.setText, NEWSMETER_ICU_NAME(uregex_setText));
        expressions.Bind(made.find, NEWSMETER_ICU_NAME(uregex_find));
        expressions.Bind(made.setTimeLimit, NEWSMETER_ICU_NAME(uregex_setTimeLimit));
        IcuLibrary common("icuuc");
        common.Bind(made.fromUtf8, NEWSMETER_ICU_NAME(u_strFromUTF8WithSub));
        common.Bind(made.nfc, NEWSMETER_ICU_NAME(unorm2_getNFCInstance));
        common.Bind(made.normalize, NEWSMETER_ICU_NAME(unorm2_normalize));
        common.Bind(made.errorName, NEWSMETER_ICU_NAME(u_errorName));
        const std::string& why = !expressions.Ready() ? expressions.Error() : common.Error();
        if (!why.empty()) made.error = "the filters need ICU's regular expressions: " + why;
        return made;
    }();
    return library;
}

// UTF-8 (ill-formed bytes as U+FFFD) in UTF-16, in Normalization Form C.
std::u16string NormalUtf16(std::string_view utf8) {
    const RegexLibrary& icu = Regexes();
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    icu.fromUtf8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &status);
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    icu.fromUtf8(text.data(), length, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                         nullptr, &status);
    if (U_FAILURE(status)) return text;
    const UNormalizer2* nfc = icu.nfc(&status);
    if (U_FAILURE(status)) return text;
    const int32_t needed = icu.normalize(nfc, text.data(), length, nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
    std::u16string normal(static_cast<std::size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    icu.normalize(nfc, text.data(), length, normal.data(), needed, &status);
    return U_SUCCESS(status) ? normal : text;
}

// One expression, compiled; null with error when it is none.
URegularExpression* Compile(const RegexLibrary& icu, const std::string& expression, std::string& error) {
    if (expression.empty()) {
        error = "it is empty";
        return nullptr;
    }
    const std::u16string pattern = NormalUtf16(expression);
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* regex =
        icu.open(pattern.data(), static_cast<int32_t>(pattern.size()), UREGEX_CASE_INSENSITIVE | UREGEX_UWORD,
                 &where, &status);
    if (U_FAILURE(status)) {
        if (regex) icu.close(regex);
        std::string why = icu.errorName(status);
        // "U_REGEX_MISSING_CLOSE_BRACKET" reads "missing close bracket",
        // "U_ILLEGAL_ARGUMENT_ERROR" "illegal argument".
        if (why.rfind("U_REGEX_", 0) == 0) why = why.substr(8);
        else if (why.rfind("U_", 0) == 0) why = why.substr(2);
        if (why.size() > 6 && why.compare(why.size() - 6, 6, "_ERROR") == 0) why.resize(why.size() - 6);
        for (char& c : why) c = c == '_' ? ' ' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (where.offset >= 0 && where.offset < static_cast<int32_t>(pattern.size()))
            why += " at character " + std::to_string(where.offset + 1);
        else if (where.offset >= 0)
            why += " at the end";
        error = why;
        return nullptr;
    }
    icu.setTimeLimit(regex, kMatchSteps, &status);
    return regex;
}

// An expression of printable ASCII characters that are no operators, perhaps
// anchored by a leading ^ and a trailing $, matches a title without the
// regular expression engine where that gives ICU's result: where its letters,
// in either case, appear in the title (at its start or end when anchored).
struct PlainPattern {
    std::string lowered;
    bool atStart = false;
    bool atEnd = false;
    bool hasS = false;  // an s, which ß folds to
};

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool PrintableAscii(char c) { return c >= 0x20 && c <= 0x7E; }

// How a title may be matched by plain patterns.
enum class TitleKind {
    kPlain,        // by any plain pattern
    kPlainWithoutS,  // by one without an s: the title holds ß, which folds to "ss"
    kEngine,       // only by ICU
};

// Whether ICU, on the title in Normalization Form C and in any letter case,
// can see this non-ASCII character as nothing but a character no ASCII
// pattern matches. Those of the scripts and punctuation below neither fold
// nor normalize to ASCII, nor join the character before them. Everything
// else, known or not, is left to ICU: combining marks (an o and a
// combining diaeresis are one ö), the Kelvin sign (it is K), the long s,
// dotted capital I and ligatures (they fold to s, i, ff...), the line and
// paragraph separators a $ stands before.
bool InertForPlainPatterns(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x00A0, 0x00DE}, {0x00E0, 0x012F}, {0x0131, 0x0148}, {0x014A, 0x017E},  // Latin-1 and Latin Extended-A
        {0x0386, 0x03FF},                                                        // Greek
        {0x0400, 0x0482}, {0x048A, 0x04FF},                                      // Cyrillic
        {0x2010, 0x2027}, {0x2030, 0x205E},                                      // dashes, quotes, bullets
        {0x20A0, 0x20BF},                                                        // currency signs
    };
    for (const auto& [first, last] : kRanges)
        if (c >= first && c <= last) return true;
    return false;
}

// The next code point of well-formed UTF-8 at text[at], advancing at; -1 for
// an ill-formed sequence.
long NextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    long c = 0, least = 0;
    if (lead < 0x80) length = 1, c = lead;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2, c = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, c = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, c = lead & 0x07, least = 0x10000;
    else return -1;
    if (at + length > text.size()) return -1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return -1;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    at += length;
    return c;
}

TitleKind KindOfTitle(std::string_view title) {
    TitleKind kind = TitleKind::kPlain;
    for (std::size_t at = 0; at < title.size();) {
        if (PrintableAscii(title[at])) {
            ++at;
            continue;
        }
        const long c = NextCodePoint(title, at);
        if (c == 0x00DF) kind = TitleKind::kPlainWithoutS;
        else if (c < 0 || !InertForPlainPatterns(static_cast<char32_t>(c))) return TitleKind::kEngine;
    }
    return kind;
}

bool PlainMatches(const PlainPattern& pattern, TitleKind title) {
    return title == TitleKind::kPlain || (title == TitleKind::kPlainWithoutS && !pattern.hasS);
}

std::optional<PlainPattern> PlainAsciiPattern(std::string_view expression) {
    PlainPattern plain;
    if (!expression.empty() && expression.front() == '^') {
        plain.atStart = true;
        expression.remove_prefix(1);
    }
    if (!expression.empty() && expression.back() == '$') {
        plain.atEnd = true;
        expression.remove_suffix(1);
    }
    if (expression.empty()) return std::nullopt;
    for (const char c : expression) {
        if (!PrintableAscii(c) || std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            return std::nullopt;
        plain.lowered += AsciiLower(c);
    }
    plain.hasS = plain.lowered.find('s') != std::string::npos;
    return plain;
}

// Whether a plain pattern matches a title it may match (PlainMatches): bytes
// of other characters never equal its ASCII ones.
bool PlainMatch(const PlainPattern& pattern, std::string_view title) {
    const std::string_view wanted = pattern.lowered;
    if (title.size() < wanted.size()) return false;
    const auto sameAt = [&](std::size_t at) {
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (AsciiLower(title[at + i]) != wanted[i]) return false;
        return true;
    };
    const std::size_t last = title.size() - wanted.size();
    if (pattern.atStart) return (!pattern.atEnd || last == 0) && sameAt(0);
    if (pattern.atEnd) return sameAt(last);
    for (std::size_t at = 0; at <= last; ++at)
        if (sameAt(at)) return true;
    return false;
}

}  // namespace

struct TitleFilter::Expressions {
    // One expression, with what this copy's matches made of it. A plain one is
    // compiled by ICU only when a title first needs it.
    struct Expression {
        URegularExpression* regex = nullptr;
        std::string source;
        std::optional<PlainPattern> plain;
        int runaways = 0;  // time-outs in the span that began at spanStart
        std::chrono::steady_clock::time_point spanStart{};

        // Whether it may run now; false while it is stopped.
        bool MayRun(std::chrono::steady_clock::time_point now) {
            if (runaways < kRunawaysPerSpan) return true;
            if (now - spanStart < kRunawaySpan) return false;
            runaways = 0;
            return true;
        }
        void RanAway(std::chrono::steady_clock::time_point now) {
            if (runaways == 0 || now - spanStart >= kRunawaySpan) {
                spanStart = now;
                runaways = 0;
            }
            if (++runaways >= kRunawaysPerSpan) TellStopped(source);
        }
        // Compiles a plain expression on first use. It is one by its form:
        // only ICU's library (found, but not to be opened) or memory can fail
        // it, and then it matches nothing.
        bool Compiled() {
            if (regex) return true;
            std::string why;
            regex = Regexes().Ready() ? Compile(Regexes(), source, why) : nullptr;
            if (!regex) TellUnusable(source, Regexes().Ready() ? why : Regexes().error);
            return regex != nullptr;
        }
    };
    std::vector<Expression> include, exclude;

    Expressions() = default;
    Expressions(const Expressions&) = delete;
    Expressions& operator=(const Expressions&) = delete;

    // A copy of its own state (ICU's clone shares the compiled pattern).
    std::unique_ptr<Expressions> Clone() const {
        auto copy = std::make_unique<Expressions>();
        for (const auto& [from, to] : {std::pair{&include, &copy->include}, std::pair{&exclude, &copy->exclude}}) {
            for (const Expression& expression : *from) {
                URegularExpression* cloned = nullptr;
                if (expression.regex) {
                    UErrorCode status = U_ZERO_ERROR;
                    cloned = Regexes().clone(expression.regex, &status);
                    if (U_FAILURE(status) || !cloned) return nullptr;
                }
                to->push_back({cloned, expression.source, expression.plain});
            }
        }
        return copy;
    }

    ~Expressions() {
        for (const std::vector<Expression>* list : {&include, &exclude})
            for (const Expression& expression : *list)
                if (expression.regex) Regexes().close(expression.regex);
    }

    // Whether one of the expressions matches the title: by its plain form
    // when both allow it, else by ICU on the title in UTF-16 (normalText,
    // made on first need).
    static bool Found(std::vector<Expression>& expressions, std::string_view title, TitleKind kind,
                      std::optional<std::u16string>& normalText) {
        const auto now = std::chrono::steady_clock::now();
        for (Expression& expression : expressions) {
            if (expression.plain && PlainMatches(*expression.plain, kind)) {
                if (PlainMatch(*expression.plain, title)) return true;
                continue;
            }
            if (!expression.MayRun(now) || !expression.Compiled()) continue;
            if (!normalText) normalText = NormalUtf16(title);
            UErrorCode status = U_ZERO_ERROR;
            Regexes().setText(expression.regex, normalText->data(), static_cast<int32_t>(normalText->size()), &status);
            const bool found = U_SUCCESS(status) && Regexes().find(expression.regex, 0, &status);
            if (status == U_REGEX_TIME_OUT) expression.RanAway(std::chrono::steady_clock::now());
            if (found && U_SUCCESS(status)) return true;
        }
        return false;
    }
};

// ICU's regular expressions are opened when an expression or a title first
// needs them; until then it is enough that they are installed.
std::string FilterUnavailable() {
    static const bool installed = IcuLibrary::Installed("icui18n");
    return installed ? std::string() : Regexes().error;
}

bool TitleFilter::Make(const std::vector<std::string>& include, const std::vector<std::string>& exclude,
                       std::string& error) {
    expressions_.reset();
    lost_ = false;
    if (include.empty() && exclude.empty()) return true;
    if (std::string why = FilterUnavailable(); !why.empty()) {
        error = std::move(why);
        return false;
    }
    auto made = std::make_unique<Expressions>();
    const auto compile = [&](const std::vector<std::string>& from, std::vector<Expressions::Expression>& into) {
        for (const std::string& expression : from) {
            if (auto plain = PlainAsciiPattern(expression)) {
                into.push_back({nullptr, expression, std::move(plain)});
                continue;
            }
            const RegexLibrary& icu = Regexes();
            if (!icu.Ready()) {
                error = icu.error;
                return false;
            }
            std::string why;
            URegularExpression* regex = Compile(icu, expression, why);
            if (!regex) {
                error = "\"" + expression + "\" is no regular expression: " + why;
                return false;
            }
            into.push_back({regex, expression, std::nullopt});
        }
        return true;
    };
    if (!compile(include, made->include) || !compile(exclude, made->exclude)) return false;
    expressions_ = std::move(made);
    return true;
}

bool TitleFilter::Passes(std::string_view title) const {
    if (lost_) return false;
    if (!expressions_) return true;
    const TitleKind kind = KindOfTitle(title);
    std::optional<std::u16string> normalText;
    if (!expressions_->include.empty() && !Expressions::Found(expressions_->include, title, kind, normalText))
        return false;
    return !Expressions::Found(expressions_->exclude, title, kind, normalText);
}

bool CheckExpression(const std::string& expression, std::string& error) {
    if (std::string why = FilterUnavailable(); !why.empty()) {
        error = std::move(why);
        return false;
    }
    if (PlainAsciiPattern(expression)) return true;
    const RegexLibrary& icu = Regexes();
    if (!icu.Ready()) {
        error = icu.error;
        return false;
    }
    URegularExpression* regex = Compile(icu, expression, error);
    if (!regex) return false;
    icu.close(regex);
    return true;
}

TitleFilter::TitleFilter(const TitleFilter& other)
    : expressions_(other.expressions_ ? other.expressions_->Clone() : nullptr),
      lost_(other.lost_ || (other.expressions_ && !expressions_)) {}
#else
// The Windows build links no ICU.
struct TitleFilter::Expressions {};

TitleFilter::TitleFilter(const TitleFilter&) {}

std::string FilterUnavailable() {
    return "keyword filters need ICU's regular expressions, which newsmeter for Windows is built without";
}

bool TitleFilter::Make(const std::vector<std::string>& include, const std::vector<std::string>& exclude,
                       std::string& error) {
    expressions_.reset();
    if (include.empty() && exclude.empty()) return true;
    error = FilterUnavailable();
    return false;
}

bool TitleFilter::Passes(std::string_view) const { return true; }

bool CheckExpression(const std::string&, std::string& error) {
    error = FilterUnavailable();
    return false;
}
#endif

TitleFilter::TitleFilter() = default;
TitleFilter::~TitleFilter() = default;
TitleFilter::TitleFilter(TitleFilter&&) noexcept = default;
TitleFilter& TitleFilter::operator=(TitleFilter&&) noexcept = default;

TitleFilter& TitleFilter::operator=(const TitleFilter& other) {
    if (this != &other) *this = TitleFilter(other);
    return *this;
}

bool TitleFilter::Empty() const { return !expressions_ && !lost_; }

}  // namespace newsmeter
