/*
 * Turns what the plug-in reports for a meter's instances into the items newsmeter shows, steps and
 * opens. ItemsOfReports builds each site's FeedItems. SelectedItems filters, orders and
 * deduplicates them for a meter with a selection of its own. The two MeterItemsOf number the items
 * a meter shows, and TextOfItems joins them back into the meter's text. PickLink, ResolvedLinks
 * and WhyNoLink settle which web address an item opens. ItemOnScreen and SecondsToNextItem time
 * the rotation from the clock alone, and DerivedProfile writes the temporary profile that holds
 * the MergedSiteSection sections, naming its files with one counter shared across the process.
 */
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
#include "text/text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
// The Windows C runtime names this _getpid, so DerivedProfile::Write can build its file names the
// same way on both platforms.
#define getpid _getpid
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace newsmeter {

using vardel::text::TrimBlanksTabsAndLineBreaks;

namespace {

// The meter's lines without the given keys, then the replacements (the first of
// two equal keys would win, so the meter's own go).
std::vector<std::string> Replaced(const ProfileIndex& profile, const std::string& meter,
                                  const std::vector<std::pair<std::string, std::string>>& replacements) {
    // Lines without '=' are dropped, so the result holds key lines only, and each key is trimmed
    // before it is compared: "SiteName=Stadt" and "Style=1011" with the replacement SiteName and
    // Welt give "Style=1011" and SiteName="Welt".
    std::vector<std::string> lines;
    for (const std::string& line : profile.ReadSection(meter)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key(TrimBlanksTabsAndLineBreaks(std::string_view(line).substr(0, eq)));
        bool replaced = false;
        // A line goes when its key matches the name of any replacement by SameSectionName.
        for (const auto& [name, value] : replacements) replaced = replaced || SameSectionName(key, name);
        if (!replaced) lines.push_back(line);
    }
    // Quoted, so that blanks at either end stay.
    for (const auto& [name, value] : replacements) lines.push_back(name + "=\"" + value + "\"");
    return lines;
}

// Whether a link is an address relative to another (no scheme).
bool IsRelative(const std::string& link) { return !link.empty() && !HasScheme(link); }

bool IsWebAddress(const std::string& link) {
    std::string scheme = link.substr(0, 8);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool web = scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
    return web && link.size() > scheme.find("//") + 2 && link.find_first_of(" \t\r\n") == std::string::npos;
}

// A Ticker's item shows its title and " * "; one item on its own shows the title.
constexpr std::string_view kTickerSeparator = " * ";

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

// The name is the meter's with " merged " and the number, e.g. "News merged 2"; the lines are the
// meter's with SiteName replaced.
ProfileSection MergedSiteSection(const ProfileIndex& profile, const std::string& meter, const std::string& site,
                                 std::size_t number) {
    return {meter + " merged " + std::to_string(number), Replaced(profile, meter, {{"SiteName", site}})};
}

std::vector<FeedItem> ItemsOfReports(const std::vector<const ReportedItems*>& reports,
                                     const std::vector<std::string>& sites, const MeterKeys& keys,
                                     const vardel::text::CodePage& page) {
    std::vector<FeedItem> items;
    const std::string itemName = keys.ItemName();
    const std::string itemTemplate = keys.ItemTemplate();
    // Reports and sites pair up by index, and only as many as the shorter list holds are read.
    for (std::size_t n = 0; n < reports.size() && n < sites.size(); ++n) {
        if (!reports[n]) continue;
        // A report whose item name differs from the one the meter's keys expect comes from the
        // other kind of feed, so its items are rebuilt with the meter's template instead of being
        // shown as reported.
        const bool composed = reports[n]->itemName != itemName;
        std::size_t taken = 0;
        for (const ReportedItem& record : reports[n]->items) {
            // The cap counts only the items kept: an empty item skipped below takes no place among
            // the kItemsPerSite.
            if (taken == kItemsPerSite) break;
            FeedItem item = FeedItemOf(record, sites[n], page);
            if (composed) {
                item.display = ComposedDisplay(item, itemTemplate);
            } else if (keys.Ticker() && EndsWith(item.display, kTickerSeparator)) {
                item.display.resize(item.display.size() - kTickerSeparator.size());
            }
            if (IsEmptyItem(item)) continue;
            items.push_back(std::move(item));
            ++taken;
        }
    }
    return items;
}

bool HasRelativeLink(const ItemLinks& links) { return IsRelative(links.link) || IsRelative(links.atomHref); }

ItemLinks ResolvedLinks(const ItemLinks& links, const std::string& feedAddress) {
    // The base moves through each non-empty xml:base in turn, each resolved against the base so
    // far; one that resolves to nothing leaves the base as it was.
    std::string base = feedAddress;
    for (const std::string& xmlBase : links.bases) {
        if (xmlBase.empty()) continue;
        const std::string resolved = ResolveAddress(base, EscapedAddress(xmlBase));
        if (!resolved.empty()) base = resolved;
    }
    ItemLinks out = links;
    // Only the link and the Atom href are resolved, and only when relative; a resolution that
    // gives nothing keeps the relative text.
    for (std::string* link : {&out.link, &out.atomHref}) {
        if (!IsRelative(*link)) continue;
        const std::string resolved = ResolveAddress(base, EscapedAddress(*link));
        if (!resolved.empty()) *link = resolved;
    }
    return out;
}

std::string PickLink(const ItemLinks& links) {
    // The first field that IsWebAddress accepts wins, so a usable link beats a usable guid.
    for (const std::string* link : {&links.link, &links.atomHref, &links.guid})
        if (IsWebAddress(*link)) return *link;
    return {};
}

std::string WhyNoLink(const ItemLinks& links) {
    // Only the first non-empty field is judged, because the loop returns on it. The function is
    // meant for links PickLink refused: it assumes an http or https field failed IsWebAddress, and
    // so reports blanks or a missing host.
    for (const std::string* link : {&links.link, &links.atomHref, &links.guid}) {
        const std::string& field = *link;
        if (field.empty()) continue;
        const std::size_t colon = field.find(':');
        // A scheme needs a letter first and then only letters, digits, '+', '.' and '-' up to the
        // first colon: "mailto:x" has one, while "artikel/1:2" and ":x" do not.
        const bool schemed = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(field[0])) &&
                             field.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == colon;
        if (!schemed) return "a relative address (" + field.substr(0, 80) + ") is not opened";
        std::string scheme = field.substr(0, colon);
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The article follows the first letter of the scheme: "a file:" but "an irc:".
        const std::string article = std::string("aeiou").find(scheme[0]) != std::string::npos ? "an " : "a ";
        if (scheme != "http" && scheme != "https") return article + scheme + ": address is not opened";
        const bool blanks = field.find_first_of(" \t\r\n") != std::string::npos;
        // Only http and https reach this point, and for both "an" is written directly.
        return "an " + scheme + ": address " + (blanks ? "with blanks in it" : "without a host") + " is not opened";
    }
    return "the item has no link";
}

std::vector<MeterItem> MeterItemsOf(const std::vector<FeedItem>& read) {
    std::vector<MeterItem> items;
    int number = 0;
    for (const FeedItem& item : read) {
        if (!item.shown) continue;
        // Items not shown get no number. Each shown item takes one even when it has no text and is
        // left out, so numbers keep the positions among the shown items: shown items A, empty, C
        // give 1 and 3.
        ++number;
        if (HasText(item.display)) items.push_back({number, item.display, item});
    }
    return items;
}

namespace {

// The item's web address, or its first link of any kind: what tells two
// feeds' copies of one story.
std::string LinkOf(const FeedItem& item) {
    const std::string web = PickLink(item.links);
    if (!web.empty()) return web;
    for (const std::string* link : {&item.links.link, &item.links.atomHref, &item.links.guid})
        if (!link->empty()) return *link;
    return {};
}

}  // namespace

std::vector<FeedItem> SelectedItems(const std::vector<FeedItem>& read, const MeterSelection& selection,
                                    std::int64_t now, const TextCodec& codec) {
    std::vector<FeedItem> selected;
    // The unread filter applies only when asked for and when the read items are known; otherwise
    // the items as read are used and unread stays empty.
    const std::vector<FeedItem> unread =
        selection.unreadOnly && selection.readItems ? UnreadItems(read, *selection.readItems) : std::vector<FeedItem>{};
    for (const FeedItem& item : selection.unreadOnly && selection.readItems ? unread : read) {
        // The age is now minus the date, so a date in the future gives a negative age and stays,
        // and undated items always pass. With a maximum age of 3600 and now at 10000, an item
        // dated 5000 (age 5000) goes and one dated 7000 stays.
        if (selection.maxAgeSeconds && item.date && now - *item.date > *selection.maxAgeSeconds) continue;
        // Titles are matched in UTF-8, converted from the plug-in's code page, as MakeSelection
        // gives the filter its expressions.
        if (!selection.filter.Empty() && !selection.filter.Passes(codec.PluginToUtf8(item.title))) continue;
        selected.push_back(item);
    }
    // Without merged sites the items keep the order read and no links are compared.
    if (selection.mergeSites.empty()) return selected;
    // Newest first; undated after the dated ones, in the order read.
    std::stable_sort(selected.begin(), selected.end(), [](const FeedItem& a, const FeedItem& b) {
        // Two dated items compare by date. Otherwise only a dated item before an undated one
        // counts as less, so undated items stay after the dated ones in the order that stable_sort
        // keeps.
        if (a.date && b.date) return *a.date > *b.date;
        return a.date.has_value() && !b.date.has_value();
    });
    std::vector<FeedItem> once;
    std::vector<std::string> links;
    // The sort put the newest first, so of several items with one link the newest stays; items
    // with no link at all are all kept. Items are moved out of selected, which is not used
    // afterwards.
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
    // A search selection (non-numeric StartZeile) gives no items here.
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
        // Numbers count from the range's first line, and a line skipped for empty text leaves a
        // gap in them.
        shown.number = line - first + 1;
        // With merged sites the site's name leads, as in "Welt: title".
        shown.text = merged ? item.site + ": " + item.display : item.display;
        if (!HasText(shown.text)) continue;
        // Each index is visited once, so the item can be moved out of selected.
        shown.feed = std::move(item);
        items.push_back(std::move(shown));
    }
    return items;
}

