/*
 * Builds the item-records message for an instance and hands it to the host. ReportItemRecords asks
 * the host first with the query message, then extracts at most VARDEL_ITEM_RECORD_LIMIT records
 * with the instance's settings. Each record becomes a RecordTexts that holds its UTF-8 strings,
 * then a vardel_item_record whose text fields point into those strings. All of them go out in one
 * vardel_item_records message. The strings and the record array are locals of ReportItemRecords,
 * so they live only for the send.
 */
#include "plugin/item_report.h"

#include <optional>
#include <string>
#include <vector>

#include "config/instance_settings.h"
#include "config/site_table.h"
#include "feed/extraction.h"
#include "platform/services.h"
#include "plugin/instances.h"
#include "text/code_page.h"
#include "text/text.h"
#include "text/unicode.h"
#include "timeutil/feed_dates.h"
#include "vardel/host_window.h"

namespace vardel::plugin {
namespace {

// A record's texts in UTF-8, each at most VARDEL_ITEM_TEXT_LIMIT bytes, kept
// alive while the message is sent.
struct RecordTexts {
    std::string display, title, link, atomHref, guid, published, updated, rootBase, itemBase, linkBase;
    // Seconds come from FeedDateSeconds of the full date texts; they are empty when a date cannot
    // be read, which MessageOf turns into a parsed flag of 0 and seconds of 0.
    std::optional<std::int64_t> publishedSeconds, updatedSeconds;
    // The VARDEL_CUT_ flags of shortened fields, ORed together; the three base texts share
    // VARDEL_CUT_BASE, so the flag does not say which of them was cut.
    std::uint32_t cut = 0;
};

// The text in UTF-8 and within the limit; the flag set when it was cut.
std::string Bounded(const std::string& text, std::uint32_t flag, std::uint32_t& cut) {
    // The text is converted from the ANSI code page first, so the limit counts UTF-8 bytes, not
    // code-page bytes.
    std::string utf8 = text::AnsiCodePage().ToUtf8(text);
    if (utf8.size() > VARDEL_ITEM_TEXT_LIMIT) {
        utf8.resize(text::Utf8FitLength(utf8, VARDEL_ITEM_TEXT_LIMIT));
        cut |= flag;
    }
    return utf8;
}

RecordTexts TextsOf(const feed::ItemRecord& record, std::string_view removeString) {
    RecordTexts t;
    std::string display = record.display;
    std::string title = record.title;
    // The remove-string is taken out of display and title only, and before they are converted and
    // bounded, so the limit applies to what remains.
    if (!removeString.empty()) {
        display = text::ReplaceAll(display, removeString, "");
        title = text::ReplaceAll(title, removeString, "");
    }
    // A display that the extraction already cut keeps its flag even when what arrives here fits
    // the limit.
    if (record.displayCut) t.cut |= VARDEL_CUT_DISPLAY;
    t.display = Bounded(display, VARDEL_CUT_DISPLAY, t.cut);
    t.title = Bounded(title, VARDEL_CUT_TITLE, t.cut);
    t.link = Bounded(record.link, VARDEL_CUT_LINK, t.cut);
    t.atomHref = Bounded(record.atomHref, VARDEL_CUT_ATOM_HREF, t.cut);
    t.guid = Bounded(record.guid, VARDEL_CUT_GUID, t.cut);
    t.published = Bounded(record.published, VARDEL_CUT_PUBLISHED, t.cut);
    t.updated = Bounded(record.updated, VARDEL_CUT_UPDATED, t.cut);
    t.rootBase = Bounded(record.rootBase, VARDEL_CUT_BASE, t.cut);
    t.itemBase = Bounded(record.itemBase, VARDEL_CUT_BASE, t.cut);
    t.linkBase = Bounded(record.linkBase, VARDEL_CUT_BASE, t.cut);
    // Parsed from the whole text, not from what is kept of it.
    t.publishedSeconds = timeutil::FeedDateSeconds(record.published);
    t.updatedSeconds = timeutil::FeedDateSeconds(record.updated);
    return t;
}

vardel_item_record MessageOf(const feed::ItemRecord& record, const RecordTexts& t) {
    vardel_item_record m{};
    // The size field is set to this build's struct size; every other field starts zeroed by the
    // value-initialisation above.
    m.size = sizeof m;
    m.position = static_cast<std::int32_t>(record.position);
    m.shown = record.shown ? 1 : 0;
    m.cut = t.cut;
    // The text pointers point into t, so the record is usable only while t lives and its strings
    // are not changed.
    m.display = t.display.c_str();
    m.title = t.title.c_str();
    m.link = t.link.c_str();
    m.atom_href = t.atomHref.c_str();
    m.guid = t.guid.c_str();
    m.published = t.published.c_str();
    m.updated = t.updated.c_str();
    m.published_parsed = t.publishedSeconds ? 1 : 0;
    m.published_seconds = t.publishedSeconds.value_or(0);
    m.updated_parsed = t.updatedSeconds ? 1 : 0;
    m.updated_seconds = t.updatedSeconds.value_or(0);
    m.root_base = t.rootBase.c_str();
    m.item_base = t.itemBase.c_str();
    m.link_base = t.linkBase.c_str();
    return m;
}

}  // namespace

void ReportItemRecords(std::int32_t instance, std::string_view templateText, std::string_view keyNode) {
    platform::HostLink& host = *platform::Services().host;
    // Nothing is asked of a host that does not take item records, nor for a number dllstartup
    // never handed out.
    if (!host.TakesItemRecords() || !IsOpenInstance(instance)) return;
    // A zero answer to the query means the host does not want this instance's records, and nothing
    // is extracted.
    const auto wanted = host.SendToHost(Globals().HostWindow, VARDEL_MSG_ITEM_RECORDS_QUERY,
                                        static_cast<std::uintptr_t>(instance), 0);
    // The answer may have let the host in (it may have closed the instance).
    if (wanted == 0 || !IsOpenInstance(instance)) return;

    const config::InstanceSettings& settings = config::SettingsOf(instance);
    const feed::ItemRecordList list =
        feed::ExtractItemRecords(settings, templateText, keyNode, VARDEL_ITEM_RECORD_LIMIT);
    // All RecordTexts are built before any record takes pointers into them; a push_back into texts
    // after that could move the strings out from under those pointers.
    std::vector<RecordTexts> texts;
    texts.reserve(list.items.size());
    for (const feed::ItemRecord& record : list.items) texts.push_back(TextsOf(record, settings.RS.View()));
    std::vector<vardel_item_record> records;
    records.reserve(list.items.size());
    for (std::size_t i = 0; i < list.items.size(); ++i) records.push_back(MessageOf(list.items[i], texts[i]));

    const text::CodePage& page = text::AnsiCodePage();
    std::string site, address;
    // Without a valid site number, site and address stay empty and are sent as empty texts, never
    // as null pointers.
    if (config::IsSiteNumber(settings.SiteIndex)) {
        const config::SiteEntry& entry = config::SiteTable()[static_cast<std::size_t>(settings.SiteIndex)];
        site = page.ToUtf8(text::TrimBlanks(entry.Name.View()));
        address = page.ToUtf8(entry.Address.View());
    }
    const std::string itemName = page.ToUtf8(list.itemName);

    vardel_item_records message{};
    message.size = sizeof message;
    message.instance = instance;
    message.site = site.c_str();
    message.address = address.c_str();
    message.item_name = itemName.c_str();
    // count is the number of records actually sent, bounded by the limit given to
    // ExtractItemRecords; left_out passes on the extraction's own count.
    message.count = static_cast<std::uint32_t>(records.size());
    message.left_out = static_cast<std::uint32_t>(list.leftOut);
    message.records = records.data();
    // The message and everything it points to are locals here, so the host must read them before
    // SendToHost returns; the answer is not used.
    host.SendToHost(Globals().HostWindow, VARDEL_MSG_ITEM_RECORDS, reinterpret_cast<std::uintptr_t>(&message), 0);
}

}  // namespace vardel::plugin
