#include "host/run/meter_rounds.h"

#include <utility>

#include "host/bars/round_output.h"
#include "host/meters/meter_items.h"
#include "host/run/stop_signals.h"

namespace newsmeter {
namespace {

// Asks the instance for its text; true when it changed.
bool Ask(PluginLibrary& plugin, std::int32_t instance, std::string& text) {
    const char* news = plugin.news(instance);
    const std::string now = news ? news : "";
    if (now == text) return false;
    text = now;
    return true;
}

}  // namespace

void Refresh(PluginLibrary& plugin, std::vector<Meter>& meters) {
    for (Meter& meter : meters) {
        {
            const PluginCall call;
            if (!call.Allowed()) return;
            Ask(plugin, meter.instance, meter.text);
        }
        if (!meter.itemsInstance) continue;
        const PluginCall call;
        if (!call.Allowed()) return;
        Ask(plugin, meter.itemsInstance, meter.itemsText);
    }
}

void AdoptRecord(const FetchRecord& record, const std::map<std::string, std::string>& addresses,
                 FetchStatus& fetches) {
    if (record.Usable()) fetches.Adopt(OfCurrentAddresses(record.Read(), addresses));
}

void ReviewSetup(SetupReview& setup, PluginLibrary& plugin, const HostWindow& window, std::vector<Meter>& meters) {
    std::vector<MeterRound> round;
    for (const Meter& meter : meters) round.push_back({meter.text, meter.site});
    setup.AfterRound(plugin, window, round);
    for (std::size_t i = 0; i < meters.size(); ++i)
        meters[i].setupError = setup.Problems(i).empty() ? std::string() : setup.Problems(i).front().text;
}

int OpenMeters(PluginLibrary& plugin, const HostWindow& window, const Session& session, const ShowOptions& options,
               std::vector<Meter>& meters) {
    const ProfileIndex profile(session.profileText);
    std::vector<ProfileSection> itemSections;
    DerivedProfile derived;
    if (NeedsItems(options)) {
        for (const std::string& name : session.meters) itemSections.push_back(ItemsSection(profile, name));
        std::string error;
        if (!derived.Write(profile, itemSections, error)) return Fail(kExitTrouble, error);
    }
    for (std::size_t i = 0; i < session.meters.size(); ++i) {
        const PluginCall call;
        Meter meter;
        meter.name = session.meters[i];
        // The plug-in reads the profile in its code page and reports site names in UTF-8.
        meter.site = options.display.codec.PluginToUtf8(session.sites[i]);
        meter.instance = plugin.dllstartup(window.Handle(), 0);
        plugin.src_load_settings(meter.instance, session.profile.c_str(), meter.name.c_str());
        if (!itemSections.empty() && !itemSections[i].lines.empty()) {
            meter.itemsInstance = plugin.dllstartup(window.Handle(), 0);
            plugin.src_load_settings(meter.itemsInstance, derived.Path().c_str(), itemSections[i].name.c_str());
        }
        meters.push_back(std::move(meter));
    }
    return -1;
}

}  // namespace newsmeter
