/*
 * Turns the records the plug-in reports into FeedItem values and answers two questions about them.
 * The record's texts are UTF-8. Display, title and identity are converted into the plug-in's code
 * page with FromUtf8, while links and bases stay UTF-8 as ItemLinks keeps them.
 */
#include "host/meters/feed_items.h"

#include "host/meters/meter_text.h"
#include "text/text.h"
#include "vardel/host_window.h"

namespace newsmeter {

using vardel::text::TrimBlanksTabsAndLineBreaks;
namespace {

// On one line: every run of blanks and control characters one blank.
std::string OneLine(std::string_view s) {
    std::string line;
    bool blank = false;
    for (const char c : s) {
        // A leading run adds nothing because the line is still empty. A trailing run adds nothing
        // because a blank is only put before a following character: "  a\n\tb " gives "a b".
        if (static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == 0x7F) {
            blank = true;
            continue;
        }
        if (blank && !line.empty()) line += ' ';
        blank = false;
        line += c;
    }
    return line;
}

}  // namespace

FeedItem FeedItemOf(const ReportedItem& record, const std::string& site, const vardel::text::CodePage& page) {
    FeedItem item;
    item.site = site;
    item.position = record.position;
    item.shown = record.shown;
    item.display = page.FromUtf8(record.display);
    item.title = OneLine(std::string(TrimBlanksTabsAndLineBreaks(page.FromUtf8(record.title))));
    item.links.link = std::string(TrimBlanksTabsAndLineBreaks(record.link));
    item.links.atomHref = std::string(TrimBlanksTabsAndLineBreaks(record.atomHref));
    item.links.guid = std::string(TrimBlanksTabsAndLineBreaks(record.guid));
    // There are always three bases, in this order and empty ones included, so each keeps its
    // place.
    for (const std::string* base : {&record.rootBase, &record.itemBase, &record.linkBase})
        item.links.bases.push_back(std::string(TrimBlanksTabsAndLineBreaks(*base)));
    item.linkCut = (record.cut & (VARDEL_CUT_LINK | VARDEL_CUT_ATOM_HREF)) != 0;
    // The identity is the first of guid, link and Atom href that is not empty once trimmed;
    // failing those it is the title, which may itself be empty.
    for (const std::string* identity : {&record.guid, &record.link, &record.atomHref}) {
        if (const std::string trimmed(TrimBlanksTabsAndLineBreaks(*identity)); !trimmed.empty()) {
            item.identity = page.FromUtf8(trimmed);
            break;
        }
    }
    if (item.identity.empty()) item.identity = item.title;
    // The updated date wins over the published one.
    item.date = record.updatedSeconds ? record.updatedSeconds : record.publishedSeconds;
    return item;
}

bool IsEmptyItem(const FeedItem& item) {
    // The title is not looked at, because a titled item has it as its identity at least.
    return item.identity.empty() && !item.date && !HasText(item.display) && item.links.link.empty() &&
           item.links.atomHref.empty() && item.links.guid.empty();
}

std::string ComposedDisplay(const FeedItem& item, std::string_view itemTemplate) {
    std::string display = item.title;
    // For example, title "News", an empty link and an Atom href "h" under a template with "%l"
    // give "News%lh".
    if (itemTemplate.find("%l") != std::string_view::npos)
        display += "%l" + (item.links.link.empty() ? item.links.atomHref : item.links.link);
    if (itemTemplate.find("%b") != std::string_view::npos) display += "%b";
    return display;
}

}  // namespace newsmeter
