#include "host/meters/meter_items.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/meters/meter_keys.h"
#include "host/meters/meter_text.h"
#include "host/meters/unread_items.h"
#include "host/meters/web_address.h"
#include "text/number.h"
#include "text/text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#define getpid _getpid
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace newsmeter {

using vardel::text::TrimBlanksTabsAndLineBreaks;

namespace {

using vardel::text::Int16FromText;

// The item's link text; the href of the Atom link that leads to the story (one
// without rel, or rel="alternate"); the guid, which is often the story's address.
const std::string kLinkTemplate = std::string("<link>") + kFieldMark +
                                  "<link[not(@rel) or @rel='alternate'] MyAttribut:href>" + kFieldMark + "<guid>";
// The xml:base attributes that make the base of those links, outermost first:
// the feed's root element's, the item's, and that of the link element the
// story's link comes from.
const std::string kBaseTemplate = std::string("</* MyAttribut:xml:base>") + kFieldMark +
                                  "<. MyAttribut:xml:base>" + kFieldMark +
                                  "<link[not(@rel) or @rel='alternate'] MyAttribut:xml:base>";
constexpr std::size_t kTemplateCapacity = 199;  // bytes the plug-in keeps of a template

bool SameKey(std::string_view a, std::string_view b) { return SameSectionName(a, b); }

// The meter's lines without the given keys, then the replacements (the first of
// two equal keys would win, so the meter's own go).
std::vector<std::string> Replaced(const ProfileIndex& profile, const std::string& meter,
                                  const std::vector<std::pair<std::string, std::string>>& replacements) {
    std::vector<std::string> lines;
    for (const std::string& line : profile.ReadSection(meter)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key(TrimBlanksTabsAndLineBreaks(std::string_view(line).substr(0, eq)));
        bool replaced = false;
        for (const auto& [name, value] : replacements) replaced = replaced || SameKey(key, name);
        if (!replaced) lines.push_back(line);
    }
    // Quoted, so that blanks at either end stay.
    for (const auto& [name, value] : replacements) lines.push_back(name + "=\"" + value + "\"");
    return lines;
}

}  // namespace

ProfileSection ItemsSection(const ProfileIndex& profile, const std::string& meter) {
    ProfileSection section{meter + " items", {}};
    const MeterKeys keys(profile, meter);
    const std::string templateText = keys.ItemTemplate();
    if (templateText.empty() || templateText.size() + 1 > kTemplateCapacity) return section;
    const std::string keyNode = keys.KeyNode();
    section.lines = Replaced(profile, meter,
                             {{"SiteType", std::to_string(kFreestyleKind)},
                              {"KeyNode", keyNode},
                              {"Template", templateText + kItemMark}});
    return section;
}

ProfileSection CountSection(const ProfileIndex& profile, const std::string& meter) {
    ProfileSection section{meter + " count", {}};
    const MeterKeys keys(profile, meter);
    const std::string itemName = keys.ItemName();
    if (itemName.empty()) return section;
    section.lines = Replaced(profile, meter,
                             {{"SiteType", std::to_string(kFreestyleKind)},
                              {"KeyNode", itemName},
                              {"Template", std::string(1, kItemMark)},
                              {"RS", ""},
                              {"FLTHTML", "0"},
                              {"FLTWrap", "0"},
                              {"FLTHTMLCode", "0"}});
    return section;
}

namespace {

// A section on the meter's nth shown item with the template.
ProfileSection OneItemSection(const ProfileIndex& profile, const std::string& meter, int n, const std::string& name,
                              const std::string& templateText) {
    ProfileSection section{meter + " " + name, {}};
    const MeterKeys keys(profile, meter);
    const std::string itemName = keys.ItemName();
    if (itemName.empty() || n < 1) return section;
    std::vector<std::pair<std::string, std::string>> replacements = {
        {"SiteType", std::to_string(kFreestyleKind)},
        {"KeyNode", itemName},
        {"Template", templateText},
        {"RS", ""},
        {"FLTHTML", "0"},
        {"FLTWrap", "1"},
        {"FLTHTMLCode", "0"}};
    if (keys.NumberedLines()) {
        // The nth item from the meter's first; the plug-in holds line numbers in 16 bits.
        const long item = static_cast<long>(Int16FromText(keys.start)) + n - 1;
        if (item > 32767) return section;
        replacements.push_back({"StartZeile", std::to_string(item)});
        replacements.push_back({"EndZeile", std::to_string(item)});
    } else if (n != 1) {
        return section;  // a search selection shows one item
    }
    section.lines = Replaced(profile, meter, replacements);
    return section;
}

// The fields of a link or base instance's text, at most count of them.
std::vector<std::string> Fields(std::string_view text, std::size_t count) {
    std::vector<std::string> fields;
    for (std::size_t mark = 0; fields.size() < count && mark != std::string_view::npos;) {
        mark = text.find(kFieldMark);
        fields.emplace_back(TrimBlanksTabsAndLineBreaks(text.substr(0, mark)));
        if (mark != std::string_view::npos) text.remove_prefix(mark + 1);
    }
    return fields;
}

// Whether a link field is an address relative to another (no scheme).
bool IsRelative(const std::string& link) { return !link.empty() && !HasScheme(link); }

}  // namespace

ProfileSection LinkSection(const ProfileIndex& profile, const std::string& meter, int n) {
    return OneItemSection(profile, meter, n, "link", kLinkTemplate);
}

ProfileSection BaseSection(const ProfileIndex& profile, const std::string& meter, int n) {
    return OneItemSection(profile, meter, n, "base", kBaseTemplate);
}

ProfileSection ItemBaseSection(const ProfileIndex& profile, const std::string& meter, const FeedItem& item) {
    ProfileSection section{meter + " item base", {}};
    const std::string itemName = item.keyNode.substr(0, item.keyNode.find(';'));
    if (itemName.empty() || item.position < 1 || item.position > 32767) return section;
    const std::string position = std::to_string(item.position);
    section.lines = Replaced(profile, meter,
                             {{"SiteType", std::to_string(kFreestyleKind)},
                              {"SiteName", item.site},
                              {"KeyNode", itemName},
                              {"Template", kBaseTemplate},
                              {"StartZeile", position},
                              {"EndZeile", position},
                              {"RS", ""},
                              {"FLTHTML", "0"},
                              {"FLTWrap", "0"},
                              {"FLTHTMLCode", "0"}});
    return section;
}

bool HasRelativeLink(std::string_view links) {
    const std::vector<std::string> fields = Fields(links, 2);
    for (const std::string& field : fields)
        if (IsRelative(field)) return true;
    return false;
}

std::string ResolvedLinks(std::string_view links, const std::string& feedAddress, std::string_view bases) {
    std::string base = feedAddress;
    for (const std::string& xmlBase : Fields(bases, 3)) {
        if (xmlBase.empty()) continue;
        const std::string resolved = ResolveAddress(base, EscapedAddress(xmlBase));
        if (!resolved.empty()) base = resolved;
    }
    std::string out;
    std::size_t field = 0;
    for (;; ++field) {
        const std::size_t mark = links.find(kFieldMark);
        const std::string link(TrimBlanksTabsAndLineBreaks(links.substr(0, mark)));
        // The guid (the last field) is no address when it is relative.
        const std::string resolved = field < 2 && IsRelative(link) ? ResolveAddress(base, EscapedAddress(link)) : "";
        out += resolved.empty() ? std::string(links.substr(0, mark)) : resolved;
        if (mark == std::string_view::npos) break;
        out += kFieldMark;
        links.remove_prefix(mark + 1);
    }
    return out;
}

std::vector<std::string> SplitItems(std::string_view text) {
    std::vector<std::string> items;
    for (std::size_t mark = text.find(kItemMark); mark != std::string_view::npos; mark = text.find(kItemMark)) {
        items.emplace_back(text.substr(0, mark));
        text.remove_prefix(mark + 1);
    }
    if (!TrimBlanksTabsAndLineBreaks(text).empty()) items.emplace_back(text);
    return items;
}

std::string PickLink(std::string_view text) {
    for (;;) {
        const std::size_t mark = text.find(kFieldMark);
        const std::string field(TrimBlanksTabsAndLineBreaks(text.substr(0, mark)));
        std::string scheme = field.substr(0, 8);
        for (char& c : scheme)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool web = scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
        if (web && field.size() > scheme.find("//") + 2 &&
            field.find_first_of(" \t\r\n") == std::string::npos)
            return field;
        if (mark == std::string_view::npos) return {};
        text.remove_prefix(mark + 1);
    }
}

bool LinkMayBeCut(std::string_view pluginText, std::string_view links, std::string_view link) {
    if (pluginText.size() < kLongestNewsText) return false;
    const std::size_t mark = links.rfind(kFieldMark);
    return TrimBlanksTabsAndLineBreaks(mark == std::string_view::npos ? links : links.substr(mark + 1)) == link;
}

std::string WhyNoLink(std::string_view text) {
    for (;;) {
        const std::size_t mark = text.find(kFieldMark);
        const std::string field(TrimBlanksTabsAndLineBreaks(text.substr(0, mark)));
        if (!field.empty()) {
            const std::size_t colon = field.find(':');
            const bool schemed = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(field[0])) &&
                                 field.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == colon;
            if (!schemed) return "a relative address (" + field.substr(0, 80) + ") is not opened";
            std::string scheme = field.substr(0, colon);
            for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const std::string article = std::string("aeiou").find(scheme[0]) != std::string::npos ? "an " : "a ";
            if (scheme != "http" && scheme != "https") return article + scheme + ": address is not opened";
            const bool blanks = field.find_first_of(" \t\r\n") != std::string::npos;
            return "an " + scheme + ": address " + (blanks ? "with blanks in it" : "without a host") + " is not opened";
        }
        if (mark == std::string_view::npos) return "the item has no link";
        text.remove_prefix(mark + 1);
    }
}

