// A feed's items with the fields newsmeter reads itself: for keyword filters
// (the title), a maximum age and the order of merged sites (the dates), the
// notifications of new items (an identity, the title and the link). newsmeter
// reads them through the plug-in's exports: an instance per item whose template
// gives each field between marks, followed by the item as the meter shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace newsmeter {

// Ends each item in the texts of the derived instances: a control character
// that no well-formed feed text holds.
inline constexpr char kItemMark = '\x1E';
// Between the fields of an item in those texts.
inline constexpr char kFieldMark = '\x1F';

struct FeedItem {
    std::string site;      // the site's name, as the meter names it
    std::string keyNode;   // the key node it was read by
    int position = 0;      // in its feed, from 1 (among the key node's items)
    std::string display;   // as the meter shows it (host codes "%l", "%b" in it)
    std::string title;     // on one line, without blanks around it
    // The item's link text, the href of its Atom link that leads to the story
    // and its guid, separated by kFieldMark (for PickLink and WhyNoLink).
    std::string links;
    // What tells the item from the others of its feed: its guid or Atom id, else
    // its link, else its title; empty when it has none of them.
    std::string identity;
    // Seconds since 1970 (UTC) of its pubDate, dc:date, Atom updated or
    // published, the first of them that reads as a date; none when undated.
    std::optional<std::int64_t> date;
};

// The template of an instance that gives one item's fields: a field mark
// before each field, then the item as the displayTemplate shows it, then the
// item mark. Empty when it would not fit into a template (199 bytes).
std::string ItemFieldsTemplate(std::string_view displayTemplate);

// The item of such an instance's text (the plug-in's code page). An item whose
// display template was given separately (too long to share the template)
// takes its display from the other instance's text.
FeedItem ParseItemFields(std::string_view text);

// Whether the instance gave no item at all (a line beyond the feed's items):
// every field and the display empty.
bool IsEmptyItem(const FeedItem& item);

// How an item shows when the meter's template does not fit its kind of feed
// (an Atom site merged into a meter of RSS items, or the other way round): its
// title, and its link after "%l" or a "%b" after it when the meter's item
// template has them.
std::string ComposedDisplay(const FeedItem& item, std::string_view itemTemplate);

}  // namespace newsmeter
