/*
 * Checks every meter once when built. After each round it looks again at meters of SiteType 1003
 * that were asked but show no text, have no setup problem, and whose site's last fetch did not
 * fail, and it adds an Atom-feed problem when the probe finds only Atom entries. meters_,
 * problems_ and probed_ line up by meter index. told_ holds each printed line, so a problem goes
 * to standard error once.
 */
#include "host/meters/setup_review.h"

#include <cstdio>

#include "host/meters/feed_probe.h"
#include "host/meters/meter_text.h"
#include "text/number.h"

namespace newsmeter {
namespace {


}  // namespace

SetupReview::SetupReview(const std::string& folder, const std::string& profile,
                         const std::vector<std::string>& meters, const TextCodec& codec)
    : meters_(meters), codec_(codec) {
    content_ = ReadProfileText(profile, "the host profile", codec.PluginCodePage()).text;
    profile_ = ProfileIndex(content_);
    const SetupFiles files = ReadSetupFiles(folder, profile_, codec);
    for (const std::string& meter : meters_) problems_.push_back(CheckMeter(files, meter, codec_));
    // Sized here so that AfterRound can index probed_ alongside problems_.
    probed_.assign(meters_.size(), false);
}

void SetupReview::AfterRound(PluginLibrary& plugin, const HostWindow& window, const std::vector<RoundAnswer>& round) {
    for (std::size_t i = 0; i < meters_.size() && i < round.size(); ++i) {
        if (!round[i].asked || probed_[i] || !problems_[i].empty() || HasText(round[i].text)) continue;
        const FetchOutcome* last = window.Fetches().Last(round[i].site);
        if (last && last->Failed()) continue;
        const std::string kind = profile_.ReadString(meters_[i], "SiteType", "1003", kWholeValue);
        // A meter without SiteType counts as 1003, so it may be probed.
        if (vardel::text::Int16FromText(kind) != 1003) continue;
        // Set before probing, so each meter is probed at most once even when nothing is found.
        probed_[i] = true;
        ProbeSettings settings;
        settings.site = profile_.ReadString(meters_[i], "SiteName", "", kWholeValue);
        settings.isDlf = profile_.ReadString("DLF", "IsDLF", "0", kWholeValue);
        settings.refresh = profile_.ReadString(meters_[i], "Refreshrate", "5", kWholeValue);
        if (HasAtomEntriesOnly(plugin, window, settings)) problems_[i].push_back(AtomFeedProblem(round[i].site));
    }
    for (std::size_t i = 0; i < meters_.size(); ++i) {
        for (const MeterProblem& problem : problems_[i]) {
            const std::string line = ProblemLine(meters_[i], problem);
            // Keyed by the whole line, so a problem a later round adds is still printed.
            if (!told_.insert(line).second) continue;
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    // Flushed each round so the lines appear before the next round starts.
    std::fflush(stderr);
}

bool SetupReview::Any() const {
    for (const auto& problems : problems_)
        if (!problems.empty()) return true;
    return false;
}

}  // namespace newsmeter
