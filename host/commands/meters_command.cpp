/*
 * Handles the meters subcommand: add, list, rename and remove meters in the host profile.
 * RunMetersCommand runs Parse, which uses TakeOption to put each option into a Request. Parse then
 * picks the action from kActions and refuses options that are not for that action's mode, and the
 * action's run function takes over. Add checks the names against the site list and may fetch the
 * feed once through the plug-in (LookAtFeed) to choose RSS or Atom. Rename and remove change the
 * section and [newsmeter] meters=, then MoveMeterState moves or drops the state kept under the
 * meter's name. Each profile edit happens inside a HostProfile::Change callback, which returns an
 * empty string to let the change stand and a message otherwise.
 */
#include "host/commands/meters_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/commands/command_line.h"
#include "host/commands/options.h"
#include "host/commands/subcommands.h"
#include "host/files/host_folder.h"
#include "host/files/host_profile.h"
#include "host/files/site_list_file.h"
#include "host/meters/feed_dates.h"
#include "host/meters/meter_keys.h"
#include "host/messages.h"
#include "host/meters/feed_probe.h"
#include "host/meters/meter_selection.h"
#include "host/meters/title_filter.h"
#include "host/plugin/plugin_host.h"
#include "host/plugin/plugin_path.h"
#include "host/plugin/session.h"
#include "host/plugin/text_codec.h"
#include "host/state/seen_items.h"
#include "host/state/shown_record.h"
#include "host/run/meter_rounds.h"
#include "host/state/fetch_record.h"
#include "host/state/fetch_status.h"

namespace fs = std::filesystem;

