/*
 * Announces a watch run's new feed items after each round. Start parses the --on-new program and
 * starts a desktop notifier. AfterRound finds each eligible meter's new items by joining this
 * run's memory of seen items with the stored seen record, and Announce sends notifications and
 * queues the program per item. seen_ keeps each meter's seen items by MeterKey, so items announced
 * earlier in the run stay seen even when the record cannot be kept. Start is expected before
 * AfterRound, since it creates notifier_ and parses the hook's program.
 */
#include "host/run/new_item_alerts.h"

#include <algorithm>
#include <cstdio>

#include "host/desktop/detached_program.h"
#include "host/meters/meter_items.h"
#include "host/meters/new_items.h"
#include "host/state/fetch_record.h"
#include "host/state/fetch_status.h"
#include "host/state/shown_record.h"

namespace newsmeter {
namespace {

// now / kSecondsPerDay is a whole-day count for FindNewItems; for example, 200000 seconds gives
// day 2.
constexpr std::int64_t kSecondsPerDay = 86400;

// The sites of the meter whose items count this round: those it has items of,
// and those whose last fetch succeeded (a feed without items).
std::vector<std::string> SitesRead(const LiveMeter& meter, const FetchStatus& fetches, const TextCodec& codec) {
    // The meter's own site comes first, then its merged sites. A site counts when any item matches
    // it by SiteKey, or when its last fetch did not fail, so a site that fetched fine but has no
    // items still counts.
    std::vector<std::string> sites;
    std::vector<std::string> meterSites{meter.keys->siteName};
    meterSites.insert(meterSites.end(), meter.selection.mergeSites.begin(), meter.selection.mergeSites.end());
    for (const std::string& site : meterSites) {
        const bool hasItems = std::any_of(meter.feedItems.begin(), meter.feedItems.end(),
                                          [&](const FeedItem& item) { return SiteKey(item.site) == SiteKey(site); });
        // The fetch status is looked up by the UTF-8 site name, while meter sites are in the
        // plug-in's text, hence the conversion.
        const FetchOutcome* last = fetches.Last(codec.PluginToUtf8(site));
        if (hasItems || (last && !last->Failed())) sites.push_back(site);
    }
    return sites;
}

}  // namespace

NewItemAlerts::NewItemAlerts(AlertOptions options, std::string hostFolder, std::string profile, TextCodec codec)
    : options_(std::move(options)),
      hostFolder_(std::move(hostFolder)),
      profile_(std::move(profile)),
      codec_(std::move(codec)) {}

NewItemAlerts::~NewItemAlerts() = default;

bool NewItemAlerts::Start(std::string& error) {
    // An empty --on-new skips parsing, and a parse error fails Start with the reason wrapped.
    if (!options_.onNew.empty() && !hook_.Parse(options_.onNew, error)) {
        error = "--on-new needs a program (" + error + ")";
        return false;
    }
    if (options_.notify) {
        notifier_ = std::make_unique<DesktopNotifier>(options_.open);
        std::string why;
        // A notifier that cannot start is dropped, leaving notifier_ null; Start still succeeds
        // and no notifications go out.
        if (!notifier_->Start(why)) {
            std::fprintf(stderr, "newsmeter: warning: no desktop notifications: %s\n", why.c_str());
            notifier_.reset();
        }
    }
    return true;
}

void NewItemAlerts::AfterRound(const std::vector<LiveMeter>& meters, const FetchStatus& fetches,
                               const std::map<std::string, std::string>& siteAddresses) {
    ReapDetachedPrograms();
    const std::int64_t now = SecondsNow();
    for (const LiveMeter& meter : meters) {
        // Only announced meters that read items, got fresh items this round and have a usable
        // selection take part, so a meter not reread this round is skipped.
        if (!meter.announced || !meter.readsItems || !meter.feedItemsFresh || !meter.selectionUsable) continue;
        const std::vector<FeedItem> candidates =
            meter.selects ? SelectedItems(meter.feedItems, meter.selection, now, codec_) : meter.feedItems;
        const std::vector<std::string> sitesRead = SitesRead(meter, fetches, codec_);
        // What this run has seen of the meter, with what the record holds: the
        // items other runs of the meter saw (and announced) too, and ours where
        // the record cannot be kept.
        SeenItems& known = seen_[MeterKey(meter.name)];
        std::vector<FeedItem> fresh;
        SeenRecord record = SeenRecord::OfUser(hostFolder_, profile_, meter.name);
        // This run's memory is joined in first, so items already announced count as seen even if
        // the record lost them. known then takes the result for the next round, and the lambda
        // returns changed to Update.
        record.Update([&](SeenItems& seen) {
            JoinSeen(seen, known);
            bool changed = false;
            fresh = FindNewItems(seen, meter.feedItems, candidates, sitesRead, now / kSecondsPerDay, changed);
            known = seen;
            return changed;
        });
        // recordWarned_ makes the record problem a single warning per run, whichever meter hits it
        // first.
        if (!record.Problem().empty() && !recordWarned_) {
            recordWarned_ = true;
            std::fprintf(stderr, "newsmeter: warning: %s; this run alone remembers the items it announced\n",
                         record.Problem().c_str());
            std::fflush(stderr);
        }
        if (!fresh.empty()) Announce(meter, fresh, siteAddresses);
    }
}

void NewItemAlerts::TellWaitingDropped() {
    // Waiting is asked only when a program was given, so with no --on-new nothing is said.
    const std::size_t waiting = options_.onNew.empty() ? 0 : hook_.Waiting();
    if (waiting == 0) return;
    std::fprintf(stderr, "newsmeter: warning: the --on-new program is not run for %zu new item%s that waited\n",
                 waiting, waiting == 1 ? "" : "s");
    std::fflush(stderr);
}

std::string NewItemAlerts::LinkOf(const FeedItem& item,
                                  const std::map<std::string, std::string>& siteAddresses) const {
    // A link that needs no resolving is picked as it is.
    if (item.linkCut) return {};  // a link the plug-in cut is no address
    if (!HasRelativeLink(item.links)) return PickLink(item.links);
    // A site missing from the map resolves its relative links against an empty address.
    const auto address = siteAddresses.find(SiteKey(codec_.PluginToUtf8(item.site)));
    return PickLink(ResolvedLinks(item.links, address == siteAddresses.end() ? std::string() : address->second));
}

void NewItemAlerts::Announce(const LiveMeter& meter, const std::vector<FeedItem>& items,
                             const std::map<std::string, std::string>& siteAddresses) {
    const std::string meterName = codec_.PluginToUtf8(meter.name);
    const bool merged = !meter.selection.mergeSites.empty();
    if (notifier_) {
        // More than kBurstAbove items of one meter make a single count notification instead of one
        // per item.
        if (items.size() > kBurstAbove) {
            notifier_->Send({meterName, std::to_string(items.size()) + " new headlines", {}});
        } else {
            // The oldest first, so that the newest ends on top.
            for (auto item = items.rbegin(); item != items.rend(); ++item) {
                // A merged meter names each item's site, since its items come from several sites.
                const std::string summary = merged ? meterName + ": " + codec_.PluginToUtf8(item->site) : meterName;
                notifier_->Send({summary, codec_.PluginToUtf8(item->title), LinkOf(*item, siteAddresses)});
            }
        }
    }
    if (options_.onNew.empty()) return;
    std::size_t dropped = 0;
    // The program is queued oldest first, like the notifications; each item the hook refuses
    // counts as dropped.
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        const std::string link = LinkOf(*item, siteAddresses);
        if (!hook_.Queue(codec_.Utf8ToOutput(meterName), codec_.PluginToOutput(item->title), codec_.Utf8ToOutput(link)))
            ++dropped;
    }
    if (dropped == 0) return;
    // The dropped items are summed into one warning per meter per round.
    std::fprintf(stderr,
                 "newsmeter: warning: the --on-new program is not run for %zu new item%s of meter %s: %zu runs "
                 "wait already (at most %zu run at once)\n",
                 dropped, dropped == 1 ? "" : "s", codec_.Utf8ToOutput(meterName).c_str(), NewItemHook::kMostWaiting,
                 NewItemHook::kMostRunning);
    std::fflush(stderr);
}

}  // namespace newsmeter
