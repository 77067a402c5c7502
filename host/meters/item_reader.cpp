/*
 * Reads a meter's feed items, and those of the sites merged into it, through many plug-in
 * instances. Each source, a site with a key node, gets a counter instance whose Freestyle template
 * prints one kItemMark per item. It then gets one instance per item position, whose template
 * prints that item's fields for ParseItemFields. The sections live in reading_, written under
 * kNoFetching, in restoring_, and in batch profiles of the item instances. Open must come before
 * Read or FetchMergedSites. Read loads the "switch" sections before reading and the "restore"
 * sections after it, and Close shuts down every instance opened.
 */
#include "host/meters/item_reader.h"

#include <algorithm>
#include <chrono>

#include "host/files/site_list_file.h"
#include "host/meters/meter_keys.h"

namespace newsmeter {
namespace {

// The disk-copy flag under which the plug-in fetches nothing and reads no copy
// back: extraction reads what the sites hold.
constexpr char kNoFetching[] = "2";
// Item instances opened with one profile.
constexpr int kItemsPerLoad = 16;

// "Key=\"value\"": quoted, so that blanks and quotes at the ends stay.
std::string Line(const std::string& key, const std::string& value) { return key + "=\"" + value + "\""; }

// The kind of feed whose items a key node names, and the other kind's.
std::string OtherKind(const std::string& itemName) {
    // An RSS "item" pairs with Atom's "entry" and the other way round. Any other name, a path
    // included, has no other kind, so a merged site then gets no composed source.
    if (itemName == "item") return "entry";
    if (itemName == "entry") return "item";
    return {};
}

}  // namespace

// One way of reading a site's items. Besides the counter, it holds per position from 1 an item
// instance and, when displayTemplate is set, a display instance; the vector index is the position
// minus one.
struct MeterItemReader::Source {
    std::size_t site = 0;          // index into sites_
    std::string keyNode;           // with the attribute list
    std::string itemName;          // without it
    std::string fieldsTemplate;    // the fields, and the display when it fits
    std::string displayTemplate;   // the display on its own, when it does not; else empty
    std::string itemTemplate;      // the meter's item template
    bool composed = false;         // the display made of the fields (the other kind of feed)
    std::int32_t counter = 0;
    std::vector<std::int32_t> items, displays;

