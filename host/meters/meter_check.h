// What is wrong with a meter's set-up, found in its files without fetching
// anything: a site the site list lacks, a kind or layout the plug-in does not
// know, a disk-copy flag that fetches nothing, a key it does not read, a site
// list it cannot read. Each problem names the key, the value and what is known,
// so that the user can mend it without guessing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files/host_profile.h"
#include "host/plugin/text_codec.h"
#include "host/state/fetch_record.h"

namespace newsmeter {

struct MeterProblem {
    std::string key;   // the key of the host profile it concerns ("SiteName")
    std::string text;  // in UTF-8: site "Stadtt" is not in the site list (sites: Stadt, Welt)
};

// The files a check reads, as their bytes.
struct SetupFiles {
    std::string siteListPath;
    bool siteListRead = false;     // false: missing or unreadable
    std::string siteListProblem;   // why not read
    std::string siteList;          // its content, in the plug-in's code page
    const ProfileIndex* profile = nullptr;
};

// Every problem of the meter (a section of the profile), in key order; none for
// a meter the plug-in can show. Texts of the files are in codec's plug-in code
// page.
std::vector<MeterProblem> CheckMeter(const SetupFiles& files, const std::string& meter, const TextCodec& codec);

// The meter's sites (its own and those it merges) whose last fetch failed, as
// outcomes (by SiteKey, see OfCurrentAddresses) hold them, one problem each
// under the key that names the site; now dates them.
std::vector<MeterProblem> LastFetchProblems(const ProfileIndex& profile, const std::string& meter,
                                            const SiteOutcomes& outcomes, const TextCodec& codec, std::int64_t now);

// The problem of a News meter whose feed has Atom entries and no items, with the
// Freestyle settings that show it.
MeterProblem AtomFeedProblem(const std::string& site);

// One line for standard error: "newsmeter: [METER] KEY: TEXT".
std::string ProblemLine(const std::string& meter, const MeterProblem& problem);

}  // namespace newsmeter

namespace newsmeter {

// The files of a host folder and profile, read for CheckMeter (profileIndex is
// the profile's, kept by the caller).
SetupFiles ReadSetupFiles(const std::string& folder, const ProfileIndex& profileIndex, const TextCodec& codec);

}  // namespace newsmeter
