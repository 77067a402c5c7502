// --watch: rounds of the meters until a stop, their output printed whenever
// what is shown changes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/bars/show_options.h"
#include "host/meters/live_meter.h"
#include "host/meters/setup_review.h"
#include "host/plugin/plugin_host.h"
#include "host/run/new_item_alerts.h"
#include "host/state/fetch_record.h"
#include "host/state/shown_record.h"

namespace newsmeter {

// Writes the text whole to standard output; false when it could not go out (its
// reader is gone).
bool Print(const std::string& out);

// Rounds until a stop: every intervalSeconds, or at the next turn of an item
// with --rotate, or at once on SIGUSR1 (which "newsmeter next" sends). What is
// on screen goes into the shown record. After each round's texts and items,
// before its output, the new items are announced (alerts; null: not asked for).
// The signals must be caught already.
void Watch(PluginLibrary& plugin, HostWindow& window, std::vector<Meter>& meters, const ShowOptions& options,
           double intervalSeconds, const FetchRecord& record, const std::map<std::string, std::string>& addresses,
           SetupReview& setup, ShownRecord& shownRecord, NewItemAlerts* alerts);

}  // namespace newsmeter
