#include "host/run/meter_rounds.h"

#include <utility>

#include "host/bars/round_output.h"
#include "host/meters/meter_items.h"

namespace newsmeter {
namespace {

// Asks the instance for its text.
void AskInstance(PluginLibrary& plugin, std::int32_t instance, std::string& text) {
    const char* news = plugin.news(instance);
    text = news ? news : "";
}

}  // namespace

void AdoptRecord(const FetchRecord& record, const std::map<std::string, std::string>& addresses,
                 FetchStatus& fetches) {
    if (record.Usable()) fetches.Adopt(OfCurrentAddresses(record.Read(), addresses));
}

MeterRun::MeterRun(const Session& session, const ShowOptions& options, FetchRecord& record)
    : session_(session), options_(options), record_(record), window_(session.folder) {}

MeterRun::~MeterRun() { Close(); }

int MeterRun::Open() {
    std::string error;
    if (!plugin_.Load(session_.library, error)) return Fail(kExitTrouble, error);
    if (!window_.Create(error)) return Fail(kExitTrouble, error);
    // What the last attempts came to, also those of earlier runs.
    addresses_ = ReadSiteAddresses(session_, options_.display.codec);
    AdoptRecord(record_, addresses_, window_.Fetches());
    window_.KeepFetchesIn(&record_);

    const ProfileIndex profile(session_.profileText);
    std::vector<ProfileSection> itemSections;
    DerivedProfile derived;
    if (NeedsItems(options_)) {
        for (const std::string& name : session_.meters) itemSections.push_back(ItemsSection(profile, name));
        if (!derived.Write(profile, itemSections, error)) return Fail(kExitTrouble, error);
    }
    for (std::size_t i = 0; i < session_.meters.size(); ++i) {
        Meter meter;
        meter.name = session_.meters[i];
        // The plug-in reads the profile in its code page and reports site names in UTF-8.
        meter.site = options_.display.codec.PluginToUtf8(session_.sites[i]);
        meter.instance = plugin_.dllstartup(window_.Handle(), 0);
        plugin_.src_load_settings(meter.instance, session_.profile.c_str(), meter.name.c_str());
        if (!itemSections.empty() && !itemSections[i].lines.empty()) {
            meter.itemsInstance = plugin_.dllstartup(window_.Handle(), 0);
            plugin_.src_load_settings(meter.itemsInstance, derived.Path().c_str(), itemSections[i].name.c_str());
        }
        meters_.push_back(std::move(meter));
    }
    setup_ = std::make_unique<SetupReview>(session_.folder, session_.profile, session_.meters,
                                           options_.display.codec);
    open_ = true;
    return -1;
}

bool MeterRun::Ask(std::size_t index) {
    Meter& meter = meters_[index];
    const long cycles = window_.NewsCycles();
    AskInstance(plugin_, meter.instance, meter.text);
    if (meter.itemsInstance) AskInstance(plugin_, meter.itemsInstance, meter.itemsText);
    return window_.NewsCycles() != cycles;
}

void MeterRun::AskAll() {
    for (std::size_t i = 0; i < meters_.size(); ++i) Ask(i);
}

void MeterRun::ReviewSetup() {
    std::vector<MeterRound> round;
    for (const Meter& meter : meters_) round.push_back({meter.text, meter.site});
    setup_->AfterRound(plugin_, window_, round);
    for (std::size_t i = 0; i < meters_.size(); ++i)
        meters_[i].setupError = setup_->Problems(i).empty() ? std::string() : setup_->Problems(i).front().text;
}

void MeterRun::Close() {
    if (open_) {
        for (const Meter& meter : meters_) {
            plugin_.dllshutdown(meter.instance);
            if (meter.itemsInstance) plugin_.dllshutdown(meter.itemsInstance);
        }
        meters_.clear();
        open_ = false;
    }
    window_.KeepFetchesIn(nullptr);
    plugin_.KeepUntilExit();
}

}  // namespace newsmeter