std::string TextOfItems(const std::vector<MeterItem>& items, const MeterKeys& keys) {
    std::string text;
    // A Ticker's text also ends with " * ", after its last item.
    for (const MeterItem& item : items) text += item.text + (keys.Ticker() ? " * " : "");
    return text;
}

std::size_t ItemOnScreen(double rotateSeconds, std::size_t count, std::int64_t nowMs, std::int64_t anchorMs,
                         std::int64_t anchorItem) {
    // A NaN period also fails this test and gives item 0.
    if (count == 0 || !(rotateSeconds > 0)) return 0;
    const double sinceAnchor = static_cast<double>(nowMs - anchorMs);
    const auto n = static_cast<std::int64_t>(count);
    // The turns are taken modulo count in floating point: a turn too short for
    // the clock's milliseconds gives a number of turns no integer holds. A time
    // before the anchor (the clock set back) counts backwards from it.
    const double turns = std::fmod(std::floor(sinceAnchor / (rotateSeconds * 1000.0)), static_cast<double>(n));
    // fmod of an infinite or NaN quotient is NaN, and this test turns that into item 0.
    if (!(turns > -static_cast<double>(n) && turns < static_cast<double>(n))) return 0;
    // Both anchorItem % n and the turns may be negative; adding n and taking the rest again brings
    // the sum into 0 to n-1. Take 4 items, 10 s turns, and an anchor at 0 on item 2: at 35000 ms,
    // 3 turns give (2+3)%4 = 1, and at -5000 ms, floor(-0.5) = -1 gives 1.
    const std::int64_t index = ((anchorItem % n + static_cast<std::int64_t>(turns)) % n + n) % n;
    return static_cast<std::size_t>(index);
}

