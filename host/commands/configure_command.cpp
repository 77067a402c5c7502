#include "host/commands/configure_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/commands/command_line.h"
#include "host/commands/options.h"
#include "host/files/host_folder.h"
#include "host/files/host_profile.h"
#include "host/meters/meter_selection.h"
#include "host/messages.h"
#include "host/plugin/plugin_host.h"
#include "host/plugin/plugin_path.h"
#include "host/plugin/session.h"
#include "host/plugin/text_codec.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace newsmeter {
namespace {



const char kUsageHead[] =
    "usage: newsmeter configure [--meter NAME] [options] [FOLDER]\n"
    "       newsmeter options [options] [FOLDER]\n"
    "\n"
    "Sets meters up with the plug-in's own dialogs (on a terminal: forms).\n"
    "\n"
    "  configure         the news settings of one meter: its site, kind, lines,\n"
    "                    layout, template, interval, remove-string and filters;\n"
    "                    \"Okay\" takes them, and what the form changed is saved\n"
    "                    into the host profile (a meter without a section yet is\n"
    "                    added whole)\n"
    "  options           the plug-in's options (\"Save RDF/RSS on Disk\"); \"OK\"\n"
    "                    takes the choice, saved as IsDLF in section DLF\n";

// After the options.
const char kUsageTail[] =
    "\n"
    "Tab moves, Space or Enter presses; \"Okay\" (\"OK\") takes the settings and\n"
    "saves them. F10, Ctrl-Q or Ctrl-C closes without saving (after one question\n"
    "when something was edited).\n"
    "\n"
    "The profile is read again when it is saved, under the lock the plug-in\n"
    "takes (waited for at most 10 seconds), so that what others changed meanwhile\n"
    "stays; only the keys the form changed are written.\n"
    "\n"
    "Exit status: 0 taken and saved (or \"Okay\" changed nothing); 1 no terminal,\n"
    "plug-in, form module, folder or profile missing or unusable, or the save\n"
    "could not be made; 2 wrong arguments (a web address or a file as FOLDER), or\n"
    "no --meter where one is needed; 4 a name a meter cannot have, or closed without\n"
    "\"Okay\" or \"OK\": nothing saved.\n";

// The options, in the order --help gives them.
const Option kConfigureOptions[] = {
    {.name = "--meter",
     .argument = "NAME",
     .needs = "a name",
     .help = "the meter to set up (needed when the profile has more than\n"
             "one, or none yet)"},
    kProfileRow,
    {.name = "--library",
     .argument = "PATH",
     .needs = "a path",
     .help = "the plug-in (default: Vardel2.so next to newsmeter, else\n"
             "../lib/vardel/Vardel2.so from newsmeter's folder)"},
    kFolderRow,
    kHelpRow,
};

std::string Usage(const OptionTable& table) {
    return std::string(kUsageHead) + OptionsHelp(table, 20) + kUsageTail;
}

struct Request {
    bool options = false;  // "options"; otherwise "configure"
    std::string meter;
    std::string profile;
    std::string library;
    std::string folder;
};

// Returns -1 to go on, else the exit status.
int Parse(int argc, char** argv, Request& request) {
    request.options = std::strcmp(argv[1], "options") == 0;
    const std::string see = std::string(" for ") + argv[1] + " (see newsmeter " + argv[1] + " --help)";
    // options sets up no meter: --meter is configure's.
    const OptionTable table{std::span<const Option>(kConfigureOptions).subspan(request.options ? 1 : 0), see.c_str()};
    ParsedArguments parsed;
    const auto take = [&](const GivenOption& given) {
        const std::string name = given.option->name;
        if (name == "--help") {
            std::fputs(Usage(OptionTable{kConfigureOptions}).c_str(), stdout);
            return kExitDone;
        }
        if (name == "--meter" && given.value.empty()) return Fail(kExitUsage, "--meter needs a name");
        if (name == "--meter") request.meter = given.value;
        if (name == "--profile") request.profile = given.value;
        if (name == "--library") request.library = given.value;
        return -1;
    };
    if (const int status = ParseOptions(table, argc, argv, parsed, take); status >= 0) return status;
    if (parsed.operands.size() > 1) return Fail(kExitUsage, "only one host folder, please");
    request.folder = parsed.operands.empty() ? "" : parsed.operands.front();
    return TakeHostFolder(request.folder, std::string("newsmeter ") + argv[1] + " [options] [FOLDER]");
}

// The dialogs need somewhere to show: on Linux the controlling terminal.
bool HasTerminal() {
#if defined(_WIN32)
    return true;
#else
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
#endif
}

// A folder of its own for the snapshots of what a save would write; removed
// with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        std::error_code ec;
        for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path(ec) / ("newsmeter-" + std::to_string(random()) + std::to_string(random()));
            if (!ec && fs::create_directory(candidate, ec) && !ec) path_ = candidate;
        }
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    bool Ready() const { return !path_.empty(); }
    fs::path File(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

// A section of the host profile, with the plug-in's instance configure opens
// for it (not a meter of a run).
struct ProfileMeter {
    std::string name;  // in the plug-in's code page
    std::int32_t instance = 0;
};

// The keys and values of a section's lines ("key=value", values as written,
// quotes kept), in order.
std::vector<std::pair<std::string, std::string>> Entries(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return entries;
}

// The value of key among a section's lines, as written; a text no value can be
// when there is none.
std::string RawValue(const std::vector<std::string>& lines, std::string_view key) {
    for (const auto& [name, value] : Entries(lines))
        if (SameSectionName(name, key)) return value;
    return std::string(1, '\0');
}

// Section "DLF" as the form left it: the disk-copy flag when it changed (or the
// profile has none yet), the names of the sites in use that the meter added or
// dropped (the plug-in writes them and never reads them back). The profile's
// other keys there stay.
std::string SaveDiskCopyKeys(HostProfile& profile, const std::vector<std::string>& before,
                             const std::vector<std::string>& after) {
    const auto entriesBefore = Entries(before);
    const auto entriesAfter = Entries(after);
    const auto has = [](const std::vector<std::pair<std::string, std::string>>& entries, std::string_view key) {
        for (const auto& entry : entries)
            if (SameSectionName(entry.first, key)) return true;
        return false;
    };
    std::vector<std::string> lines = profile.Index().ReadSection("DLF");
    bool changed = false;
    for (auto line = lines.begin(); line != lines.end();) {
        const std::string key = line->substr(0, line->find('='));
        const bool dropped = !SameSectionName(key, "IsDLF") && has(entriesBefore, key) && !has(entriesAfter, key);
        changed = changed || dropped;
        line = dropped ? lines.erase(line) : line + 1;
    }
    for (const auto& [key, value] : entriesAfter) {
        if (SameSectionName(key, "IsDLF") || has(entriesBefore, key) || has(Entries(lines), key)) continue;
        lines.push_back(key + "=" + value);
        changed = true;
    }
    if (changed && !profile.SetSection("DLF", lines)) return "section DLF cannot be written";
    const std::string flag = RawValue(after, "IsDLF");
    const bool flagKnown = RawValue(profile.Index().ReadSection("DLF"), "IsDLF") != RawValue({}, "IsDLF");
    if ((flag != RawValue(before, "IsDLF") || !flagKnown) && !profile.Set("DLF", "IsDLF", flag))
        return "IsDLF cannot be written";
    return {};
}

// Everything a command works on, opened before the dialog is shown.
class Setup {
public:
    int Prepare(const Request& request, const char* argv0) {
        std::error_code ec;
        const fs::path folder = fs::canonical(request.folder, ec);
        if (const std::string why = WhyNoHostFolder(request.folder); !why.empty()) return Fail(kExitTrouble, why);
        if (ec)
            return Fail(kExitTrouble, "the host folder " + request.folder + " cannot be used (" + ec.message() + ")");
        folder_ = folder.string();
        if (folder_.back() != kPathSeparator) folder_ += kPathSeparator;
        const ProfileText siteList = ReadProfileText(SiteListIn(folder).string(), "the site list", Page());
        if (siteList.state != FileState::Read) Note("warning: " + siteList.problem + "; the list of sites is empty");

        // The profile may not exist yet: the first save creates it.
        profile_.emplace(fs::absolute(request.profile.empty() ? (folder / kDefaultProfile).string() : request.profile, ec)
                             .lexically_normal()
                             .string(),
                         Page());
        if (const std::string problem = profile_->Read(); !problem.empty()) return Fail(kExitTrouble, problem);
        for (const std::string& name : profile_->Meters()) meters_.push_back({name, 0});
        listed_ = !profile_->Value("newsmeter", "meters").empty();

        std::string why;
        library_ = LocatePlugin(request.library, argv0, why);
        if (library_.empty()) return Fail(kExitTrouble, why);
        return -1;
    }

    // The meter that configure sets up, added when it is new; -1 to go on.
    int ChooseMeter(const std::string& wanted, std::size_t& chosen) {
        if (wanted.empty()) {
            if (meters_.size() == 1) {
                chosen = 0;
                return -1;
            }
            if (meters_.empty())
                return Fail(kExitUsage, "the host profile " + Profile() + " has no meters yet: name the new one with --meter NAME");
            std::string names;
            for (const ProfileMeter& m : meters_) names += (names.empty() ? "" : ", ") + m.name;
            return Fail(kExitUsage, "which meter? use --meter NAME, one of: " + codec_.PluginToOutput(names));
        }
        const std::string name = codec_.ArgumentToPlugin(wanted);
        for (std::size_t i = 0; i < meters_.size(); ++i) {
            if (SameSectionName(meters_[i].name, name)) {
                chosen = i;
                return -1;
            }
        }
        if (const std::string why = WhyNotAMeterName(name); !why.empty())
            return Fail(kExitRefused, why + "; nothing saved");
        meters_.push_back({name, 0});
        chosen = meters_.size() - 1;
        newMeter_ = true;
        return -1;
    }

    // Loads the plug-in and opens every meter, so that a save knows all the sites
    // in use, as in a host that shows them all.
    int Open() {
        std::string error;
        if (!plugin_.Load(library_, error)) return Fail(kExitTrouble, error);
        if (!plugin_.source_configure || !plugin_.configure || !plugin_.src_save_settings)
            return Fail(kExitTrouble, library_ + " has no settings exports (source_configure, configure, src_save_settings)");
        window_ = std::make_unique<HostWindow>(folder_);
        if (!window_->Create(error)) return Fail(kExitTrouble, error);
        for (ProfileMeter& meter : meters_) {
            meter.instance = plugin_.dllstartup(window_->Handle(), 0);
            plugin_.src_load_settings(meter.instance, Profile().c_str(), meter.name.c_str());
        }
        if (!scratch_.Ready()) return Fail(kExitTrouble, "cannot make a temporary folder");
        return -1;
    }

    // What saving the meter would write now (the instance's keys and section
    // "DLF"), in the plug-in's code page; the meter's section is "meter".
    std::string Snapshot(const ProfileMeter& meter) {
        const fs::path file = scratch_.File("snapshot.ini");
        std::error_code ec;
        fs::remove(file, ec);
        plugin_.src_save_settings(meter.instance, file.string().c_str(), "meter");
        return ReadProfileText(file.string(), "the snapshot", Page()).text;
    }

    // Writes into the host profile what the form changed between the two
    // snapshots, and nothing else: the profile is read again under the lock, so
    // that what others changed meanwhile (another meter, another key) stays, and
    // no other value is cut to what the plug-in holds of it. A new meter gets
    // all its keys. "" when saved, else why not.
    std::string Save(const ProfileMeter& meter, const std::string& before, const std::string& after) {
        const ProfileIndex was(before), is(after);
        const ChangeOutcome outcome = profile_->Change([&](HostProfile& profile) {
            const bool whole = !profile.Index().HasSection(meter.name);
            for (const auto& [key, value] : Entries(is.ReadSection("meter")))
                if (whole || RawValue(was.ReadSection("meter"), key) != value)
                    if (!profile.Set(meter.name, key, value)) return "the meter [" + meter.name + "] cannot stand in a profile";
            return SaveDiskCopyKeys(profile, was.ReadSection("DLF"), is.ReadSection("DLF"));
        });
        if (outcome.result == ChangeResult::Done || outcome.result == ChangeResult::Unchanged) return {};
        return codec_.PluginToOutput(outcome.message);
    }

    const std::string& Profile() const { return profile_->Path(); }
    // The host profile as it is now, in the plug-in's code page.
    std::string ProfileNow() const { return ReadProfileText(Profile(), "the host profile", Page()).text; }
    // A text of the plug-in (a meter's name) as the terminal shows it.
    std::string Shown(const std::string& text) const { return codec_.PluginToOutput(text); }
    void Finish() {
        for (const ProfileMeter& meter : meters_) plugin_.dllshutdown(meter.instance);
        plugin_.KeepUntilExit();
    }

    PluginLibrary& plugin() { return plugin_; }
    const HostWindow& window() const { return *window_; }
    std::vector<ProfileMeter>& meters() { return meters_; }
    bool newMeter() const { return newMeter_; }
    bool listed() const { return listed_; }

private:
    const vardel::text::CodePage& Page() const { return codec_.PluginCodePage(); }

    TextCodec codec_ = TextCodec::OfLocale();
    std::string folder_;
    std::optional<HostProfile> profile_;
    std::string library_;
    std::vector<ProfileMeter> meters_;
    bool newMeter_ = false;
    bool listed_ = false;  // the profile names its meters in [newsmeter] meters=
    PluginLibrary plugin_;
    std::unique_ptr<HostWindow> window_;  // answers the folder query with the host folder
    ScratchFolder scratch_;
};

// How the form closed: as the plug-in says (1 "Okay" or "OK", 0 without, -1
// not shown), or, where it does not (Windows), by whether the settings changed.
int Outcome(const Setup& setup, bool changed) {
    const std::optional<int> told = setup.window().LastDialogOutcome();
    return told ? *told : changed ? 1 : 0;
}

int NotShown() { return Fail(kExitTrouble, "no form was shown (see above); nothing saved"); }

std::string SnapshotValue(const std::string& snapshot, const char* section, const char* key) {
    return ProfileIndex(snapshot).ReadString(section, key, "", kWholeValue);
}

// What "Okay" did that the user may not have meant: the interval the form always
// opens at 5, an interval of 0, a site the form put in place of an unknown one.
void NoteSurprises(const std::string& before, const std::string& after) {
    const std::string oldMinutes = SnapshotValue(before, "meter", "Refreshrate");
    const std::string newMinutes = SnapshotValue(after, "meter", "Refreshrate");
    if (newMinutes == "0")
        Note("warning: interval 0 minutes: the meter fetches its feed at every call; set a number of minutes "
             "above 0 in the form's Updateintervall");
    if (!oldMinutes.empty() && oldMinutes != newMinutes && newMinutes == "5")
        Note("interval " + oldMinutes + " \xE2\x86\x92 " + newMinutes + " minutes: the form always opens at 5");
}

// The save writes the plug-in's keys only: newsmeter's own keys of the meter
// (filters, maximum age, merged sites, unread only), which the form does not
// show, stay.
void NoteSelectionKeys(const std::string& profileText, const std::string& meter) {
    const SelectionSettings settings = ReadSelectionSettings(ProfileIndex(profileText), meter);
    std::string keys;
    for (const auto* list : {&settings.include, &settings.exclude, &settings.merge})
        for (const KeyValue& key : *list) keys += (keys.empty() ? "" : ", ") + key.key;
    for (const auto* key : {&settings.maxAge, &settings.unread})
        if (*key) keys += (keys.empty() ? "" : ", ") + (*key)->key;
    if (!keys.empty()) Note("kept newsmeter's own keys of the meter, which the form does not show: " + keys);
}

int Configure(Setup& setup, const Request& request) {
    std::size_t chosen = 0;
    if (const int status = setup.ChooseMeter(request.meter, chosen); status >= 0) return status;
    if (!HasTerminal()) return Fail(kExitTrouble, "configure shows a form on the terminal, and there is none");
    if (const int status = setup.Open(); status >= 0) return status;

    const ProfileMeter meter = setup.meters()[chosen];
    const std::string before = setup.Snapshot(meter);
    setup.plugin().source_configure(meter.instance, setup.plugin().init());
    const std::string after = setup.Snapshot(meter);
    int status = 0;
    const int outcome = Outcome(setup, after != before);
    if (outcome < 0) {
        status = NotShown();
    } else if (outcome == 0) {
        // The form's opening may have filled in a value (an empty end line shows
        // as 1): that is no change of the user's, and nothing is saved.
        Note("closed without \"Okay\": nothing saved; " + setup.Profile() + " stays as it was");
        status = kExitRefused;
    } else if (after == before) {
        Note("\"Okay\" changed nothing; " + setup.Profile() + " stays as it was");
    } else if (const std::string problem = setup.Save(meter, before, after); !problem.empty()) {
        status = Fail(kExitTrouble, problem + "; the meter was not saved");
    } else {
        Note("saved meter [" + setup.Shown(meter.name) + "] in " + setup.Profile());
        NoteSelectionKeys(setup.ProfileNow(), meter.name);
        if (!setup.newMeter()) NoteSurprises(before, after);
        if (setup.newMeter() && setup.listed())
            Note("the profile lists its meters in [newsmeter] meters=; add " + setup.Shown(meter.name) + " there to show it");
    }
    setup.Finish();
    return status;
}

int Options(Setup& setup) {
    if (setup.meters().empty())
        return Fail(kExitTrouble, "the host profile " + setup.Profile() +
                                      " has no meters to save the setting with; set one up first with "
                                      "newsmeter configure --meter NAME");
    if (!HasTerminal()) return Fail(kExitTrouble, "options shows a form on the terminal, and there is none");
    if (const int status = setup.Open(); status >= 0) return status;

    const ProfileMeter first = setup.meters().front();
    const std::string before = setup.Snapshot(first);
    setup.plugin().configure();
    const std::string after = setup.Snapshot(first);
    int status = 0;
    const int outcome = Outcome(setup, after != before);
    if (outcome < 0) {
        status = NotShown();
    } else if (outcome == 0) {
        Note("closed without \"OK\": nothing saved; " + setup.Profile() + " stays as it was");
        status = kExitRefused;
    } else if (after == before) {
        Note("\"OK\" changed nothing; " + setup.Profile() + " stays as it was");
    } else if (const std::string problem = setup.Save(first, before, after); !problem.empty()) {
        // The snapshots of one meter hold the flag: the save writes the flag only.
        status = Fail(kExitTrouble, problem + "; the options were not saved");
    } else {
        Note("saved the options (IsDLF=" + SnapshotValue(after, "DLF", "IsDLF") + ") in " + setup.Profile());
    }
    setup.Finish();
    return status;
}

}  // namespace

int RunConfigureCommand(int argc, char** argv) {
    Request request;
    if (const int status = Parse(argc, argv, request); status >= 0) return status;
    Setup setup;
    if (const int status = setup.Prepare(request, argv[0]); status >= 0) return status;
    return request.options ? Options(setup) : Configure(setup, request);
}

}  // namespace newsmeter
