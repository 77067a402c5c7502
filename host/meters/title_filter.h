// A meter's keyword filters: regular expressions on an item's title, in any
// letter case and Unicode-aware (ICU's regular expressions: "straße" finds
// "STRASSE", "\bsport\b" works on words of any script, and a title and a pattern
// compare in one normal form, so a composed "ü" finds a decomposed one). An item
// is shown when its title matches one of the include expressions (or there are
// none) and none of the exclude expressions.
//
// ICU's regular expressions (libicui18n) are opened when an expression or a
// title first needs them: a plain word (perhaps anchored by ^ and $) on a
// title of characters that cannot fold to ASCII is matched without them, with
// the same result. A run without filters loads nothing more. The Windows
// build has no ICU: there every filter is refused (FilterUnavailable), and a
// meter with filters is set up wrong, never shown unfiltered.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

class TitleFilter {
public:
    TitleFilter();
    ~TitleFilter();
    // A copy matches on its own (a meter's filter is used on the plug-in's
    // thread and on the display's): it shares the compiled expressions, not
    // their state.
    TitleFilter(const TitleFilter& other);
    TitleFilter& operator=(const TitleFilter& other);
    TitleFilter(TitleFilter&&) noexcept;
    TitleFilter& operator=(TitleFilter&&) noexcept;

    // The filter of these expressions (UTF-8); false, with error naming the
    // first expression that is not one and why, when it cannot be made.
    bool Make(const std::vector<std::string>& include, const std::vector<std::string>& exclude, std::string& error);

    // Whether an item of this title (UTF-8) is shown. A match that takes too
    // long (an expression that backtracks without end) counts as no match.
    bool Passes(std::string_view title) const;

    bool Empty() const;

private:
    struct Expressions;
    std::unique_ptr<Expressions> expressions_;
    // A copy whose expressions could not be had (no memory): it passes nothing.
    bool lost_ = false;
};

// Why no filter can be made here; empty when filters work.
std::string FilterUnavailable();

// Whether the text is an expression a filter takes; false, with error saying
// why ("missing closing parenthesis at 7"), when it is not.
bool CheckExpression(const std::string& expression, std::string& error);

}  // namespace newsmeter
