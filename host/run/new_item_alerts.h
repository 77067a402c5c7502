// --watch --notify and --on-new: after each round, the meters' new items
// (meters/new_items.h) are announced: a desktop notification each (one for a
// burst of more than five of a meter), and the --on-new program run for each.
// What the meters show is not touched, and nothing here changes a run's status.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/desktop/desktop_notifier.h"
#include "host/desktop/new_item_hook.h"
#include "host/meters/live_meter.h"
#include "host/plugin/text_codec.h"
#include "host/state/seen_items.h"

namespace newsmeter {

class FetchStatus;

struct AlertOptions {
    bool notify = false;   // --notify
    std::string onNew;     // --on-new PROGRAM; empty: none
    // Opens a notification's link when it is clicked (the opener of "open").
    std::function<void(const std::string&)> open;

    bool Any() const { return notify || !onNew.empty(); }
};

class NewItemAlerts {
public:
    NewItemAlerts(AlertOptions options, std::string hostFolder, std::string profile, TextCodec codec);
    ~NewItemAlerts();

    // Starts the notifier; false, with error, when --on-new names no program
    // (a notifier that cannot start is a warning and announces nothing).
    bool Start(std::string& error);

    // Says how many runs of the --on-new program that wait are dropped (by a
    // new start of the process, which keeps no queue).
    void TellWaitingDropped();

    // Announces the new items of the meters whose items were read this round;
    // a relative link is resolved against the address of its item's site (by
    // SiteKey, as the site list gives it), as open resolves it.
    void AfterRound(const std::vector<LiveMeter>& meters, const FetchStatus& fetches,
                    const std::map<std::string, std::string>& siteAddresses);

private:
    void Announce(const LiveMeter& meter, const std::vector<FeedItem>& items,
                  const std::map<std::string, std::string>& siteAddresses);
    // The item's web link (UTF-8), a relative one resolved; empty when it has none.
    std::string LinkOf(const FeedItem& item, const std::map<std::string, std::string>& siteAddresses) const;

    AlertOptions options_;
    std::string hostFolder_, profile_;
    TextCodec codec_;
    std::unique_ptr<DesktopNotifier> notifier_;
    NewItemHook hook_;
    bool recordWarned_ = false;  // a seen-items record that cannot be kept was told
    std::map<std::string, SeenItems> seen_;  // what this run has seen of each meter, by MeterKey
};

}  // namespace newsmeter
