#include "host/meters/feed_items.h"

#include <vector>

#include "host/meters/feed_dates.h"
#include "host/meters/meter_text.h"
#include "text/text.h"

namespace newsmeter {
namespace {

constexpr std::size_t kTemplateCapacity = 199;  // bytes the plug-in keeps of a template

// The fields of an item, in the order of the template.
enum Field { kTitle, kLink, kAtomHref, kGuid, kAtomId, kPubDate, kDcDate, kUpdated, kPublished, kFieldCount };

const char* const kFieldTemplates[kFieldCount] = {
    "<title>",
    "<link>",
    // The Atom link that leads to the story: one without rel, or rel="alternate".
    "<link[not(@rel) or @rel='alternate'] MyAttribut:href>",
    "<guid>",
    "<id>",
    "<pubDate>",
    "<dc:date>",
    "<updated>",
    "<published>",
};

// On one line: every run of blanks and control characters one blank.
std::string OneLine(std::string_view s) {
    std::string line;
    bool blank = false;
    for (const char c : s) {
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

std::string ItemFieldsTemplate(std::string_view displayTemplate) {
    std::string templateText;
    for (const char* field : kFieldTemplates) {
        templateText += kFieldMark;
        templateText += field;
    }
    templateText += kFieldMark;
    templateText += displayTemplate;
    templateText += kItemMark;
    if (templateText.size() > kTemplateCapacity) return {};
    return templateText;
}

FeedItem ParseItemFields(std::string_view text) {
    // What stands before the first field mark is the key node's attribute text,
    // which the meter shows before the item.
    FeedItem item;
    const std::size_t first = text.find(kFieldMark);
    const std::string_view attributes = text.substr(0, first);
    std::vector<std::string> fields;
    std::string_view rest = first == std::string_view::npos ? std::string_view() : text.substr(first + 1);
    for (int i = 0; i < kFieldCount; ++i) {
        const std::size_t mark = rest.find(kFieldMark);
        fields.emplace_back(vardel::text::TrimBlanksTabsAndLineBreaks(rest.substr(0, mark)));
        rest = mark == std::string_view::npos ? std::string_view() : rest.substr(mark + 1);
    }
    // The display runs to the item mark, or to the end where the text was cut.
    std::string_view display = rest.substr(0, rest.find(kItemMark));
    item.display = std::string(attributes) + std::string(display);

    item.title = OneLine(fields[kTitle]);
    item.links = fields[kLink] + kFieldMark + fields[kAtomHref] + kFieldMark + fields[kGuid];
    for (const int field : {kGuid, kAtomId, kLink, kAtomHref}) {
        if (!fields[static_cast<std::size_t>(field)].empty()) {
            item.identity = fields[static_cast<std::size_t>(field)];
            break;
        }
    }
    if (item.identity.empty()) item.identity = item.title;
    for (const int field : {kPubDate, kDcDate, kUpdated, kPublished}) {
        item.date = FeedDateSeconds(fields[static_cast<std::size_t>(field)]);
        if (item.date) break;
    }
    return item;
}

bool IsEmptyItem(const FeedItem& item) {
    return item.identity.empty() && !item.date && !HasText(item.display) &&
           item.links.find_first_not_of(kFieldMark) == std::string::npos;
}

std::string ComposedDisplay(const FeedItem& item, std::string_view itemTemplate) {
    std::string display = item.title;
    if (itemTemplate.find("%l") != std::string_view::npos) {
        std::string_view links = item.links;
        // The first of link and Atom href that the item has.
        for (int i = 0; i < 2; ++i) {
            const std::size_t mark = links.find(kFieldMark);
            const std::string_view link = links.substr(0, mark);
            if (!link.empty() || mark == std::string_view::npos) {
                display += "%l" + std::string(link);
                break;
            }
            links.remove_prefix(mark + 1);
        }
    }
    if (itemTemplate.find("%b") != std::string_view::npos) display += "%b";
    return display;
}

}  // namespace newsmeter
