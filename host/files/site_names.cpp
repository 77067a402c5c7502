/*
 * Turns a free title into a site name the list accepts. Clean puts it on one line, turns "=" into
 * "-" and drops leading ";", "[" and blanks. Fit cuts the result to kSiteNameCapacity with the
 * page and, when the list refuses it, tries numbered suffixes.
 */
#include "host/files/site_names.h"

#include <string_view>

#include "text/text.h"

namespace newsmeter {
namespace {

std::string Trimmed(std::string_view text) { return std::string(vardel::text::TrimBlanks(text)); }

std::string Clean(const std::string& given) {
    std::string name;
    for (const char c : given) {
        const bool blank = static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ';
        if (blank) {
            if (!name.empty() && name.back() != ' ') name += ' ';
        } else {
            name += c == '=' ? '-' : c;
        }
    }
    while (!name.empty() && (name.front() == ';' || name.front() == '[' || name.front() == ' ')) name.erase(0, 1);
    return name.empty() ? std::string("Feed") : Trimmed(name);
}

}  // namespace

std::string SiteNameFitter::Fit(const SiteList& list, const std::string& title) {
    const std::string name = Clean(title);
    std::string candidate = Trimmed(page_.Cut(name, kSiteNameCapacity));
    if (list.WhyNotAName(candidate).empty()) return candidate;
    // The counter is keyed by the cleaned title before the cut. A new entry is 0, so counting
    // starts at 2.
    int& next = next_[SiteMatchKey(name)];
    for (next = next < 2 ? 2 : next;; ++next) {
        const std::string suffix = " (" + std::to_string(next) + ")";
        // The name is cut shorter by the suffix's size: " (12)" takes 5 from kSiteNameCapacity.
        candidate = Trimmed(page_.Cut(name, kSiteNameCapacity - suffix.size())) + suffix;
        if (list.WhyNotAName(candidate).empty()) {
            ++next;
            return candidate;
        }
    }
}

}  // namespace newsmeter
