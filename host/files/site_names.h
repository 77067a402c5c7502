// Names made for sites that come with a title of their own (a feed reader's
// outline, a feed's title) rather than a name the user chose.
#pragma once

#include <string>
#include <unordered_map>

#include "host/files/site_list.h"
#include "text/code_page.h"

namespace newsmeter {

// A title made fit for the list: one line without control characters, no "=",
// no start that makes a comment or a section, at most 100 characters ("Feed"
// when nothing is left); unique with " (2)", " (3)", ... where another site has
// it. The next number to try is kept per name, so that many feeds of one name
// cost no more than as many of different names.
class SiteNameFitter {
public:
    explicit SiteNameFitter(const vardel::text::CodePage& page) : page_(page) {}

    // The name for a title (in the page's code page) that the list can take.
    std::string Fit(const SiteList& list, const std::string& title);

private:
    const vardel::text::CodePage& page_;
    std::unordered_map<std::string, int> next_;
};

}  // namespace newsmeter
