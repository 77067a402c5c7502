// A feed's items with the fields newsmeter reads itself: for keyword filters
// (the title), a maximum age and the order of merged sites (the dates), the
// notifications of new items (an identity, the title and the link), and the
// items a meter shows one by one. The plug-in reports them at the end of each
// news cycle of an instance that asks (plugin/plugin_host.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/plugin/plugin_host.h"
#include "text/code_page.h"

namespace newsmeter {

// The items of a site that are taken at most.
inline constexpr std::size_t kItemsPerSite = 100;

// Where an item leads, as its feed gives it (UTF-8).
struct ItemLinks {
    std::string link;      // the link element's text (RSS, RDF)
    std::string atomHref;  // the href of the Atom link that leads to the story
    std::string guid;      // the guid (or Atom id), often the story's address
    // The xml:base attributes a relative link is read against, outermost
    // first (the feed's root element's, the item's, the link element's).
    std::vector<std::string> bases;
};

struct FeedItem {
    std::string site;      // the site's name, as the meter names it
    int position = 0;      // in its feed, from 1 (among the key node's items)
    bool shown = false;    // within the meter's own line range, as the plug-in shows it
    std::string display;   // as the meter shows it (host codes "%l", "%b" in it)
    std::string title;     // on one line, without blanks around it
    ItemLinks links;
    bool linkCut = false;  // the plug-in cut its link or Atom href (beyond its bound)
    // What tells the item from the others of its feed: its guid or Atom id, else
    // its link, else its title; empty when it has none of them.
    std::string identity;
    // Seconds since 1970 (UTC) of its Atom updated, else of its pubDate,
    // dc:date or Atom published; none when undated.
    std::optional<std::int64_t> date;
};

// The item of a record the plug-in reported for the site (texts in the
// plug-in's code page, page).
FeedItem FeedItemOf(const ReportedItem& record, const std::string& site, const vardel::text::CodePage& page);

// Whether the record holds no item at all: no identity, date, display or link.
bool IsEmptyItem(const FeedItem& item);

// How an item shows when the meter's template does not fit its kind of feed
// (an Atom site merged into a meter of RSS items, or the other way round): its
// title, and its link after "%l" or a "%b" after it when the meter's item
// template has them.
std::string ComposedDisplay(const FeedItem& item, std::string_view itemTemplate);

}  // namespace newsmeter
