#include "host/commands/add_command.h"


#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands/command_line.h"
#include "host/commands/options.h"
#include "host/commands/meters_command.h"
#include "host/commands/show_command.h"
#include "host/files/host_folder.h"
#include "host/files/host_profile.h"
#include "host/files/shared_file.h"
#include "host/files/site_list_file.h"
#include "host/files/site_names.h"
#include "host/messages.h"
#include "host/meters/address_look.h"
#include "host/meters/feed_title.h"
#include "host/meters/page_feeds.h"
#include "host/plugin/text_codec.h"
#include "platform/addresses.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace newsmeter {
namespace {

using vardel::platform::WithoutUserinfo;

// How long each look at the address waits.
constexpr std::uint32_t kLookTimeMs = 20'000;

constexpr char kOrder[] = "newsmeter add ADDRESS [METER] [FOLDER]";

const char kUsageHead[] =
    "usage: newsmeter add ADDRESS [METER] [--library PATH] [--verbose] [FOLDER]\n"
    "\n"
    "From a web address to a headline in one step: ADDRESS, an http or https\n"
    "address of a feed (RSS, RDF or Atom) or of a web page that names its feeds\n"
    "in its head, becomes a site of FOLDER's site list, and a meter of the\n"
    "site's newest headline is added to FOLDER's host profile; then the headline\n"
    "is shown, as newsmeter --once --meter METER shows it.\n"
    "Without FOLDER: $XDG_CONFIG_HOME/newsmeter, else ~/.config/newsmeter (made\n"
    "when missing). A FOLDER given without METER is written as a path (with a\n"
    "\"/\"), else it is taken for METER.\n"
    "\n"
    "  - A web page gives the first feed it names, as newsmeter sites add does;\n"
    "    a page that names none is refused.\n"
    "  - The site is named after the feed's own title (else the address's host),\n"
    "    made unique with \" (2)\", \" (3)\", ...; a feed whose address the list has\n"
    "    already keeps its site.\n"
    "  - The meter is named METER, else after the site (made unique the same\n"
    "    way); it is made as newsmeter meters add makes one: the feed is looked\n"
    "    at through the plug-in, an Atom feed gets a Freestyle meter.\n"
    "\n";

// After the options.
const char kUsageTail[] =
    "\n"
    "Exit status: 0 added, and the headline shown; 1 a file, the folder or the\n"
    "plug-in missing or unusable; 2 wrong arguments (no http or https address,\n"
    "a web address as METER or FOLDER); 3 added, but the feed could not be had\n"
    "(why is said; the next runs say it too); 4 refused (a web page that names no\n"
    "feed, a meter name taken or not fit), nothing changed.\n";

// The options, in the order --help gives them.
const Option kAddOptions[] = {
    {.name = "--library",
     .argument = "PATH",
     .needs = "a path",
     .help = "the plug-in"},
    {.name = "--verbose",
     .help = "the plug-in's own lines on standard error as well"},
    kHelpRow,
};

std::string Usage(const OptionTable& table) {
    return std::string(kUsageHead) + OptionsHelp(table, 20) + kUsageTail;
}

struct Request {
    std::string address, meter, folder, library;
};

// The arguments; -1 to go on, else the exit status.
int Parse(int argc, char** argv, Request& r) {
    const OptionTable table{kAddOptions, " for add (see newsmeter add --help)"};
    ParsedArguments parsed;
    const auto take = [&](const GivenOption& given) {
        const std::string name = given.option->name;
        if (name == "--help") {
            std::fputs(Usage(table).c_str(), stdout);
            return kExitDone;
        }
        if (name == "--library") r.library = given.value;
        // --verbose is taken before the command (main).
        return -1;
    };
    if (const int status = ParseOptions(table, argc, argv, parsed, take); status >= 0) return status;
    const std::vector<std::string>& positional = parsed.operands;
    if (positional.empty() || positional.size() > 3)
        return Fail(kExitUsage, "wrong number of arguments: the order is " + std::string(kOrder) +
                                    " (see newsmeter add --help)");
    r.address = positional[0];
    if (positional.size() == 3) {
        r.meter = positional[1];
        r.folder = positional[2];
    } else if (positional.size() == 2) {
        const std::string& second = positional[1];
        const bool path = second.find('/') != std::string::npos || second == "." || second == "..";
        (path ? r.folder : r.meter) = second;
    }
    // "add NAME ADDRESS" or an address in METER's place: the order is wrong.
    if (positional.size() > 1 && !vardel::platform::IsHttpAddress(r.address) &&
        vardel::platform::IsHttpAddress(positional[1]))
        return Fail(kExitUsage, "\"" + positional[1] + "\" is a web address, and ADDRESS comes first: the order is " +
                                    kOrder);
    if (!vardel::platform::IsHttpAddress(r.address))
        return Fail(kExitUsage, "\"" + r.address +
                                    "\" is no http or https address (a feed in a file: newsmeter sites add, then "
                                    "newsmeter meters add): the order is " + kOrder);
    if (const int status = RefuseAddressInPlaceOf(r.meter, "a meter's name", kOrder); status >= 0) return status;
    if (const int status = TakeHostFolder(r.folder, kOrder); status >= 0) return status;
    if (!r.meter.empty())
        if (const int status = RefuseFolderInPlaceOf(r.meter, "a meter's name", kOrder); status >= 0) return status;
    return -1;
}

// The host of a web address, for a name when the feed has no title.
std::string HostOf(const std::string& address) {
    std::string host = address.substr(address.find("://") + 3);
    host = host.substr(0, host.find_first_of("/?#"));
    if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (host.empty() || host[0] != '[')
        if (const std::size_t colon = host.find(':'); colon != std::string::npos) host.erase(colon);
    return host;
}

// What the look at the address found: the feed's address and title (UTF-8).
struct FoundFeed {
    std::string address;
    std::string title;
};

// Looks at the address as sites add does: a web page gives the first feed it
// names that can be a site's; a feed gives its own title. -1 to go on, else
// the exit status.
int FindFeed(const std::string& address, FoundFeed& found) {
    found.address = address;
    AddressLook look = LookAtAddress(address, kLookTimeMs);
    // An address that cannot be had now is kept as given: meters add says why.
    if (!look.trouble.empty() || look.utf16) return -1;
    if (look.webPage) {
        const std::vector<PageFeed>& feeds = look.feeds;
        if (!look.HasUsableFeed())
            return Fail(kExitRefused, WithoutUserinfo(address) + ": this is a web page, not a feed, and its head names no feed " +
                                          (feeds.empty() ? std::string("(no <link rel=\"alternate\"> of type "
                                                                       "application/rss+xml or application/atom+xml)")
                                                         : "whose address a site can have (at most 255 bytes)") +
                                          "; give the feed's own address; nothing changed");
        found.address = feeds[look.usable].address;
        found.title = feeds[look.usable].title;
        Note(WithoutUserinfo(address) + " is a web page; the site takes the feed it names" +
             (feeds.size() > 1 ? ", the first of " + std::to_string(feeds.size()) : std::string()) + ": " +
             WithoutUserinfo(found.address));
        look = LookAtAddress(found.address, kLookTimeMs);
        // named after the page's link; meters add says what the feed came to
        if (!look.trouble.empty()) return -1;
    }
    if (std::string title = FeedTitle(look.bytes); !title.empty()) found.title = std::move(title);
    return -1;
}

// The meter's name: the one given, else the site's made fit for a section
// name and unique in the profile. -1 to go on, else the exit status.
int MeterName(const Request& r, const HostProfile& profile, const std::string& site, const TextCodec& codec,
              std::string& meter) {
    if (!r.meter.empty()) {
        meter = codec.ArgumentToPlugin(r.meter);
        if (const std::string why = WhyNotAMeterName(meter); !why.empty())
            return Fail(kExitRefused, why + "; nothing changed");
        if (profile.Index().HasSection(meter))
            return Fail(kExitRefused, "the host profile " + profile.Path() + " has a meter [" + r.meter +
                                          "] already (newsmeter meters list" + FolderInHint(r.folder) +
                                          "); nothing changed");
        return -1;
    }
    std::string base;
    for (const char c : site) base += c == '[' || c == ']' || c == '=' || c == ',' ? ' ' : c;
    base = std::string(vardel::text::TrimBlanks(base));
    if (!WhyNotAMeterName(base).empty()) base = "Feed " + base;
    meter = base;
    for (int n = 2; profile.Index().HasSection(meter) || !WhyNotAMeterName(meter).empty(); ++n)
        meter = base + " (" + std::to_string(n) + ")";
    return -1;
}

// The site of the feed: the list's own when it has the address, else a new
// one named after the title. -1 to go on, else the exit status.
int AddSite(const fs::path& folder, const FoundFeed& feed, const TextCodec& codec, std::string& site) {
    const vardel::text::CodePage& page = codec.PluginCodePage();
    const std::string address = page.FromUtf8(feed.address);
    if (const std::string why = SiteList::WhyNotAnAddress(address); !why.empty())
        return Fail(kExitRefused, codec.PluginToOutput(why) + "; nothing changed");
    SiteListFile file(folder, page);
    const std::string title = page.FromUtf8(feed.title.empty() ? HostOf(feed.address) : feed.title);
    bool known = false;
    std::string stepProblem;
    const ChangeOutcome outcome = file.Change([&](SiteList& list) {
        known = false;
        for (const Site& s : list.Sites())
            if (s.address == address) {
                site = s.name;
                known = true;
                return std::string();
            }
        if (list.Full()) return "the list holds " + std::to_string(kMaxSites) + " sites, the most the plug-in keeps";
        site = SiteNameFitter(page).Fit(list, title);
        // A copy under this name is an earlier site's: the new site must not show its news.
        if (const std::string copy = file.FeedCopyOf(site); !copy.empty())
            stepProblem = RemoveSharedFile(copy, "the feed copy");
        if (!stepProblem.empty()) return stepProblem;
        list.Add(site, address);
        return std::string();
    });
    if (!stepProblem.empty()) return Fail(kExitTrouble, stepProblem + "; nothing changed");
    if (outcome.result == ChangeResult::Refused)
        return Fail(kExitRefused, codec.PluginToOutput(outcome.message) + "; nothing changed");
    if (outcome.result == ChangeResult::Failed) return Fail(kExitTrouble, outcome.message + "; nothing changed");
    if (known)
        Note("the site list has this feed already, as the site \"" + codec.PluginToOutput(site) + "\"");
    else
        Note("added site \"" + codec.PluginToOutput(site) + "\" (" + WithoutUserinfo(feed.address) + ") to " + file.Path());
    return -1;
}

// Runs another command of newsmeter's with these arguments.
int RunCommand(int (*command)(int, char**), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return command(static_cast<int>(args.size()), argv.data());
}

}  // namespace

