// Reading a meter's items with their fields (feed_items.h) through instances
// of newsmeter's own, for a meter whose items newsmeter picks itself (keyword
// filters, a maximum age, merged sites) or whose new items it announces.
//
// Per site of the meter: an instance that counts its items (up to
// kItemsPerSite) and one per item, opened when the count first reaches it and
// kept; for a site merged into the meter also one that fetches it when it is
// due, as the meter's own instance fetches its site. Merged into a meter of
// RSS items, an Atom site's entries are read too, and the other way round.
//
// The items are read from the documents the sites hold, never fetched again:
// while the reader asks its instances, the plug-in's disk-copy flag is 2 (no
// fetch, no copy read back) and the sites' intervals 0 (so no instance holds an
// older text); afterwards both are what the meters' own loads left (the flag of
// the host profile, each site's interval of the meter loaded last that shows
// it). The plug-in takes both from every load, so the reader loads sections of
// its own to set them: through its exports only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/files/host_profile.h"
#include "host/meters/feed_items.h"
#include "host/meters/meter_items.h"
#include "host/plugin/plugin_host.h"

namespace newsmeter {

// The items of a site that are read at most.
inline constexpr int kItemsPerSite = 100;

// Runs one call into the plug-in; false when no call may be made now (the run
// is stopping).
using PluginCallRunner = std::function<bool(const std::function<void()>& call)>;

// The plug-in and what a reader's calls go through.
struct PluginAccess {
    PluginLibrary& plugin;
    const HostWindow& window;
    PluginCallRunner run;
};

// Each site's interval as the plug-in has it once every meter is loaded, by
// SiteMatchKey: the Refreshrate of the meter loaded last that shows the site.
using SiteIntervals = std::map<std::string, std::string>;

class MeterItemReader {
public:
    // The reader of the meter (a section of the host profile) and the sites
    // merged into it (plug-in code page).
    MeterItemReader(const ProfileIndex& host, const std::string& meter, const std::vector<std::string>& mergeSites,
                    SiteIntervals intervals);
    ~MeterItemReader();
    MeterItemReader(const MeterItemReader&) = delete;
    MeterItemReader& operator=(const MeterItemReader&) = delete;

    // Opens the instances it needs from the start; false, with error, when its
    // profiles cannot be written.
    bool Open(PluginAccess& access, std::string& error);
    // How the merged sites are asked: those that slow names (their site's
    // name, plug-in code page) after the others, with beforeSlow called once
    // between when there are any (to show what the others have while they
    // take long); took gets each site's call's milliseconds. All may be empty.
    struct MergedFetch {
        std::function<bool(const std::string& site)> slow;
        std::function<void()> beforeSlow;
        std::function<void(const std::string& site, std::int64_t milliseconds)> took;
    };
    // Asks the instances of the merged sites, which fetch them when due. True
    // when one of them ran a news cycle (so its site's document may be new).
    bool FetchMergedSites(PluginAccess& access, const MergedFetch& how = {});
    // Every site's items, the meter's own site's first, each in feed order;
    // nothing more when a call may not be made. With enough, a meter of one
    // site is read until enough says the items read so far will do (it is
    // given each item in turn): a meter that shows its first five items that
    // pass a filter needs no more than those.
    using Enough = std::function<bool(const FeedItem& item)>;
    std::vector<FeedItem> Read(PluginAccess& access, const Enough& enough = {});
    // Closes its instances (calls the plug-in without asking the runner: the
    // caller makes these calls at the end, also of a run that stops).
    void Close(PluginLibrary& plugin);

    // The meter's sites: its own, then the merged ones (plug-in code page).
    const std::vector<std::string>& Sites() const { return sites_; }

private:
    struct Source;
    bool Ask(PluginAccess& access, std::int32_t instance, std::string& text);
    bool Load(PluginAccess& access, std::int32_t instance, const DerivedProfile& profile, const std::string& section);
    std::int32_t OpenInstance(PluginAccess& access, const DerivedProfile& profile, const std::string& section);
    bool EnsureProfiles(std::string& error);
    bool OpenItems(PluginAccess& access, Source& source, int count);
    bool ReadSource(PluginAccess& access, Source& source, std::vector<FeedItem>& items, const Enough& enough);
    void Restore(PluginAccess& access);

    ProfileIndex host_;
    std::string meter_;
    std::string refresh_;      // the meter's interval
    std::vector<std::string> sites_;
    SiteIntervals intervals_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::vector<std::int32_t> fetchInstances_;  // one per merged site
    std::int32_t settingInstance_ = 0;           // loaded to set the flag and the sites' intervals
    DerivedProfile reading_;    // flag 2: each site's interval 0, the counting sections
    DerivedProfile restoring_;  // the host's flag: each site's interval, the fetching sections
    std::vector<ProfileSection> readingSections_, restoringSections_;
    std::vector<std::string> itemKeys_;  // the meter's remove-string and filters, for every item instance
    std::vector<std::int32_t> opened_;
};

}  // namespace newsmeter