std::vector<MeterItem> MeterItemsOf(std::string_view itemsText) {
    std::vector<MeterItem> items;
    const std::vector<std::string> pieces = SplitItems(itemsText);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (HasText(pieces[i])) items.push_back({static_cast<int>(i) + 1, pieces[i], std::nullopt});
    return items;
}

namespace {

// The item's web address, or its first link of any kind: what tells two
// feeds' copies of one story.
std::string LinkOf(const FeedItem& item) {
    const std::string web = PickLink(item.links);
    if (!web.empty()) return web;
    for (std::string_view links = item.links;;) {
        const std::size_t mark = links.find(kFieldMark);
        const std::string link(TrimBlanksTabsAndLineBreaks(links.substr(0, mark)));
        if (!link.empty() || mark == std::string_view::npos) return link;
        links.remove_prefix(mark + 1);
    }
}

}  // namespace

std::vector<FeedItem> SelectedItems(const std::vector<FeedItem>& read, const MeterSelection& selection,
                                    std::int64_t now, const TextCodec& codec) {
    std::vector<FeedItem> selected;
    const std::vector<FeedItem> unread =
        selection.unreadOnly && selection.readItems ? UnreadItems(read, *selection.readItems) : std::vector<FeedItem>{};
    for (const FeedItem& item : selection.unreadOnly && selection.readItems ? unread : read) {
        if (selection.maxAgeSeconds && item.date && now - *item.date > *selection.maxAgeSeconds) continue;
        if (!selection.filter.Empty() && !selection.filter.Passes(codec.PluginToUtf8(item.title))) continue;
        selected.push_back(item);
    }
    if (selection.mergeSites.empty()) return selected;
    // Newest first; undated after the dated ones, in the order read.
    std::stable_sort(selected.begin(), selected.end(), [](const FeedItem& a, const FeedItem& b) {
        if (a.date && b.date) return *a.date > *b.date;
        return a.date.has_value() && !b.date.has_value();
    });
    std::vector<FeedItem> once;
    std::vector<std::string> links;
    for (FeedItem& item : selected) {
        const std::string link = LinkOf(item);
        if (!link.empty()) {
            if (std::find(links.begin(), links.end(), link) != links.end()) continue;
            links.push_back(link);
        }
        once.push_back(std::move(item));
    }
    return once;
}