int RunAddCommand(int argc, char** argv) {
    Request r;
    if (const int status = Parse(argc, argv, r); status >= 0) return status;
    const TextCodec codec = TextCodec::OfLocale();
    const fs::path folder(r.folder);

    // What can be refused without the network is refused first.
    HostProfile profile((folder / kDefaultProfile).string(), codec.PluginCodePage());
    if (const std::string problem = profile.Read(); !problem.empty()) return Fail(kExitTrouble, problem);
    std::string meter;
    if (!r.meter.empty())
        if (const int status = MeterName(r, profile, "", codec, meter); status >= 0) return status;

    FoundFeed feed;
    if (const int status = FindFeed(r.address, feed); status >= 0) return status;

    std::error_code ec;
    fs::create_directories(PluginFolderIn(r.folder), ec);
    if (ec) return Fail(kExitTrouble, "cannot make the folder " + PluginFolderIn(r.folder).string() + ": " + ec.message());
    if (const std::string why = WhyNoHostFolder(r.folder); !why.empty()) return Fail(kExitTrouble, why);
    std::string site;
    if (const int status = AddSite(folder, feed, codec, site); status >= 0) return status;

    if (r.meter.empty())
        if (const int status = MeterName(r, profile, site, codec, meter); status >= 0) return status;
    const std::string meterArg = codec.PluginToOutput(meter);
    std::vector<std::string> metersAdd = {argv[0], "meters", "add", meterArg, codec.PluginToOutput(site)};
    if (!r.library.empty()) metersAdd.insert(metersAdd.end(), {"--library", r.library});
    metersAdd.push_back(r.folder);
    const int added = RunCommand(RunMetersCommand, metersAdd);
    if (added != kExitDone && added != kExitNoFeed) return added;

    // The headline, as a run shows it (it reads the copy the look just made).
    std::vector<std::string> show = {argv[0], "--once", "--meter", meterArg};
    if (!r.library.empty()) show.insert(show.end(), {"--library", r.library});
    show.push_back(r.folder);
    return RunCommand(RunShowCommand, show);
}

}  // namespace newsmeter
