// The meters of a run and their rounds: the plug-in loaded, each meter's
// instances opened, asked for their texts, and what is wrong with them brought
// up to date. Every call into the plug-in goes through one MeterRun, on one
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/bars/show_options.h"
#include "host/meters/live_meter.h"
#include "host/meters/setup_review.h"
#include "host/plugin/plugin_host.h"
#include "host/plugin/session.h"
#include "host/state/fetch_record.h"
#include "host/state/read_state.h"

namespace newsmeter {

// What the fetch record holds now of the sites whose address is still the one
// it was fetched from, in place of what this run knew.
void AdoptRecord(const FetchRecord& record, const std::map<std::string, std::string>& addresses,
                 FetchStatus& fetches);

// How a watching run asks a meter of merged sites, so that a site that takes
// long holds back the others' items no longer than it must: the sites slow
// names (by name, UTF-8) are fetched after the others, and partial is given the
// meter with the items read so far before they are (also before every merged
// site at the meter's first answer, when nothing is known of them yet); took
// gets each merged site's call's milliseconds.
struct MergedPace {
    std::function<bool(const std::string& site)> slow;
    std::function<void(const std::string& site, std::int64_t milliseconds)> took;
    std::function<void(const LiveMeter& meter)> partial;
};

// The plug-in with the meters of a session: the host window it talks to (whose
// fetch reports go into the record), the meters' instances and their set-up
// review.
class MeterRun {
public:
    // readItems: every meter's items are read with their fields, for the
    // announcement of new items.
    MeterRun(const Session& session, const ShowOptions& options, FetchRecord& record, bool readItems = false);
    ~MeterRun();
    MeterRun(const MeterRun&) = delete;
    MeterRun& operator=(const MeterRun&) = delete;

    // Loads the plug-in and opens each meter's instance, and right after it one
    // per site merged into it. The plug-in reports the items of a meter that
    // selects its own, of every meter with readItems, and of every meter when
    // the output needs them (NeedsItems). -1 to go on, else the exit status
    // (the reason said).
    int Open();
    // Asks the meter's instances for their texts (with pace, a meter of merged
    // sites as MergedPace says); true when the call ran a full news cycle (the
    // plug-in sent its message). The meter's items are taken from the
    // plug-in's reports in its first call and after every full cycle (a fetch
    // or a copy read back may have changed the documents); the meter's
    // feedItemsFresh says whether they were.
    bool Ask(std::size_t meter, const MergedPace& pace = {});
    // Asks every meter.
    void AskAll();
    // The meters' set-up problems after a round: told on standard error, and the
    // first of each meter's kept as its error (a meter not asked yet is not
    // probed: its site is not fetched behind the round's back).
    void ReviewSetup();
    // Shuts every instance down; the library stays loaded until the process
    // ends, as the plug-in keeps some records in objects that are never
    // destroyed.
    void Close();

    std::vector<LiveMeter>& Meters() { return meters_; }
    const std::vector<LiveMeter>& Meters() const { return meters_; }
    HostWindow& Window() { return window_; }
    // The address of each site of the site list, by SiteKey, as the run began.
    const std::map<std::string, std::string>& Addresses() const { return addresses_; }

private:
    // The plug-in's calls of Ask.
    bool AskPlugin(std::size_t meter, const MergedPace& pace);
    // The meter's items from what the plug-in reported for its instances.
    void CollectItems(LiveMeter& meter);
    Session session_;
    const ShowOptions& options_;
    FetchRecord& record_;
    ReadRecord readState_;
    std::map<std::string, std::string> addresses_;
    PluginLibrary plugin_;
    HostWindow window_;
    std::vector<LiveMeter> meters_;
    DerivedProfile merged_;  // the sections of the sites merged into meters
    std::unique_ptr<SetupReview> setup_;
    std::vector<bool> asked_;  // of each meter: asked at least once
    bool readItems_ = false;
    bool open_ = false;
};

}  // namespace newsmeter