double SecondsToNextItem(double rotateSeconds, std::int64_t nowMs, std::int64_t anchorMs) {
    const double period = rotateSeconds * 1000.0;
    const double since = static_cast<double>(nowMs - anchorMs);
    // The next turn's start, in ms since the anchor. With 10 s turns at 35000 ms it is 40000, 5 s
    // away. Exactly on a boundary a whole turn remains, and before the anchor (-5000 ms) it is 0,
    // again 5 s away.
    const double next = (std::floor(since / period) + 1) * period;
    return (next - since) / 1000.0;
}

DerivedProfile::~DerivedProfile() {
    // A path is kept only after Write has created its file; the result of remove is not checked.
    if (!path_.empty()) std::remove(path_.c_str());
}

bool DerivedProfile::Present() const {
    std::error_code ec;
    // The error_code form makes a failed check count as absent instead of throwing.
    return !path_.empty() && std::filesystem::exists(path_, ec);
}

bool DerivedProfile::Write(const ProfileIndex& host, const std::vector<ProfileSection>& sections, std::string& error) {
    // The plug-in takes the disk-copy flag from every profile it loads, so the host's value is
    // copied first, or 0 when the host has none.
    const std::string flag = host.ReadString("DLF", "IsDLF", "0", kValueBuffer);
    std::string text = "[DLF]\nIsDLF=" + flag + "\n";
    for (const ProfileSection& section : sections) {
        // A section without lines is left out entirely, header and all.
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
    // The previous file goes and path_ is cleared before a new one is made, so a failure leaves no
    // path and the destructor has nothing stale to remove.
    if (!path_.empty()) std::remove(path_.c_str());
    path_.clear();
    // A name of its own: the process and a count, created only if it is new.
    static int count = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path =
            (folder / ("newsmeter-" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".ini")).string();
#if defined(_WIN32)
        // _O_EXCL makes the open fail on an existing name, and _O_BINARY keeps the "\n" line ends
        // as written.
        const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        std::FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        // The descriptor is closed when _fdopen fails, so it does not stay open.
        if (fd >= 0 && !file) _close(fd);
#else
        // O_EXCL creates only a new file, mode 0600 lets only the owner read and write it, and
        // O_CLOEXEC keeps the descriptor from child processes.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        // The descriptor is closed when fdopen fails, so it does not stay open.
        if (fd >= 0 && !file) close(fd);
#endif
        // Any failure to open, not only a name already taken, moves on to the next name, up to 100
        // of them.
        if (!file) continue;
        // path_ is set before writing, so the destructor removes the file even when the write
        // below fails.
        path_ = path;
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // The result of fclose counts too, since buffered bytes are written only then.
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
