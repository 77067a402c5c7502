// A meter's items one by one. The plug-in hands back a meter's whole text, and
// on Linux, to a host that asks, the records of its site's items at the end of
// each news cycle (plugin/plugin_host.h): newsmeter shows, steps, picks, opens
// and announces a meter's items from those. A site merged into a meter gets an
// instance of its own, loaded with the meter's keys and the site's name.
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
#include "host/plugin/plugin_host.h"
#include "host/plugin/text_codec.h"

namespace newsmeter {

// A section of a profile: its name and its "key=value" lines.
struct ProfileSection {
    std::string name;
    std::vector<std::string> lines;
};

// The section of an instance that shows a site merged into the meter as the
// meter shows its own: the meter's keys with the site's name.
ProfileSection MergedSiteSection(const ProfileIndex& profile, const std::string& meter, const std::string& site,
                                 std::size_t number);

// The items of a meter from what the plug-in reported for its instances: its
// own site's, then each merged site's (reports and sites in that order; a
// null report gives nothing), each in feed order and at most kItemsPerSite of
// them, each shown as the meter shows one item (a Ticker's without the " * "
// between them; a site of the other kind of feed's by ComposedDisplay).
std::vector<FeedItem> ItemsOfReports(const std::vector<const ReportedItems*>& reports,
                                     const std::vector<std::string>& sites, const MeterKeys& keys,
                                     const vardel::text::CodePage& page);

// Whether the link or the Atom href is an address relative to another (it
// has no scheme).
bool HasRelativeLink(const ItemLinks& links);

// The links with a relative link and Atom href resolved (web_address.h)
// against the feed's address, taken through their xml:base attributes in
// turn; the guid stays as it is (a relative guid is no address), and so does
// a link that nothing resolves (a feed read from a file and no absolute
// xml:base). Links of other schemes stay what they are, for PickLink to
// refuse.
ItemLinks ResolvedLinks(const ItemLinks& links, const std::string& feedAddress);

// The web address (http or https) among the links, in the order link, Atom
// href, guid; empty when there is none.
std::string PickLink(const ItemLinks& links);

// Why the links give no web address, for a person, by what the first of them
// is: "a file: address is not opened", "a relative address (artikel/1) is not
// opened", "an https: address without a host is not opened", "the item has no
// link".
std::string WhyNoLink(const ItemLinks& links);

// One of a meter's items as it shows them: its number among the items of the
// meter's line range (from 1), its text and its fields (always there: the
// plug-in reports every item with them).
struct MeterItem {
    int number = 0;
    std::string text;
    std::optional<FeedItem> feed;
};

// Every part of newsmeter that shows, opens or steps a meter's items takes them
// from one of the two MeterItemsOf.
//
// The items the plug-in shows of a meter (those in its line range) that show
// something: items without anything to show (a template's own text without a
// title) are left out.
std::vector<MeterItem> MeterItemsOf(const std::vector<FeedItem>& read);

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
// the disk-copy flag from every profile it loads) and the given sections (the
// merged sites' of a run's meters); removed when the object goes.
class DerivedProfile {
public:
    DerivedProfile() = default;
    ~DerivedProfile();
    DerivedProfile(const DerivedProfile&) = delete;
    DerivedProfile& operator=(const DerivedProfile&) = delete;

    bool Write(const ProfileIndex& host, const std::vector<ProfileSection>& sections, std::string& error);
    const std::string& Path() const { return path_; }
    // Whether the file is still there (a cleaner of temporary files may have
    // taken it during a long run).
    bool Present() const;

private:
    std::string path_;
};

}  // namespace newsmeter
