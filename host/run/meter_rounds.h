// The meters of a run and their rounds: each meter's instances opened, asked
// for their texts, and what is wrong with them brought up to date.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/bars/show_options.h"
#include "host/meters/live_meter.h"
#include "host/meters/setup_review.h"
#include "host/plugin/plugin_host.h"
#include "host/plugin/session.h"
#include "host/state/fetch_record.h"

namespace newsmeter {

// Opens each meter's instance, and when the output needs them (NeedsItems) the
// instance of its items right after it (the last loaded instance of a site sets its interval, and
// both carry the meter's). A meter with a selection of newsmeter's own, or every
// meter when new items are announced (readItems), gets a reader of its items
// with their fields (meters/item_reader.h). -1 to go on, else the exit status.
int OpenMeters(PluginLibrary& plugin, const HostWindow& window, const Session& session, const ShowOptions& options,
               bool readItems, std::vector<Meter>& meters);

// Asks for every meter's text (and items); stops early when a stop was asked
// for. A reader reads its meter's items in the first round and whenever the
// meter's instances ran a news cycle (a fetch, a copy read back).
void Refresh(PluginLibrary& plugin, const HostWindow& window, std::vector<Meter>& meters, const TextCodec& codec);

// Closes the meters' instances.
void CloseMeters(PluginLibrary& plugin, std::vector<Meter>& meters);

// What the fetch record holds now of the sites whose address is still the one
// it was fetched from, in place of what this run knew.
void AdoptRecord(const FetchRecord& record, const std::map<std::string, std::string>& addresses,
                 FetchStatus& fetches);

// The meters' set-up problems after a round: told on standard error, and the
// first of each meter's kept as its error.
void ReviewSetup(SetupReview& setup, PluginLibrary& plugin, const HostWindow& window, std::vector<Meter>& meters);

}  // namespace newsmeter
