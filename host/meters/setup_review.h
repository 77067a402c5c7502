// The set-up problems of the meters newsmeter shows (meter_check.h), kept per
// meter for the output and told on standard error, one line per problem, once
// per run (and again for a problem that a later round finds).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "host/meters/meter_check.h"
#include "host/plugin/plugin_host.h"
#include "host/plugin/text_codec.h"

namespace newsmeter {

// What the plug-in answered for one meter in a round, as the set-up review
// looks at it.
struct RoundAnswer {
    std::string text;  // as GetNews returned it
    std::string site;  // its SiteName in UTF-8, as fetch reports name it
    bool asked = true;  // false: the plug-in was not asked for it yet (no text to look at)
};

class SetupReview {
public:
    // Checks the files of the folder and the profile for the meters.
    SetupReview(const std::string& folder, const std::string& profile, const std::vector<std::string>& meters,
                const TextCodec& codec);

    // After a round: a News meter that shows nothing although its feed came is
    // looked at once more (an Atom feed?); every problem not told yet is told.
    void AfterRound(PluginLibrary& plugin, const HostWindow& window, const std::vector<RoundAnswer>& round);

    const std::vector<MeterProblem>& Problems(std::size_t meter) const { return problems_[meter]; }
    bool Any() const;

private:
    std::vector<std::string> meters_;
    std::string content_;
    ProfileIndex profile_;
    std::vector<std::vector<MeterProblem>> problems_;
    std::vector<bool> probed_;
    std::set<std::string> told_;
    const TextCodec& codec_;
};

}  // namespace newsmeter