    // A key node with "/" is a path. ReadSource reads it up to kItemsPerSite or the first empty
    // item instead of trusting the count.
    bool IsPath() const { return itemName.find('/') != std::string::npos; }
};

MeterItemReader::MeterItemReader(const ProfileIndex& host, const std::string& meter,
                                 const std::vector<std::string>& mergeSites, SiteIntervals intervals)
    : host_(host), meter_(meter), intervals_(std::move(intervals)) {
    // sites_[0] is the meter's own site, and the merged sites follow in the given order. These
    // indices name the "switch", "restore" and "fetch" sections.
    const MeterKeys keys(host_, meter_);
    refresh_ = keys.refresh;
    sites_.push_back(keys.siteName);
    for (const std::string& site : mergeSites) sites_.push_back(site);
    const std::string itemTemplate = keys.ItemTemplate();
    const std::string itemName = keys.ItemName();
    // Then no sources and no sections are made, though sites_ and refresh_ are already set.
    if (itemName.empty() || itemTemplate.empty()) return;  // a meter that shows no items of a feed

    const auto add = [&](std::size_t site, const std::string& keyNode, const std::string& name, bool composed) {
        auto source = std::make_unique<Source>();
        source->site = site;
        source->keyNode = keyNode;
        source->itemName = name;
        source->itemTemplate = itemTemplate;
        source->composed = composed;
        // A composed source passes an empty template, so its fields carry no display of the
        // meter's kind; ComposedDisplay makes one in ReadSource.
        source->fieldsTemplate = ItemFieldsTemplate(composed ? "" : itemTemplate);
        if (source->fieldsTemplate.empty()) {
            // The meter's template takes too much room: its display comes from
            // an instance of its own.
            source->fieldsTemplate = ItemFieldsTemplate("");
            // The mark ends the display, so ReadSource can cut it off after the plug-in's text.
            source->displayTemplate = itemTemplate + kItemMark;
        }
        sources_.push_back(std::move(source));
    };
    // Site 0 gets only the meter's own key node. Each merged site gets that one and, for "item" or
    // "entry", the other kind too: a meter on "item" with two merged sites has five sources.
    add(0, keys.KeyNode(), itemName, false);
    const std::string other = OtherKind(itemName);
    for (std::size_t site = 1; site < sites_.size(); ++site) {
        add(site, keys.KeyNode(), itemName, false);
        if (!other.empty()) add(site, other, other, true);
    }

    const std::string rs = host_.ReadString(meter_, "RS", "", kValueBuffer);
    const std::string stripTags = host_.ReadString(meter_, "FLTHTML", "0", kValueBuffer);
    const std::string wrap = host_.ReadString(meter_, "FLTWrap", "0", kValueBuffer);
    const std::string entities = host_.ReadString(meter_, "FLTHTMLCode", "0", kValueBuffer);
    for (std::size_t n = 0; n < sites_.size(); ++n) {
        const std::string& site = sites_[n];
        const auto interval = intervals_.find(SiteMatchKey(site));
        // A site's restored interval is the one in intervals_ under its match key, else the
        // meter's refresh rate.
        const std::string restored = interval != intervals_.end() ? interval->second : refresh_;
        readingSections_.push_back(
            {"switch " + std::to_string(n), {Line("SiteName", site), Line("Refreshrate", "0")}});
        restoringSections_.push_back(
            {"restore " + std::to_string(n), {Line("SiteName", site), Line("Refreshrate", restored)}});
        // The meter's own site has no "fetch" section, so fetchInstances_[n - 1] serves sites_[n].
        if (n == 0) continue;
        // This is a one-line Freestyle meter of the merged site at the meter's refresh rate,
        // without filters. Asking its news is how FetchMergedSites handles that site.
        restoringSections_.push_back({"fetch " + std::to_string(n),
                                      {Line("SiteType", "1004"), Line("SiteName", site), Line("StartZeile", "1"),
                                       Line("EndZeile", "1"), Line("KeyNode", "item"),
                                       Line("Template", std::string(1, kItemMark)), Line("Refreshrate", refresh_),
                                       Line("RS", ""), Line("FLTHTML", "0"), Line("FLTWrap", "0"),
                                       Line("FLTHTMLCode", "0")}});
    }
    for (std::size_t k = 0; k < sources_.size(); ++k) {
        const Source& source = *sources_[k];
        readingSections_.push_back({"count " + std::to_string(k),
                                    {Line("SiteType", "1004"), Line("SiteName", sites_[source.site]),
                                     Line("StartZeile", "1"), Line("EndZeile", std::to_string(kItemsPerSite)),
                                     Line("KeyNode", source.itemName), Line("Template", std::string(1, kItemMark)),
                                     Line("Refreshrate", "0"), Line("RS", ""), Line("FLTHTML", "0"),
                                     Line("FLTWrap", "0"), Line("FLTHTMLCode", "0")}});
    }
    // Each item instance takes the meter's remove-string and filters.
    itemKeys_ = {Line("RS", rs), Line("FLTHTML", stripTags), Line("FLTWrap", wrap), Line("FLTHTMLCode", entities)};
}

MeterItemReader::~MeterItemReader() = default;

bool MeterItemReader::EnsureProfiles(std::string& error) {
    // Each profile is written once, on first need. reading_ carries kNoFetching, and restoring_
    // gets no such flag.
    if (!reading_.Present() && !reading_.Write(host_, readingSections_, error, kNoFetching)) return false;
    if (!restoring_.Present() && !restoring_.Write(host_, restoringSections_, error)) return false;
    return true;
}

bool MeterItemReader::Ask(PluginAccess& access, std::int32_t instance, std::string& text) {
    // Ask returns false when access.run could not make the call. A null news text reads as empty.
    return access.run([&] {
        const char* news = access.plugin.news(instance);
        text = news ? news : "";
    });
}

bool MeterItemReader::Load(PluginAccess& access, std::int32_t instance, const DerivedProfile& profile,
                           const std::string& section) {
    return access.run([&] { access.plugin.src_load_settings(instance, profile.Path().c_str(), section.c_str()); });
}

// A new instance, loaded with the section; 0 when none is left or may be made.
std::int32_t MeterItemReader::OpenInstance(PluginAccess& access, const DerivedProfile& profile,
                                           const std::string& section) {
    std::int32_t instance = 0;
    const bool called = access.run([&] {
        instance = access.plugin.dllstartup(access.window.Handle(), 0);
        if (instance) access.plugin.src_load_settings(instance, profile.Path().c_str(), section.c_str());
    });
    // A failed call and a zero instance both give 0. Only real instances go into opened_, so Close
    // shuts each of them down.
    if (!called || !instance) return 0;
    opened_.push_back(instance);
    return instance;
}

void MeterItemReader::Restore(PluginAccess& access) {
    for (std::size_t n = 0; n < sites_.size(); ++n)
        if (!Load(access, settingInstance_, restoring_, "restore " + std::to_string(n))) return;
}

bool MeterItemReader::Open(PluginAccess& access, std::string& error) {
    if (!EnsureProfiles(error)) return false;
    // Open fails only when this setting instance cannot be made. A counter or fetch instance of 0
    // is kept: ReadSource then gives up on that source, and FetchMergedSites passes it by.
    settingInstance_ = OpenInstance(access, restoring_, "restore 0");
    if (!settingInstance_) {
        error = "the plug-in opens no more instances";
        return false;
    }
    for (std::size_t k = 0; k < sources_.size(); ++k)
        sources_[k]->counter = OpenInstance(access, reading_, "count " + std::to_string(k));
    for (std::size_t n = 1; n < sites_.size(); ++n)
        fetchInstances_.push_back(OpenInstance(access, restoring_, "fetch " + std::to_string(n)));
    // With all instances open, the "restore" sections are loaded site by site. Restore stops at
    // the first load that fails.
    Restore(access);
    return true;
}

bool MeterItemReader::FetchMergedSites(PluginAccess& access, const MergedFetch& how) {
    // The result is whether a news cycle of the window passed while the sites were asked, read off
    // the window's counter before and after.
    const long before = access.window.NewsCycles();
    const auto fetch = [&](std::size_t n) {
        std::string text;
        const auto start = std::chrono::steady_clock::now();
        const bool asked = Ask(access, fetchInstances_[n], text);
        if (how.took)
            how.took(sites_[n + 1], std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
        return asked;
    };
    std::vector<std::size_t> slow;
    for (std::size_t n = 0; n < fetchInstances_.size(); ++n) {
        if (!fetchInstances_[n]) continue;
        // Sites the caller calls slow are asked last, after beforeSlow runs once. A failed ask of
        // a quick site ends the whole fetch, while one of a slow site ends only the slow round.
        if (how.slow && how.slow(sites_[n + 1])) {
            slow.push_back(n);
        } else if (!fetch(n)) {
            return access.window.NewsCycles() != before;
        }
    }
    if (!slow.empty() && how.beforeSlow) how.beforeSlow();
    for (const std::size_t n : slow)
        if (!fetch(n)) break;
    return access.window.NewsCycles() != before;
}

bool MeterItemReader::OpenItems(PluginAccess& access, Source& source, int count) {
    // Instances are opened until source.items reaches count, at most kItemsPerLoad positions per
    // batch profile. With count 20 and none open, one profile covers items 1 to 16 and another
    // covers 17 to 20.
    while (static_cast<int>(source.items.size()) < count) {
        const int first = static_cast<int>(source.items.size()) + 1;
        const int last = std::min(count, first + kItemsPerLoad - 1);
        std::vector<ProfileSection> sections;
        for (int i = first; i <= last; ++i) {
            // Each section shows a single position, start and end line i, of the source's key
            // node, with a refresh rate of 0.
            const std::vector<std::string> range = {Line("SiteType", "1004"),
                                                    Line("SiteName", sites_[source.site]),
                                                    Line("StartZeile", std::to_string(i)),
                                                    Line("EndZeile", std::to_string(i)),
                                                    Line("KeyNode", source.keyNode),
                                                    Line("Refreshrate", "0")};
            ProfileSection fields{"item " + std::to_string(i), range};
            fields.lines.push_back(Line("Template", source.fieldsTemplate));
            fields.lines.insert(fields.lines.end(), itemKeys_.begin(), itemKeys_.end());
            sections.push_back(std::move(fields));
            if (source.displayTemplate.empty()) continue;
            ProfileSection display{"display " + std::to_string(i), range};
            display.lines.push_back(Line("Template", source.displayTemplate));
            display.lines.insert(display.lines.end(), itemKeys_.begin(), itemKeys_.end());
            sections.push_back(std::move(display));
        }
        DerivedProfile batch;
        std::string error;
        if (!batch.Write(host_, sections, error, kNoFetching)) return false;
        for (int i = first; i <= last; ++i) {
            const std::int32_t item = OpenInstance(access, batch, "item " + std::to_string(i));
            const std::int32_t display =
                source.displayTemplate.empty() ? 0 : OpenInstance(access, batch, "display " + std::to_string(i));
            // A missing instance stops the batch. The instances already kept stay in the source
            // and are reused by later calls.
            if (!item || (!source.displayTemplate.empty() && !display)) return false;
            source.items.push_back(item);
            if (display) source.displays.push_back(display);
        }
    }
    return true;
}

// True when enough were read.
bool MeterItemReader::ReadSource(PluginAccess& access, Source& source, std::vector<FeedItem>& items,
                                 const Enough& enough) {
    if (!source.counter) return false;
    std::string text;
    if (!Ask(access, source.counter, text)) return false;
    // The items of a tag name up to the feed's last; a path is not limited by
    // the feed's items, so its items are read up to the first that is none.
    int count = std::min<int>(static_cast<int>(std::count(text.begin(), text.end(), kItemMark)), kItemsPerSite);
    if (source.IsPath()) count = kItemsPerSite;
    for (int i = 0; i < count; ++i) {
        // Instances are opened a few at a time (fewer when enough may come soon),
        // and kept for later rounds.
        const int batch = static_cast<int>(source.items.size()) + (enough ? kItemsPerLoad / 2 : kItemsPerLoad);
        if (static_cast<int>(source.items.size()) <= i && !OpenItems(access, source, std::min(count, batch)))
            return false;
        if (!Ask(access, source.items[static_cast<std::size_t>(i)], text)) return false;
        FeedItem item = ParseItemFields(text);
        if (!source.displayTemplate.empty()) {
            std::string display;
            if (!Ask(access, source.displays[static_cast<std::size_t>(i)], display)) return false;
            // The display is the display instance's text up to the mark; text without a mark is
            // taken whole.
            item.display = display.substr(0, display.find(kItemMark));
        }
        if (source.composed) item.display = ComposedDisplay(item, source.itemTemplate);
        // An empty item ends a path and is skipped otherwise. Its position still counts, so
        // positions stay those of the feed.
        if (IsEmptyItem(item)) {
            if (source.IsPath()) break;
            continue;  // no item (a feed without items gives one empty pass)
        }
        item.site = sites_[source.site];
        item.keyNode = source.keyNode;
        item.position = i + 1;
        items.push_back(std::move(item));
        // A single source may stop early, once the caller's test accepts the last item.
        if (enough && enough(items.back())) return true;
    }
    return false;
}

std::vector<FeedItem> MeterItemReader::Read(PluginAccess& access, const Enough& enough) {
    std::vector<FeedItem> items;
    std::string error;
    // Nothing is read until Open has made the setting instance.
    if (!settingInstance_ || !EnsureProfiles(error)) return items;
    for (std::size_t n = 0; n < sites_.size(); ++n)
        if (!Load(access, settingInstance_, reading_, "switch " + std::to_string(n))) return items;
    // Enough of several sites cannot be told before all are read (they are merged by date).
    const Enough& limit = sources_.size() == 1 ? enough : Enough();
    for (const auto& source : sources_)
        if (ReadSource(access, *source, items, limit)) break;
    // The sites' "restore" sections go back into the setting instance after each read.
    Restore(access);
    return items;
}

void MeterItemReader::Close(PluginLibrary& plugin) {
    // This shuts the instances down through the library directly, not through access.run. It
    // empties opened_, so a second Close does nothing.
    for (const std::int32_t instance : opened_) plugin.dllshutdown(instance);
    opened_.clear();
}

}  // namespace newsmeter