std::vector<MeterItem> MeterItemsOf(const std::vector<FeedItem>& read, const MeterSelection& selection,
                                    const MeterKeys& keys, std::int64_t now, const TextCodec& codec) {
    std::vector<FeedItem> selected = SelectedItems(read, selection, now, codec);
    std::vector<MeterItem> items;
    if (selected.empty() || !keys.NumberedLines()) return items;
    // The line range as the plug-in takes it: numbers beyond the items stop at
    // the last one; line 0 and below show no item.
    const int count = static_cast<int>(selected.size());
    const int last = std::min(keys.LastLine(), count);
    const int first = std::max(std::min(keys.FirstLine(), count), 1);
    const bool merged = !selection.mergeSites.empty();
    for (int line = first; line <= last; ++line) {
        FeedItem& item = selected[static_cast<std::size_t>(line - 1)];
        MeterItem shown;
        shown.number = line - first + 1;
        shown.text = merged ? item.site + ": " + item.display : item.display;
        if (!HasText(shown.text)) continue;
        shown.feed = std::move(item);
        items.push_back(std::move(shown));
    }
    return items;
}

std::string TextOfItems(const std::vector<MeterItem>& items, const MeterKeys& keys) {
    std::string text;
    for (const MeterItem& item : items) text += item.text + (keys.Ticker() ? " * " : "");
    return text;
}

