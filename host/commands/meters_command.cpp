#include "host/commands/meters_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/files/host_folder.h"
#include "host/files/host_profile.h"
#include "host/files/site_list_file.h"
#include "host/meters/feed_dates.h"
#include "host/messages.h"
#include "host/meters/feed_probe.h"
#include "host/meters/meter_selection.h"
#include "host/meters/title_filter.h"
#include "host/plugin/plugin_host.h"
#include "host/plugin/plugin_path.h"
#include "host/plugin/session.h"
#include "host/plugin/text_codec.h"
#include "host/run/meter_rounds.h"
#include "host/state/fetch_record.h"
#include "host/state/fetch_status.h"

namespace fs = std::filesystem;

namespace newsmeter {
namespace {


const char kUsage[] =
    "usage: newsmeter meters add METER SITE [options] FOLDER\n"
    "\n"
    "Adds the meter METER, showing the site SITE of the site list, to the host\n"
    "profile (default FOLDER/newsmeter.ini, made when missing; a new profile gets\n"
    "IsDLF=1, feeds kept on disk). newsmeter fetches the feed once through the\n"
    "plug-in to see what it is: an RSS or RDF feed makes a News meter, an Atom\n"
    "feed a Freestyle meter on its entry elements (title and link).\n"
    "\n"
    "  --lines N[-M]     the items shown, from N to M (default 1)\n"
    "  --ticker          more than one item in one line (title * title * ...)\n"
    "  --list            more than one item, one a line (the default for -M)\n"
    "  --interval MIN    minutes between fetches (default 10)\n"
    "  --include REGEX   only items whose title matches REGEX (any letter case,\n"
    "                    Unicode-aware); repeatable: one of them must match\n"
    "  --exclude REGEX   no item whose title matches REGEX; repeatable\n"
    "  --max-age TIME    no item older than TIME: 90m, 24h, 7d (s, m, h, d, w)\n"
    "  --merge SITE2     the items of SITE2 too, newest first, each with its\n"
    "                    site's name; repeatable\n"
    "  --atom, --rss     say what the feed is instead of fetching it (then the\n"
    "                    plug-in is not needed)\n"
    "  --profile FILE    the host profile\n"
    "  --library PATH    the plug-in\n"
    "\n"
    "Filters, the maximum age and merged sites apply before --lines: --lines 1-2\n"
    "--exclude '^sport' shows the first two items that are not sport.\n"
    "Change the meter later with newsmeter configure --meter METER FOLDER.\n"
    "\n"
    "METER has no control character, \"[\", \"]\", \"=\" or \",\", and is not DLF or\n"
    "newsmeter. The profile is read again and changed under the lock the plug-in\n"
    "takes (waited for at most 10 seconds), in its own encoding.\n"
    "\n"
    "A feed that cannot be had now (HTTP 404, no answer, not a feed) still gets\n"
    "its meter; why is said, and the next run shows it too.\n"
    "\n"
    "Exit status: 0 added; 1 a file, the folder or the plug-in missing or\n"
    "unusable, or the profile could not be written, nothing changed; 2 wrong\n"
    "arguments or a name a meter cannot have; 3 added, but the feed could not be\n"
    "had; 4 refused (the meter exists, the site is not in the list), nothing\n"
    "changed.\n";

enum class Kind { Unknown, Rss, Atom };
enum class Layout { List, Ticker };

struct Request {
    std::string meter, site, folder, profile, library;
    int first = 1, last = 1;
    Layout layout = Layout::List;
    int interval = 10;
    Kind kind = Kind::Unknown;
    std::vector<std::string> include, exclude, merge;
    std::string maxAge;
};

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

int Parse(int argc, char** argv, Request& r) {
    std::vector<std::string> positional;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--lines") {
            if (!value(v) || !ParseLines(v, r.first, r.last)) return Fail(kExitUsage, "--lines needs N or N-M (1 to 999)");
        } else if (arg == "--interval") {
            if (!value(v)) return Fail(kExitUsage, "--interval needs minutes");
            char* end = nullptr;
            const long minutes = std::strtol(v.c_str(), &end, 10);
            if (*end || v.empty() || minutes < 1 || minutes > 32767)
                return Fail(kExitUsage, "--interval needs minutes from 1 to 32767, not \"" + v + "\"");
            r.interval = static_cast<int>(minutes);
        } else if (arg == "--include" || arg == "--exclude") {
            if (!value(v)) return Fail(kExitUsage, arg + " needs a regular expression");
            if (v.find_first_of("\r\n") != std::string::npos)
                return Fail(kExitUsage, arg + " takes an expression of one line");
            std::string why;
            if (!CheckExpression(v, why)) return Fail(kExitUsage, arg + " \"" + v + "\" is no regular expression: " + why);
            (arg == "--include" ? r.include : r.exclude).push_back(v);
        } else if (arg == "--max-age") {
            if (!value(v) || !DurationSeconds(v))
                return Fail(kExitUsage, "--max-age needs a duration: a number and s, m, h, d or w (90m, 24h, 7d)");
            r.maxAge = v;
        } else if (arg == "--merge") {
            if (!value(v)) return Fail(kExitUsage, "--merge needs a site");
            r.merge.push_back(v);
        } else if (arg == "--ticker") {
            r.layout = Layout::Ticker;
        } else if (arg == "--list") {
            r.layout = Layout::List;
        } else if (arg == "--atom") {
            r.kind = Kind::Atom;
        } else if (arg == "--rss") {
            r.kind = Kind::Rss;
        } else if (arg == "--profile") {
            if (!value(r.profile)) return Fail(kExitUsage, "--profile needs a file");
        } else if (arg == "--library") {
            if (!value(r.library)) return Fail(kExitUsage, "--library needs a path");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Fail(kExitUsage, "unknown option " + arg + " for meters (see newsmeter meters --help)");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 4 || positional[0] != "add") {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    r.meter = positional[1];
    r.site = positional[2];
    r.folder = positional[3];
    return -1;
}

// What the look at the feed found.
struct FeedLook {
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
    std::string folderText = fs::canonical(folder, ec).string();
    if (folderText.empty() || folderText.back() != kPathSeparator) folderText += kPathSeparator;
    const fs::path before = fs::current_path(ec);
    fs::current_path(folderText, ec);  // relative feed addresses
    HostWindow window(folderText);
    if (window.Create(error)) {
        FetchRecord record = FetchRecord::OfUser(folderText);
        const auto toUtf8 = [&codec](std::string_view s) { return codec.PluginToUtf8(s); };
        AdoptRecord(record, SiteAddresses({site.name + "=" + site.address}, toUtf8), window.Fetches());
        window.KeepFetchesIn(&record);
        ProbeSettings settings{site.name, isDlf, std::to_string(r.interval)};
        if (HasAtomEntriesOnly(plugin, window, settings)) look.kind = Kind::Atom;
        window.KeepFetchesIn(nullptr);
        if (const FetchOutcome* last = window.Fetches().Last(codec.PluginToUtf8(site.name)); last && last->Failed())
            look.failure = FailureDescription(*last);
    }
    fs::current_path(before, ec);
    plugin.KeepUntilExit();
    return -1;
}

}  // namespace

int RunMetersCommand(int argc, char** argv) {
    Request r;
    if (const int status = Parse(argc, argv, r); status >= 0) return status;
    const TextCodec codec = TextCodec::OfLocale();
    const vardel::text::CodePage& page = codec.PluginCodePage();
    std::error_code ec;
    const fs::path folder(r.folder);
    if (!fs::is_directory(folder, ec)) return Fail(kExitTrouble, "the host folder " + r.folder + " does not exist or is no folder");

    const std::string meter = codec.ArgumentToPlugin(r.meter);
    if (const std::string why = WhyNotAMeterName(meter); !why.empty()) return Fail(kExitUsage, why);

    SiteListFile siteList(folder, page);
    if (const std::string problem = siteList.Read(); !problem.empty()) return Fail(kExitTrouble, problem);
    const SiteList& list = siteList.List();
    const int found = list.Find(codec.ArgumentToPlugin(r.site));
    if (found < 0) {
        std::string known;
        for (const Site& s : list.Sites()) known += (known.empty() ? "" : ", ") + codec.PluginToOutput(s.name);
        return Fail(kExitRefused, "there is no site \"" + r.site + "\" in the site list " +
                                      (known.empty() ? std::string("(it is empty: newsmeter sites add NAME ADDRESS ") + r.folder + ")"
                                                     : "(sites: " + known + ")") + "; nothing changed");
    }
    const std::string site = list.Sites()[static_cast<std::size_t>(found)].name;
    std::vector<std::string> merged;
    for (const std::string& other : r.merge) {
        const int index = list.Find(codec.ArgumentToPlugin(other));
        if (index < 0)
            return Fail(kExitRefused, "there is no site \"" + other + "\" to merge in the site list " +
                                          "(newsmeter sites list " + r.folder + "); nothing changed");
        merged.push_back(list.Sites()[static_cast<std::size_t>(index)].name);
    }

    HostProfile profile(r.profile.empty() ? (folder / kDefaultProfile).string() : r.profile, page);
    if (const std::string problem = profile.Read(); !problem.empty()) return Fail(kExitTrouble, problem);
    if (profile.Index().HasSection(meter))
        return Fail(kExitRefused, "the host profile " + profile.Path() + " has a meter [" + r.meter +
                                      "] already (change it: newsmeter configure --meter " + r.meter + " " + r.folder +
                                      "); nothing changed");
    const std::string isDlf = profile.Value("DLF", "IsDLF", profile.Index().HasSection("DLF") ? "0" : "1");

    // The look at the feed takes time: the profile is changed afterwards, as it is then.
    FeedLook look;
    if (r.kind != Kind::Unknown)
        look.kind = r.kind;
    else if (const int status = LookAtFeed(r, folder, list.Sites()[static_cast<std::size_t>(found)], isDlf, codec,
                                           argv[0], look);
             status >= 0)
        return status;
    const Kind kind = look.kind;

    const ChangeOutcome outcome = profile.Change([&](HostProfile& p) {
        if (p.Index().HasSection(meter)) return "the meter [" + meter + "] was added meanwhile";
        const bool newFlag = !p.Index().HasSection("DLF");
        const std::string listed = p.Value("newsmeter", "meters");
        const bool range = r.last > r.first;
        const std::string style = !range ? "0" : r.layout == Layout::Ticker ? "1011" : "1012";
        bool ok = p.Set(meter, "SiteType", kind == Kind::Atom ? "1004" : "1003") && p.Set(meter, "SiteName", site) &&
                  p.Set(meter, "StartZeile", std::to_string(r.first)) &&
                  p.Set(meter, "EndZeile", std::to_string(r.last)) && p.Set(meter, "Style", style) &&
                  p.Set(meter, "Refreshrate", std::to_string(r.interval));
        if (ok && kind == Kind::Atom) {
            // An entry's link is the href attribute of its link element.
            const std::string tmpl = !range ? "<title>%l<link MyAttribut:href>"
                                     : r.layout == Layout::Ticker ? "\"<title> * \""
                                                                  : "<title>%l<link MyAttribut:href>%b";
            ok = p.Set(meter, "KeyNode", "entry") && p.Set(meter, "Template", tmpl);
        }
        std::vector<std::string> include, exclude;
        for (const std::string& e : r.include) include.push_back(codec.ArgumentToPlugin(e));
        for (const std::string& e : r.exclude) exclude.push_back(codec.ArgumentToPlugin(e));
        for (const KeyValue& key : SelectionKeys(include, exclude, r.maxAge, merged))
            ok = ok && p.Set(meter, key.key, key.value);
        if (ok && newFlag) ok = p.Set("DLF", "IsDLF", "1");
        if (ok && !listed.empty()) ok = p.Set("newsmeter", "meters", listed + "," + meter);
        return ok ? std::string() : "the meter's name or its site's cannot stand in a profile";
    });
    if (outcome.result == ChangeResult::Refused)
        return Fail(kExitRefused, codec.PluginToOutput(outcome.message) + "; nothing changed");
    if (outcome.result == ChangeResult::Failed) return Fail(kExitTrouble, outcome.message + "; nothing changed");
    // A site that cannot be had now still gets its meter: it may be down for a
    // while only. The reason is said here, and the next run shows it too.
    if (!look.failure.empty())
        Note("warning: the feed could not be had: " + codec.Utf8ToOutput(look.failure) +
             (kind == Kind::Atom ? "" : " (made a News meter: use --atom for an Atom feed)"));
    Note("added meter [" + r.meter + "] showing site \"" + codec.PluginToOutput(site) + "\" (" +
         (kind == Kind::Atom ? "an Atom feed: Freestyle on its entries" : "News") + ") to " + profile.Path() +
         "; show it: newsmeter --once " + r.folder);
    return look.failure.empty() ? kExitDone : kExitNoFeed;
}

}  // namespace newsmeter