namespace newsmeter {
namespace {


// Between the usage lines and the options of meters add.
const char kUsageText[] =
    "\n"
    "Without FOLDER: $XDG_CONFIG_HOME/newsmeter, else ~/.config/newsmeter.\n"
    "\n"
    "  list      every meter of the host profile: its name, a tab, its site (and\n"
    "            the sites it merges, after commas; a name with a comma or a\n"
    "            \" in double quotes, as in CSV), a tab, its kind (News,\n"
    "            Freestyle or the SiteType)\n"
    "  rename    a meter's new name, in its place and in [newsmeter] meters=,\n"
    "            keeping its keys, the items --notify has seen of it and what\n"
    "            the bars showed of it (for open, next and previous)\n"
    "  remove    a meter: its section's keys (its comments stay), its name in\n"
    "            [newsmeter] meters=, the items --notify has seen of it and what\n"
    "            the bars showed of it\n"
    "  add       a new meter, as follows\n"
    "\n"
    "meters add adds the meter METER, showing the site SITE of the site list, to\n"
    "the host profile (default FOLDER/newsmeter.ini, made when missing; a new\n"
    "profile gets IsDLF=1, feeds kept on disk). newsmeter fetches the feed once\n"
    "through the plug-in to see what it is: an RSS or RDF feed makes a News meter,\n"
    "an Atom feed a Freestyle meter on its entry elements (title and the link to\n"
    "the story: rel=\"alternate\" or no rel).\n"
    "\n";

// After the options of meters add.
const char kUsageTail[] =
    "\n"
    "Filters, the maximum age, merged sites and --unread apply before --lines:\n"
    "--lines 1-2 --exclude '^sport' shows the first two items that are not sport.\n"
    "Change the meter later with newsmeter configure --meter METER FOLDER.\n"
    "\n"
    "METER has no control character, \"[\", \"]\", \"=\" or \",\", and is not DLF or\n"
    "newsmeter. The profile is read again and changed under the lock the plug-in\n"
    "takes (waited for at most 10 seconds), in its own encoding.\n"
    "\n"
    "A feed that cannot be had now (HTTP 404, no answer, not a feed) still gets\n"
    "its meter; why is said, and the next run shows it too.\n"
    "\n"
    "Exit status: 0 done; 1 a file, the folder or the plug-in missing or\n"
    "unusable, or the profile could not be written, nothing changed; 2 wrong\n"
    "arguments (options that contradict each other, a web address or a file as\n"
    "FOLDER, a folder as METER or SITE); 3 added, but the feed could not be had;\n"
    "4 refused (no such meter, a name taken or one a meter cannot have, the site\n"
    "is not in the list), nothing changed.\n";

// Unknown means neither --atom nor --rss was given, so the feed is looked at.
enum class Kind { Unknown, Rss, Atom };
enum class Layout { List, Ticker };

struct Request {
    std::string action;  // add, list, rename, remove
    std::string meter, site, folder, profile, library;
    std::string newName;  // rename
    // From --lines, kept by ParseLines to 1 ≤ first ≤ last ≤ 999.
    int first = 1, last = 1;
    Layout layout = Layout::List;
    // Minutes, kept by TakeOption to 1 through 32767.
    int interval = 10;
    Kind kind = Kind::Unknown;
    std::vector<std::string> include, exclude, merge;
    // Stored as given, once DurationSeconds has accepted it.
    std::string maxAge;
    bool unread = false;
};

// strtol must consume the whole text: "3" gives 3–3, "2-5" gives 2–5, while "5-2" (b < a), "0",
// "1000" and "2x" fail. An empty text parses as 0 and fails on a < 1.
bool ParseLines(const std::string& text, int& first, int& last) {
    char* end = nullptr;
    const long a = std::strtol(text.c_str(), &end, 10);
    long b = a;
    if (*end == '-') b = std::strtol(end + 1, &end, 10);
    if (*end || a < 1 || b < a || b > 999) return false;
    first = static_cast<int>(a);
    last = static_cast<int>(b);
    return true;
}

// The modes of the command: its actions, for the options each takes.
enum Mode : unsigned { kAdd = 1, kList = 2, kRename = 4, kRemove = 8, kAnyMode = ~0u };

// The options, in the order meters --help gives them.
const Option kMetersOptions[] = {
    {.name = "--lines",
     .argument = "N[-M]",
     .needs = "N or N-M (1 to 999)",
     .help = "the items shown, from N to M (default 1)",
     .modes = kAdd},
    {.name = "--ticker",
     .help = "more than one item in one line (title * title * ...)",
     .conflicts = {"--list"},
     .modes = kAdd},
    {.name = "--list",
     .help = "more than one item, one a line (the default for -M; not\n"
             "with --ticker)",
     .modes = kAdd},
    {.name = "--interval",
     .argument = "MIN",
     .needs = "minutes",
     .help = "minutes between fetches (default 10)",
     .modes = kAdd},
    {.name = "--include",
     .argument = "REGEX",
     .needs = "a regular expression",
     .help = "only items whose title matches REGEX (any letter case,\n"
             "Unicode-aware); repeatable: one of them must match",
     .modes = kAdd},
    {.name = "--exclude",
     .argument = "REGEX",
     .needs = "a regular expression",
     .help = "no item whose title matches REGEX; repeatable",
     .modes = kAdd},
    {.name = "--max-age",
     .argument = "TIME",
     .needs = "a duration: a number and s, m, h, d or w (90m, 24h, 7d)",
     .help = "no item older than TIME: 90m, 24h, 7d (s, m, h, d, w)",
     .modes = kAdd},
    {.name = "--merge",
     .argument = "SITE2",
     .needs = "a site",
     .help = "the items of SITE2 too, newest first, each with its\n"
             "site's name; repeatable",
     .modes = kAdd},
    {.name = "--unread",
     .help = "only the items not read (newsmeter read, open), in\n"
             "turn with --rotate, and their count; \"no unread news\"\n"
             "when every one is read",
     .modes = kAdd},
    {.name = "--atom",
     .help = "say what the feed is instead of fetching it (one of them;\n"
             "then the plug-in is not needed)",
     .label = "--atom, --rss",
     .conflicts = {"--rss"},
     .modes = kAdd},
    {.name = "--rss", .modes = kAdd},
    {.name = "--profile",
     .argument = "FILE",
     .needs = "a file",
     .help = "the host profile",
     .modes = kAnyMode},
    {.name = "--library",
     .argument = "PATH",
     .needs = "a path",
     .help = "the plug-in",
     .modes = kAdd},
    kHelpRow,
};

// The suffix is added to option error messages.
const OptionTable kOptionTable{kMetersOptions, " for meters (see newsmeter meters --help)"};

int RunAddAction(const Request& r, const char* argv0);
int ChangeMeters(const Request& r, const char* argv0);

// The actions: how many arguments come before FOLDER, their order, the mode
// of their options and what runs them.
struct Action {
    // Holds the action's name, the number of names before FOLDER and its usage lines; the fourth
    // string, given for all but add, is a usage line that shows --profile.
    Subcommand subcommand;
    // Mode bits against which FirstOutOfMode checks every option given.
    Mode mode;
    int (*run)(const Request&, const char* argv0);
};

// PickSubcommand picks from these; list, rename and remove share ChangeMeters, which tells them
// apart by Request::action.
const Action kActions[] = {
    {{"add", 2, "newsmeter meters add METER SITE [options] [FOLDER]"}, kAdd, RunAddAction},
    {{"list", 0, "newsmeter meters list [FOLDER]", "newsmeter meters list [--profile FILE] [FOLDER]"}, kList,
     ChangeMeters},
    {{"rename", 2, "newsmeter meters rename OLD NEW [FOLDER]", "newsmeter meters rename OLD NEW [--profile FILE] [FOLDER]"},
     kRename, ChangeMeters},
    {{"remove", 1, "newsmeter meters remove METER [FOLDER]", "newsmeter meters remove METER [--profile FILE] [FOLDER]"},
     kRemove, ChangeMeters},
};

std::string Usage() {
    // Options help is laid out with its descriptions at column 20.
    return SubcommandsUsage(std::span<const Action>(kActions)) + kUsageText + OptionsHelp(kOptionTable, 20) +
           kUsageTail;
}

// An option's value into the request; -1 to go on, else the exit status.
int TakeOption(const GivenOption& given, Request& r) {
    const std::string name = given.option->name;
    const std::string& v = given.value;
    if (name == "--help") {
        std::fputs(Usage().c_str(), stdout);
        // Zero is non-negative, so Parse stops after the usage has been printed.
        return 0;
    }
    if (name == "--lines" && !ParseLines(v, r.first, r.last)) return Fail(kExitUsage, "--lines needs N or N-M (1 to 999)");
    if (name == "--interval") {
        char* end = nullptr;
        const long minutes = std::strtol(v.c_str(), &end, 10);
        // The empty check is needed because strtol on "" leaves end at the terminating nul; "15x"
        // and "0" are refused too.
        if (*end || v.empty() || minutes < 1 || minutes > 32767)
            return Fail(kExitUsage, "--interval needs minutes from 1 to 32767, not \"" + v + "\"");
        r.interval = static_cast<int>(minutes);
    }
    if (name == "--include" || name == "--exclude") {
        if (v.find_first_of("\r\n") != std::string::npos)
            return Fail(kExitUsage, name + " takes an expression of one line");
        std::string why;
        // The expression is checked here so that a bad one is refused with exit 2 before anything
        // is read or written.
        if (!CheckExpression(v, why)) return Fail(kExitUsage, name + " \"" + v + "\" is no regular expression: " + why);
        (name == "--include" ? r.include : r.exclude).push_back(v);
    }
    if (name == "--max-age") {
        if (!DurationSeconds(v))
            return Fail(kExitUsage, "--max-age needs a duration: a number and s, m, h, d or w (90m, 24h, 7d)");
        r.maxAge = v;
    }
    if (name == "--merge") r.merge.push_back(v);
    if (name == "--unread") r.unread = true;
    // Both --ticker and --list may set the layout here; RefuseConflicts in Parse then refuses them
    // given together.
    if (name == "--ticker") r.layout = Layout::Ticker;
    if (name == "--list") r.layout = Layout::List;
    if (name == "--atom") r.kind = Kind::Atom;
    if (name == "--rss") r.kind = Kind::Rss;
    if (name == "--profile") r.profile = v;
    if (name == "--library") r.library = v;
    return -1;
}

// Options are taken first, so --help works without an action; then the action is picked from the
// operands, its options are checked against its mode, conflicts are refused, and the folder and
// the names are taken from what is left.
int Parse(int argc, char** argv, Request& r, const Action*& action) {
    ParsedArguments parsed;
    if (const int status =
            ParseOptions(kOptionTable, argc, argv, parsed, [&](const GivenOption& given) { return TakeOption(given, r); });
        status >= 0)
        return status;
    std::vector<std::string>& positional = parsed.operands;
    if (const int status = PickSubcommand(std::span<const Action>(kActions), "meters", Usage(), positional, action);
        status >= 0)
        return status;
    const Subcommand& shape = action->subcommand;
    r.action = shape.name;
    // --profile carries kAnyMode and passes for every action; --lines with list, for one, is
    // refused here.
    if (const Option* option = FirstOutOfMode(parsed, action->mode))
        return Fail(kExitUsage, std::string(option->name) + " is an option of meters add, not of meters " + r.action);
    if (const int status = RefuseConflicts(kOptionTable, parsed); status >= 0) return status;
    // The folder is the operand after the action's shape.arguments names, if there is one.
    r.folder = FolderAfter(shape, positional);
    if (const int status = TakeHostFolder(r.folder, shape.order); status >= 0) return status;
    // Each name (METER, SITE, OLD or NEW) that looks like a folder is refused with the action's
    // usage order.
    for (std::size_t i = 0; i < shape.arguments; ++i)
        if (const int status = RefuseFolderInPlaceOf(positional[i], "a name", shape.order); status >= 0)
            return status;
    if (r.action == "add") {
        r.meter = positional[0];
        r.site = positional[1];
    } else if (r.action == "rename") {
        r.meter = positional[0];
        r.newName = positional[1];
    } else if (r.action == "remove") {
        r.meter = positional[0];
    }
    return -1;
}

// What the look at the feed found.
struct FeedLook {
    // Stays Rss when the plug-in cannot tell, so such a meter becomes a News meter.
    Kind kind = Kind::Rss;
    std::string failure;  // the site's last fetch failed: FailureDescription, in UTF-8
};

// Looks at the site's feed once through the plug-in, from inside the folder: what
// it is, and whether it could be had. The fetch's outcome goes into the fetch
// record as a run's does, so that the next run, fetches and check tell a
// failure. A site fetched a moment ago is not fetched again: what the record
// holds of it stands then. -1 to go on, else the exit status (the message is
// out; nothing was changed).
int LookAtFeed(const Request& r, const fs::path& folder, const Site& site, const std::string& isDlf,
               const TextCodec& codec, const char* argv0, FeedLook& look) {
    std::string error;
    const std::string library = LocatePlugin(r.library, argv0, error);
    if (library.empty())
        return Fail(kExitTrouble, error + "; it is needed to look at the feed, unless --rss or --atom says what "
                                          "the feed is; nothing changed");
    PluginLibrary plugin;
    if (!plugin.Load(library, error)) return Fail(kExitTrouble, error + "; nothing changed");
    std::error_code ec;
    // Record and window take the folder canonical and ending in a separator.
    std::string folderText = fs::canonical(folder, ec).string();
    if (folderText.empty() || folderText.back() != kPathSeparator) folderText += kPathSeparator;
    const fs::path before = fs::current_path(ec);
    // Relative feed addresses resolve against the host folder; the earlier working directory comes
    // back afterwards, whether or not the window was created.
    fs::current_path(folderText, ec);  // relative feed addresses
    HostWindow window(folderText);
    // When no window can be made, look keeps its defaults and the add goes on.
    if (window.Create(error)) {
        FetchRecord record = FetchRecord::OfUser(folderText);
        const auto toUtf8 = [&codec](std::string_view s) { return codec.PluginToUtf8(s); };
        // The window's fetches start from what the record holds for this one site's address, which
        // is how a fetch made a moment ago can stand instead of a new one.
        AdoptRecord(record, SiteAddresses({site.name + "=" + site.address}, toUtf8), window.Fetches());
        window.KeepFetchesIn(&record);
        ProbeSettings settings{site.name, isDlf, std::to_string(r.interval)};
        if (HasAtomEntriesOnly(plugin, window, settings)) look.kind = Kind::Atom;
        // The record is local to this block, so the window must stop writing into it before it
        // goes out of scope.
        window.KeepFetchesIn(nullptr);
        // Fetches are keyed by the site's UTF-8 name, so the plug-in spelling is converted first.
        if (const FetchOutcome* last = window.Fetches().Last(codec.PluginToUtf8(site.name)); last && last->Failed())
            look.failure = FailureDescription(*last);
    }
    fs::current_path(before, ec);
    plugin.KeepUntilExit();
    return -1;
}

// Why a name finds no meter, with the meters the profile has.
std::string UnknownMeter(const HostProfile& profile, const std::string& name, const TextCodec& codec) {
    // Only meters that have a section are named; meters=a,b with only [a] present gives "(meters:
    // a)".
    std::string known;
    for (const std::string& meter : profile.Meters())
        if (profile.Index().HasSection(meter)) known += (known.empty() ? "" : ", ") + codec.PluginToOutput(meter);
    return "the host profile " + profile.Path() + " has no meter [" + codec.PluginToOutput(name) + "] " +
           (known.empty() ? std::string("(it has none)") : "(meters: " + known + ")");
}

// The meter's kind as SiteType says it.
std::string MeterKind(const HostProfile& profile, const std::string& meter, const TextCodec& codec) {
    // A meter without SiteType counts as kNewsKind; any value besides the two known kinds is shown
    // as it stands.
    const std::string type = profile.Value(meter, "SiteType", std::to_string(kNewsKind));
    if (type == std::to_string(kNewsKind)) return "News";
    if (type == std::to_string(kFreestyleKind)) return "Freestyle";
    return "SiteType=" + codec.PluginToUtf8(type);
}

// A site's name as meters list joins it with commas: in double quotes (one in
// it doubled) when it holds a comma or a double quote, so that the list reads
// one way.
std::string ListedSite(const std::string& name) {
    // "a,b" becomes "\"a,b\"" and say "hi" becomes "\"say \"\"hi\"\"\"", so a reader can split the
    // list at unquoted commas.
    if (name.find_first_of(",\"") == std::string::npos) return name;
    std::string quoted = "\"";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// A missing profile is a note and exit 0, not an error.
int ListMeters(const HostProfile& profile, const Request& r, const TextCodec& codec) {
    if (!profile.Exists()) {
        Note("no meters yet: there is no host profile " + profile.Path() + " (newsmeter meters add METER SITE" +
             FolderInHint(r.folder) + ")");
        return kExitDone;
    }
    std::string out;
    // Meters() gives the order; each line is name, tab, site and merged sites, tab, kind.
    for (const std::string& meter : profile.Meters()) {
        if (!profile.Index().HasSection(meter)) continue;  // check names it
        std::string sites = ListedSite(profile.Value(meter, "SiteName"));
        for (const KeyValue& merged : ReadSelectionSettings(profile.Index(), meter).merge)
            sites += "," + ListedSite(merged.value);
        out += codec.PluginToUtf8(meter) + "\t" + codec.PluginToUtf8(sites) + "\t" + MeterKind(profile, meter, codec) +
               "\n";
    }
    // An empty listing is noted on the side and exits 0, the same as a missing profile.
    if (out.empty())
        Note("no meters yet in " + profile.Path() + ": newsmeter meters add METER SITE" + FolderInHint(r.folder));
    std::fputs(codec.Utf8ToOutput(out).c_str(), stdout);
    return kExitDone;
}

// [newsmeter] meters= with the meter renamed (to, or taken out when to is
// empty); "" when the profile lists no meters there.
std::string ListedMetersWith(const HostProfile& p, const std::string& from, const std::string& to) {
    // With meters=a,b,c, renaming b to x gives "a,x,c" and removing b gives "a,c"; the names come
    // from Meters(), matched with SameSectionName.
    const std::string listed = p.Value("newsmeter", "meters");
    if (listed.empty()) return {};
    std::string result;
    for (const std::string& meter : p.Meters()) {
        const std::string name = SameSectionName(meter, from) ? to : meter;
        if (!name.empty()) result += (result.empty() ? "" : ",") + name;
    }
    return result;
}

// Gives what newsmeter keeps of the meter (what --notify and --on-new have
// seen of it, what the bars showed of it and the steps of next and previous)
// to its new name, or removes it (to empty): a meter of the old name starts
// afresh. A record that cannot be changed is a warning: the profile changed.
void MoveMeterState(const std::string& folder, const std::string& profilePath, const std::string& from,
                    const std::string& to) {
    std::error_code ec;
    std::string hostFolder = fs::canonical(folder, ec).string();
    const std::string profile = fs::canonical(profilePath, ec).string();
    // When either path cannot be made canonical, nothing is moved and nothing is said.
    if (hostFolder.empty() || profile.empty()) return;
    if (hostFolder.back() != kPathSeparator) hostFolder += kPathSeparator;

    ShownRecord shown = ShownRecord::OfUser(hostFolder, profile);
    // The shown record moves first; a failure there only warns, and the seen items are still
    // handled.
    if (!shown.MoveMeter(from, to)) Note("warning: " + shown.Problem());

    SeenRecord old = SeenRecord::OfUser(hostFolder, profile, from);
    // A meter with no seen file has nothing more to move.
    if (!old.Usable() || !fs::exists(old.File(), ec)) return;
    if (!to.empty()) {
        // If the old file cannot be read, nothing is written under the new name, but the old file
        // is still removed.
        const std::optional<SeenItems> seen = old.Read();
        SeenRecord renamed = SeenRecord::OfUser(hostFolder, profile, to);
        if (seen && !renamed.Write(*seen)) {
            Note("warning: cannot keep what --notify has seen of the meter in " + renamed.File() +
                 "; a watching run takes what it shows then as seen");
            // The old file is kept when the new one cannot be written, so the seen items are not
            // lost.
            return;
        }
    }
    // For rename and remove alike the old file goes; a remove error with no error code means the
    // file was already gone.
    if (!fs::remove(old.File(), ec) && ec) Note("warning: cannot remove " + old.File() + " (" + ec.message() + ")");
}

int RenameOrRemoveMeter(HostProfile& profile, const Request& r, const TextCodec& codec) {
    const std::string from = codec.ArgumentToPlugin(r.meter);
    const std::string to = codec.ArgumentToPlugin(r.newName);
    // For remove, newName is empty, so to is empty too.
    const bool rename = r.action == "rename";
    // The new name is checked before the profile is locked, so a bad name changes nothing.
    if (rename)
        if (const std::string why = WhyNotAMeterName(to); !why.empty())
            return Fail(kExitRefused, why + "; nothing changed");
    std::string was;  // the meter's name as its section spells it
    const ChangeOutcome outcome = profile.Change([&](HostProfile& p) {
        if (!p.Index().HasSection(from)) return UnknownMeter(p, from, codec);
        for (const std::string& section : p.Index().SectionNames())
            if (SameSectionName(section, from)) was = section;
        // A name taken by another meter is refused; one that SameSectionName treats as the same
        // section is allowed.
        if (rename && p.Index().HasSection(to) && !SameSectionName(from, to))
            return "the host profile " + p.Path() + " has a meter [" + codec.PluginToOutput(to) + "] already";
        // The new list and whether one exists are worked out before the section changes, from the
        // profile as it was read under the lock.
        const std::string listed = ListedMetersWith(p, from, rename ? to : std::string());
        const bool hadList = !p.Value("newsmeter", "meters").empty();
        if (rename) {
            if (!p.RenameSection(from, to)) return std::string("the new name cannot stand in a profile");
        } else {
            p.RemoveSection(from);
        }
        // Only a list that is there is kept up: without one, every section is
        // a meter (an emptied list reads so too).
        if (hadList && !p.Set("newsmeter", "meters", listed))
            return std::string("the list of meters cannot stand in a profile");
        return std::string();
    });
    if (outcome.result == ChangeResult::Refused) return Fail(kExitRefused, outcome.message + "; nothing changed");
    if (outcome.result == ChangeResult::Failed) return Fail(kExitTrouble, outcome.message + "; nothing changed");
    // Kept state is moved under the section's old spelling; an empty to removes it.
    if (!SameSectionName(from, to)) MoveMeterState(r.folder, profile.Path(), was, rename ? to : std::string());
    if (rename)
        Note("renamed meter [" + codec.PluginToOutput(was) + "] to [" + r.newName + "] in " + profile.Path() +
             "; bars that name it with --meter need the new name");
    else
        Note("removed meter [" + codec.PluginToOutput(was) + "] from " + profile.Path());
    return kExitDone;
}

// meters list, rename and remove.
int ChangeMeters(const Request& r, const char*) {
    const TextCodec codec = TextCodec::OfLocale();
    // The profile is FOLDER/kDefaultProfile unless --profile names another file.
    HostProfile profile(r.profile.empty() ? (fs::path(r.folder) / kDefaultProfile).string() : r.profile,
                        codec.PluginCodePage());
    if (const std::string problem = profile.Read(); !problem.empty()) return Fail(kExitTrouble, problem);
    // list runs before the existence check, since it reports a missing profile as a note, while
    // rename and remove refuse it with exit 4.
    if (r.action == "list") return ListMeters(profile, r, codec);
    if (!profile.Exists())
        return Fail(kExitRefused, "there is no host profile " + profile.Path() + ", so no meter [" + r.meter +
                                      "]; nothing changed");
    return RenameOrRemoveMeter(profile, r, codec);
}

// meters add.
int RunAddAction(const Request& r, const char* argv0) {
    const TextCodec codec = TextCodec::OfLocale();
    const vardel::text::CodePage& page = codec.PluginCodePage();
    const fs::path folder(r.folder);

    // The name is converted to the plug-in's code page and checked before any file is read.
    const std::string meter = codec.ArgumentToPlugin(r.meter);
    if (const std::string why = WhyNotAMeterName(meter); !why.empty())
        return Fail(kExitRefused, why + "; nothing changed");

    SiteListFile siteList(folder, page);
    if (const std::string problem = siteList.Read(); !problem.empty()) return Fail(kExitTrouble, problem);
    const SiteList& list = siteList.List();
    // Find returns the site's index, or a negative number when there is none.
    const int found = list.Find(codec.ArgumentToPlugin(r.site));
    if (found < 0) {
        std::string known;
        for (const Site& s : list.Sites()) known += (known.empty() ? "" : ", ") + codec.PluginToOutput(s.name);
        return Fail(kExitRefused, "there is no site \"" + r.site + "\" in the site list " +
                                      (known.empty() ? "(it is empty: newsmeter sites add NAME ADDRESS" +
                                                           FolderInHint(r.folder) + ")"
                                                     : "(sites: " + known + ")") + "; nothing changed");
    }
    // The meter stores the site's name as the list spells it, not as typed.
    const std::string site = list.Sites()[static_cast<std::size_t>(found)].name;
    std::vector<std::string> merged;
    for (const std::string& other : r.merge) {
        const int index = list.Find(codec.ArgumentToPlugin(other));
        if (index < 0)
            return Fail(kExitRefused, "there is no site \"" + other + "\" to merge in the site list " +
                                          "(newsmeter sites list" + FolderInHint(r.folder) + "); nothing changed");
        // Each merged site must be in the list and is stored in the list's spelling; the first
        // missing one refuses the whole add.
        merged.push_back(list.Sites()[static_cast<std::size_t>(index)].name);
    }

    HostProfile profile(r.profile.empty() ? (folder / kDefaultProfile).string() : r.profile, page);
    if (const std::string problem = profile.Read(); !problem.empty()) return Fail(kExitTrouble, problem);
    // Checked early so a taken name is refused before a slow fetch; Change checks it again.
    if (profile.Index().HasSection(meter))
        return Fail(kExitRefused, "the host profile " + profile.Path() + " has a meter [" + r.meter +
                                      "] already (change it: newsmeter configure --meter " + r.meter +
                                      FolderInHint(r.folder) +
                                      "); nothing changed");
    // An existing [DLF] keeps its IsDLF (missing key reads "0"); without the section "1" is used,
    // as the new profile will get.
    const std::string isDlf = profile.Value("DLF", "IsDLF", profile.Index().HasSection("DLF") ? "0" : "1");

    // The look at the feed takes time: the profile is changed afterwards, as it is then.
    FeedLook look;
    // --atom or --rss skips LookAtFeed, so no plug-in is needed.
    if (r.kind != Kind::Unknown)
        look.kind = r.kind;
    else if (const int status = LookAtFeed(r, folder, list.Sites()[static_cast<std::size_t>(found)], isDlf, codec,
                                           argv0, look);
             status >= 0)
        return status;
    const Kind kind = look.kind;

    // Runs on the profile as read again under the lock, after the feed was looked at.
    const ChangeOutcome outcome = profile.Change([&](HostProfile& p) {
        if (p.Index().HasSection(meter)) return "the meter [" + meter + "] was added meanwhile";
        const bool newFlag = !p.Index().HasSection("DLF");
        const std::string listed = p.Value("newsmeter", "meters");
        const bool range = r.last > r.first;
        // One item (last == first) takes Style "0"; a range takes one value for ticker and another
        // for list.
        const std::string style = !range ? "0" : r.layout == Layout::Ticker ? "1011" : "1012";
        // The && chain stops at the first Set that fails.
        bool ok = p.Set(meter, "SiteType", kind == Kind::Atom ? "1004" : "1003") && p.Set(meter, "SiteName", site) &&
                  p.Set(meter, "StartZeile", std::to_string(r.first)) &&
                  p.Set(meter, "EndZeile", std::to_string(r.last)) && p.Set(meter, "Style", style) &&
                  p.Set(meter, "Refreshrate", std::to_string(r.interval));
        if (ok && kind == Kind::Atom) {
            // An entry's link is the href attribute of its link element that
            // leads to the story: one without rel, or rel="alternate" (an entry
            // may name its comments, itself or an enclosure first).
            const std::string link = "<link[not(@rel) or @rel='alternate'] MyAttribut:href>";
            // One item: title and story link; ticker: each title followed by " * "; list: title
            // and link, followed by %b.
            const std::string tmpl = !range                      ? "<title>%l" + link
                                     : r.layout == Layout::Ticker ? "\"<title> * \""
                                                                  : "<title>%l" + link + "%b";
            ok = p.Set(meter, "KeyNode", "entry") && p.Set(meter, "Template", tmpl);
        }
        std::vector<std::string> include, exclude;
        // Expressions are converted to the plug-in code page; merged names are already in it.
        for (const std::string& e : r.include) include.push_back(codec.ArgumentToPlugin(e));
        for (const std::string& e : r.exclude) exclude.push_back(codec.ArgumentToPlugin(e));
        for (const KeyValue& key : SelectionKeys(include, exclude, r.maxAge, merged, r.unread))
            ok = ok && p.Set(meter, key.key, key.value);
        // [DLF] IsDLF=1 is written only when the profile had no DLF section.
        if (ok && newFlag) ok = p.Set("DLF", "IsDLF", "1");
        // The meter is added to meters= only when that list exists; without it every section
        // counts as a meter.
        if (ok && !listed.empty()) ok = p.Set("newsmeter", "meters", listed + "," + meter);
        return ok ? std::string() : "the meter's name or its site's cannot stand in a profile";
    });
    if (outcome.result == ChangeResult::Refused)
        return Fail(kExitRefused, codec.PluginToOutput(outcome.message) + "; nothing changed");
    if (outcome.result == ChangeResult::Failed) return Fail(kExitTrouble, outcome.message + "; nothing changed");
    // A site that cannot be had now still gets its meter: it may be down for a
    // while only. The reason is said here, and the next run shows it too.
    // No kind is known of a feed that was not had: a News meter is the guess,
    // which a later run finds right for RSS and RDF, and check names when the
    // feed turns out to be Atom.
    if (!look.failure.empty())
        Note("warning: the feed could not be had: " + codec.Utf8ToOutput(look.failure));
    Note("added meter [" + r.meter + "] showing site \"" + codec.PluginToOutput(site) + "\" (" +
         (kind == Kind::Atom ? "an Atom feed: Freestyle on its entries" : "News") + ") to " + profile.Path() +
         "; show it: newsmeter --once" + FolderInHint(r.folder));
    // The meter stays added even when the feed could not be had; the exit status is then
    // kExitNoFeed (3).
    return look.failure.empty() ? kExitDone : kExitNoFeed;
}

}  // namespace

int RunMetersCommand(int argc, char** argv) {
    Request r;
    const Action* action = nullptr;
    if (const int status = Parse(argc, argv, r, action); status >= 0) return status;
    // The folder is checked after Parse, so --help and usage errors need no folder.
    if (const std::string why = WhyNoHostFolder(r.folder); !why.empty()) return Fail(kExitTrouble, why);
    return action->run(r, argv[0]);
}

}  // namespace newsmeter