std::size_t ItemOnScreen(double rotateSeconds, std::size_t count, std::int64_t nowMs, std::int64_t anchorMs,
                         std::int64_t anchorItem) {
    if (count == 0 || !(rotateSeconds > 0)) return 0;
    const double sinceAnchor = static_cast<double>(nowMs - anchorMs);
    const auto n = static_cast<std::int64_t>(count);
    // The turns are taken modulo count in floating point: a turn too short for
    // the clock's milliseconds gives a number of turns no integer holds. A time
    // before the anchor (the clock set back) counts backwards from it.
    const double turns = std::fmod(std::floor(sinceAnchor / (rotateSeconds * 1000.0)), static_cast<double>(n));
    if (!(turns > -static_cast<double>(n) && turns < static_cast<double>(n))) return 0;
    const std::int64_t index = ((anchorItem % n + static_cast<std::int64_t>(turns)) % n + n) % n;
    return static_cast<std::size_t>(index);
}

double SecondsToNextItem(double rotateSeconds, std::int64_t nowMs, std::int64_t anchorMs) {
    const double period = rotateSeconds * 1000.0;
    const double since = static_cast<double>(nowMs - anchorMs);
    const double next = (std::floor(since / period) + 1) * period;
    return (next - since) / 1000.0;
}

DerivedProfile::~DerivedProfile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

bool DerivedProfile::Present() const {
    std::error_code ec;
    return !path_.empty() && std::filesystem::exists(path_, ec);
}

bool DerivedProfile::Write(const ProfileIndex& host, const std::vector<ProfileSection>& sections, std::string& error,
                           const std::string& diskCopyFlag) {
    const std::string flag = diskCopyFlag.empty() ? host.ReadString("DLF", "IsDLF", "0", kValueBuffer) : diskCopyFlag;
    std::string text = "[DLF]\nIsDLF=" + flag + "\n";
    for (const ProfileSection& section : sections) {
        if (section.lines.empty()) continue;
        text += "[" + section.name + "]\n";
        for (const std::string& line : section.lines) text += line + "\n";
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = "no folder for temporary files: " + ec.message();
        return false;
    }
    if (!path_.empty()) std::remove(path_.c_str());
    path_.clear();
    // A name of its own: the process and a count, created only if it is new.
    static int count = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path =
            (folder / ("newsmeter-" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".ini")).string();
#if defined(_WIN32)
        const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        std::FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && !file) _close(fd);
#else
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && !file) close(fd);
#endif
        if (!file) continue;
        path_ = path;
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (std::fclose(file) != 0 || !written) {
            error = "cannot write " + path;
            return false;
        }
        return true;
    }
    error = "cannot make a temporary file in " + folder.string();
    return false;
}

}  // namespace newsmeter
