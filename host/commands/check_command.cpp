/*
 * Checks every meter of a host profile without fetching anything, printing each problem as one
 * line on standard output and exiting 3 when there are any. RunCheckCommand parses the options and
 * at most one folder, then reads the profile in the plug-in's code page. It gathers the setup
 * files the meters refer to and, through LastFetches, what the fetch record holds for the sites at
 * their current addresses. For each meter it collects CheckMeter's problems plus those of the last
 * fetches, and writes them converted from the plug-in's text to the output's encoding.
 */
#include "host/commands/check_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/commands/command_line.h"
#include "host/commands/options.h"
#include "host/files/host_folder.h"
#include "host/files/host_profile.h"
#include "host/messages.h"
#include "host/meters/meter_check.h"
#include "host/plugin/session.h"
#include "host/plugin/text_codec.h"
#include "host/state/fetch_record.h"

namespace fs = std::filesystem;

namespace newsmeter {
namespace {

const char kUsage[] =
    "usage: newsmeter check [--profile FILE] [FOLDER]\n"
    "\n"
    "Lists every problem of every meter of the host profile (default\n"
    "FOLDER/newsmeter.ini), one a line, \"[METER] KEY: PROBLEM\", without fetching\n"
    "anything: a site the site list lacks, a missing or empty SiteName, a key the\n"
    "plug-in does not read (a typing error), an unknown SiteType or Style, an\n"
    "IsDLF that fetches nothing, a site list that is missing or not in the\n"
    "locale's code set, and a site whose last fetch failed, as newsmeter keeps\n"
    "it for every run on the folder (newsmeter fetches FOLDER). (A News meter on\n"
    "an Atom feed shows when newsmeter runs it: the feed must be fetched for\n"
    "that.) FOLDER is the host folder (default $XDG_CONFIG_HOME/newsmeter, else\n"
    "~/.config/newsmeter).\n"
    "\n"
    "Exit status: 0 no problem; 1 folder or profile missing or unusable; 2 wrong\n"
    "arguments (a web address or a file as FOLDER); 3 problems found.\n";

// What the fetch record holds of the sites at their current addresses; nothing
// when it cannot be read (said as a warning).
SiteOutcomes LastFetches(const std::string& folderArg, const SetupFiles& files, const TextCodec& codec) {
    // The canonical path means two spellings of one folder give the same string for
    // FetchRecord::OfUser.
    std::error_code ec;
    std::string folder = fs::canonical(folderArg, ec).string();
    // Without the site list there are no current addresses to match, so no outcomes are kept.
    if (ec || !files.siteListRead) return {};
    if (folder.back() != kPathSeparator) folder += kPathSeparator;
    const FetchRecord record = FetchRecord::OfUser(folder);
    const SiteOutcomes kept = record.Read();
    // A record that cannot be read only warns: check still lists the problems it found.
    if (!record.Problem().empty()) Note("warning: " + record.Problem() + "; what the last fetches came to is not known");
    // Only outcomes of sites at the addresses [Sites] names now are kept, matched on UTF-8 text,
    // so a fetch at an address a site no longer has reports nothing.
    return OfCurrentAddresses(kept, SiteAddresses(ProfileIndex(files.siteList).ReadSection("Sites"),
                                                  [&codec](std::string_view s) { return codec.PluginToUtf8(s); }));
}

}  // namespace

int RunCheckCommand(int argc, char** argv) {
    static const Option kOptions[] = {
        {.name = "--profile", .argument = "FILE", .needs = "a file"},
        kHelpRow,
    };
    const OptionTable table{kOptions, " for check (see newsmeter check --help)"};
    std::string profileArg;
    ParsedArguments parsed;
    // --help is the only other option, so anything else given here is --profile's value; kExitDone
    // ends the run, -1 goes on.
    const auto take = [&](const GivenOption& given) {
        if (std::string_view(given.option->name) == "--help") {
            std::fputs(kUsage, stdout);
            return kExitDone;
        }
        profileArg = given.value;
        return -1;
    };
    if (const int status = ParseOptions(table, argc, argv, parsed, take); status >= 0) return status;
    if (parsed.operands.size() > 1) return Fail(kExitUsage, "only one host folder, please");
    std::string folderArg = parsed.operands.empty() ? "" : parsed.operands.front();
    if (const int status = TakeHostFolder(folderArg, "newsmeter check [--profile FILE] [FOLDER]"); status >= 0)
        return status;
    if (const std::string why = WhyNoHostFolder(folderArg); !why.empty()) return Fail(kExitTrouble, why);
    // A --profile path is used as given, not taken inside FOLDER.
    const std::string profile = profileArg.empty() ? (fs::path(folderArg) / "newsmeter.ini").string() : profileArg;
    const TextCodec codec = TextCodec::OfLocale();
    const ProfileText read = ReadProfileText(profile, "the host profile", codec.PluginCodePage());
    if (read.state == FileState::Missing)
        return Fail(1, read.problem + " (make a meter: newsmeter meters add METER SITE" + FolderInHint(folderArg) +
                           ")");
    if (read.state == FileState::Refused) return Fail(1, read.problem);
    const ProfileIndex index(read.text);
    const SetupFiles files = ReadSetupFiles(folderArg, index, codec);
    const std::vector<std::string> meters = MeterSections(index);
    // A profile with no meters exits 3 without printing any problem line.
    if (meters.empty()) return Fail(3, "the host profile " + profile + " has no meters");
    const SiteOutcomes lastFetches = LastFetches(folderArg, files, codec);
    const std::int64_t now = SecondsNow();
    std::size_t problems = 0;
    for (const std::string& meter : meters) {
        std::vector<MeterProblem> found;
        // A name in meters= without its own section is one problem under the key "meters", and
        // CheckMeter is skipped for it; its last-fetch problems are still added.
        if (!index.HasSection(meter))
            found.push_back({"meters", "[newsmeter] meters= names " + meter + ", and the profile has no section [" +
                                           meter + "]"});
        else
            found = CheckMeter(files, meter, codec);
        for (MeterProblem& problem : LastFetchProblems(index, meter, lastFetches, codec, now))
            found.push_back(std::move(problem));
        for (const MeterProblem& problem : found) {
            std::string line = "[";
            line += codec.PluginToUtf8(meter) + "] " + problem.key + ": " + problem.text + "\n";
            std::fputs(codec.Utf8ToOutput(line).c_str(), stdout);
        }
        problems += found.size();
    }
    // The counts go to standard error, so standard output holds only the problem lines.
    std::fprintf(stderr, "newsmeter: %zu meter(s), %zu problem(s)\n", meters.size(), problems);
    return problems == 0 ? 0 : 3;
}

}  // namespace newsmeter
