// A meter's items one by one. The plug-in hands back a meter's whole text; to
// show its items in turn, or to open an item's link, newsmeter asks the plug-in
// again through instances of its own, using the exports only: it writes a
// profile with sections derived from the meter's (the same site, line range,
// interval, remove-string and filters), each a Freestyle meter whose template
// ends every item with a mark or gives the item's link, and opens an instance
// per section. They share the meter's site, so no feed is fetched twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/files/host_profile.h"
#include "host/meters/feed_items.h"
#include "host/meters/meter_keys.h"
#include "host/meters/meter_selection.h"
#include "host/plugin/text_codec.h"

namespace newsmeter {

// A section of a profile: its name and its "key=value" lines.
struct ProfileSection {
    std::string name;
    std::vector<std::string> lines;
};

// The section whose instance gives the meter's shown items, each as the meter
// shows it and followed by kItemMark (a Ticker's titles without the " * "
// between them). Empty lines when the meter shows no items of a feed (a News
// meter with a layout outside the table, a kind other than News and
// Freestyle) or its template has no room for the mark.
ProfileSection ItemsSection(const ProfileIndex& profile, const std::string& meter);

// The section whose instance gives one kItemMark per shown item.
ProfileSection CountSection(const ProfileIndex& profile, const std::string& meter);

// The section whose instance gives the links of the meter's nth shown item
// (from 1): the item's link text, the href of its alternate Atom link and its
// guid, separated by kFieldMark. Empty lines when the meter shows no items of
// a feed, or n is beyond one for a search selection (which shows one item).
ProfileSection LinkSection(const ProfileIndex& profile, const std::string& meter, int n);

// The section whose instance gives the xml:base attributes around the link of
// the meter's nth shown item (as LinkSection gives it): the feed's root
// element's, the item's and its link element's, separated by kFieldMark.
ProfileSection BaseSection(const ProfileIndex& profile, const std::string& meter, int n);
// The same for an item a MeterItemReader read (its site, key node and position).
ProfileSection ItemBaseSection(const ProfileIndex& profile, const std::string& meter, const FeedItem& item);

// Whether the link text or the Atom href of a link instance's fields is an
// address relative to another (it has no scheme).
bool HasRelativeLink(std::string_view links);

// The link instance's fields with a relative link text and Atom href resolved
// (web_address.h) against the feed's address, taken through the xml:base
// attributes of a base instance's fields in turn; the guid stays as it is (a
// relative guid is no address), and so does a link that nothing resolves (a
// feed read from a file and no absolute xml:base). Links of other schemes
// stay what they are, for PickLink to refuse.
std::string ResolvedLinks(std::string_view links, const std::string& feedAddress, std::string_view bases);

// The items of an items instance's text: the text before each mark (and what
// stands after the last one, when the plug-in's text was cut there).
std::vector<std::string> SplitItems(std::string_view text);

// The web address (http or https) among a link instance's fields, in the order
// link, Atom href, guid; empty when there is none.
std::string PickLink(std::string_view text);

// The longest text the plug-in's GetNews hands over (characters of its code page).
inline constexpr std::size_t kLongestNewsText = 2047;
// Whether the link PickLink found in links (pluginText in UTF-8) may have been
// cut: the plug-in's text is as long as it hands over, and the link is its last
// field, which went on past the cut.
bool LinkMayBeCut(std::string_view pluginText, std::string_view links, std::string_view link);

// Why a link instance's fields give no web address, for a person, by what the
// first of them is: "a file: address is not opened", "a relative address
// (artikel/1) is not opened", "an https: address without a host is not
// opened", "the item has no link".
std::string WhyNoLink(std::string_view text);

// One of a meter's items as it shows them: its number among the items of the
// meter's line range (from 1, for LinkSection) and its text; and its fields
// when newsmeter read them (a meter whose items it picks itself).
struct MeterItem {
    int number = 0;
    std::string text;
    std::optional<FeedItem> feed;
};

// Every part of newsmeter that shows, opens or steps a meter's items takes them
// from one of the two MeterItemsOf.
//
// The items of an items instance's text that show something: items without
// anything to show (a template's own text, such as a Ticker's " * " without a
// title) are left out.
std::vector<MeterItem> MeterItemsOf(std::string_view itemsText);

// The items newsmeter picks for a meter with a selection of its own
// (meter_selection.h) from its sites' items as read (the meter's own site's
// first, each in feed order): those not marked read when it shows unread ones
// only, whose title passes its filters and that are not older than its maximum
// age at now (seconds since 1970; undated items
// and items dated in the future stay); with merged sites the newest first
// (undated items after the dated ones, in the order read) and each link once.
// Its line range then applies to what is left.
std::vector<FeedItem> SelectedItems(const std::vector<FeedItem>& read, const MeterSelection& selection,
                                    std::int64_t now, const TextCodec& codec);
// Those of them within the meter's line range (keys), as the meter shows them:
// with merged sites the site's name before each.
std::vector<MeterItem> MeterItemsOf(const std::vector<FeedItem>& read, const MeterSelection& selection,
                                    const MeterKeys& keys, std::int64_t now, const TextCodec& codec);

// The meter's text made of its items, as the plug-in joins them (a Ticker's
// each followed by " * ").
std::string TextOfItems(const std::vector<MeterItem>& items, const MeterKeys& keys);

// With --rotate SEC the items take turns by the clock: item i of n is on
// screen during every SEC seconds since 1970 whose number is i modulo n. So
// every process that shows the meter agrees on it. An anchor (a time, an item)
// moves the turns: from the anchor's time on, its item has the first turn.
std::size_t ItemOnScreen(double rotateSeconds, std::size_t count, std::int64_t nowMs, std::int64_t anchorMs = 0,
                         std::int64_t anchorItem = 0);
// Seconds until the next item's turn.
double SecondsToNextItem(double rotateSeconds, std::int64_t nowMs, std::int64_t anchorMs = 0);

// A temporary profile with section DLF of the host profile (the plug-in takes
// the disk-copy flag from every profile it loads), or the flag given, and the
// given sections; removed when the object goes.
class DerivedProfile {
public:
    DerivedProfile() = default;
    ~DerivedProfile();
    DerivedProfile(const DerivedProfile&) = delete;
    DerivedProfile& operator=(const DerivedProfile&) = delete;

    bool Write(const ProfileIndex& host, const std::vector<ProfileSection>& sections, std::string& error,
               const std::string& diskCopyFlag = {});
    const std::string& Path() const { return path_; }
    // Whether the file is still there (a cleaner of temporary files may have
    // taken it during a long run).
    bool Present() const;

private:
    std::string path_;
};

}  // namespace newsmeter
