// The plug-in's site list file (plugins/Vardel/Vardel2.ini) as newsmeter edits
// it: the sites of its section "Sites" (name=address, one a line, in site
// order) and their download stamps in section "lastDL". An edit changes only
// the lines it must; every other line keeps its bytes, its place and its line
// end. Texts are in the plug-in's code page.
//
// Sections and keys match as the profile functions match them (the first of
// two equal sections counts, ASCII letters in either case); site names as the
// plug-in matches them: without the blanks around them, in the upper-case
// mapping of the plug-in (so "stadt" and "STADT" are one site).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

struct SiteLine {
    std::string name;     // blank-trimmed
    std::string address;  // blank-trimmed; empty for a line without "="
    std::string stamp;    // the download stamp's text in "lastDL", or empty
};

// The longest name the plug-in keeps whole (its name field).
inline constexpr std::size_t kSiteNameCapacity = 100;

class SiteListText {
public:
    explicit SiteListText(std::string text);

    std::vector<SiteLine> Sites() const;
    // The site's index in Sites(), or -1.
    int Find(std::string_view name) const;

    // Why a name cannot be a new site's name (or the new name of site except),
    // or empty when it can: empty, longer than 100 characters, a line break, a
    // "=" (it would end the name), a start that makes the line a comment or a
    // section, or the name of another site in any letter case.
    std::string WhyNotAName(std::string_view name, int except = -1) const;

    // The edits; each assumes the checks above were made.
    void Add(std::string_view name, std::string_view address);
    // Removes the site's line and its stamp.
    void Remove(int site);
    // Gives the site a new name, keeping its address, its place and its stamp.
    void Rename(int site, std::string_view newName);

    const std::string& Text() const;

private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\r\n", "\n" or "" (the last line)
    };
    struct Place {
        std::size_t header = 0;  // the section line
        std::vector<std::size_t> entries;  // the lines of its entries
        bool found = false;
    };
    Place FindSection(std::string_view name) const;
    int FindStamp(std::string_view name) const;  // a line index of "lastDL", or -1
    std::string LineEnd() const;
    void InsertLine(std::size_t at, std::string text);

    std::vector<Line> lines_;
    mutable std::string joined_;
};

// A name as the plug-in compares it: blank-trimmed, in its upper-case mapping.
std::string SiteMatchKey(std::string_view name);

}  // namespace newsmeter
