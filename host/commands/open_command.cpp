#include "host/commands/open_command.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/commands/command_line.h"
#include "host/commands/options.h"
#include "host/commands/opener.h"
#include "host/files/site_list_file.h"
#include "host/meters/meter_keys.h"
#include "host/meters/meter_items.h"
#include "host/meters/meter_selection.h"
#include "host/meters/meter_state.h"
#include "host/meters/meter_text.h"
#include "host/plugin/plugin_host.h"
#include "host/plugin/session.h"
#include "host/run/meter_rounds.h"
#include "host/run/read_marks.h"
#include "host/run/round_output.h"
#include "host/run/show_run.h"
#include "host/plugin/text_codec.h"
#include "host/state/fetch_record.h"
#include "host/state/fetch_status.h"
#include "host/state/read_state.h"
#include "host/state/shown_record.h"
#include "text/text.h"
#include "vardel/host_window.h"

namespace fs = std::filesystem;

namespace newsmeter {
namespace {

const char kUsageHead[] =
    "usage: newsmeter open [--meter NAME] [--item N] [options] [FOLDER]\n"
    "\n"
    "Opens the story of the headline a meter shows, for a status bar's click: the\n"
    "item that the last run on the folder showed of the meter (one item at a time\n"
    "with --rotate; the first when it showed them all), or the Nth. Its address\n"
    "goes to the program of NEWSMETER_OPENER, else of $BROWSER, else to xdg-open,\n"
    "started on its own: newsmeter ends at once.\n"
    "\n";

// After the options.
const char kUsageTail[] =
    "\n"
    "The link is the item's <link> (RSS, RDF), else the href of its alternate\n"
    "Atom link, else its <guid>; a relative link is read against the address of\n"
    "the item's site and the xml:base of the feed's root element, the item and\n"
    "the link element; only http and https addresses are opened, any\n"
    "other is named (\"a file: address is not opened\"), and none that is longer\n"
    "than the 65536 bytes the plug-in hands over. NEWSMETER_OPENER and\n"
    "$BROWSER may hold arguments (\"firefox --new-tab\"), run without a shell;\n"
    "\"%s\" in them stands for the address, else it goes last; $BROWSER may list\n"
    "several commands separated by \":\", tried in turn.\n"
    "Exit status: 0 opener started; 1 library, folder or profile missing, the\n"
    "record of what was shown unusable, or the opener could not be started;\n"
    "2 wrong arguments (--item with --rotate, a web address or a file as FOLDER,\n"
    "no --meter on a profile of several meters); 3 nothing to open (no such item,\n"
    "no web address, a link the plug-in cut, no news, the headline shown is gone\n"
    "from the feed).\n";

// The options, in the order --help gives them.
const Option kOpenOptions[] = {
    kMeterRow,
    {.name = "--item",
     .argument = "N",
     .needs = "a number",
     .help = "the Nth item the meter shows, 1 to 32767",
     .conflicts = {"--rotate"}},
    {.name = "--format",
     .argument = "FORMAT",
     .needsText = FormatNames,
     .help = "the item that the runs of this format showed (in an\n"
             "i3blocks block: of this block), when it has shown one;\n"
             "without it the item the last run of any format showed"},
    {.name = "--rotate",
     .argument = "SEC",
     .needs = "a number of seconds",
     .help = "when no run has shown the meter yet: the item that\n"
             "\"newsmeter --rotate SEC\" shows now (0.1 to 86400; not\n"
             "with --item)"},
    kProfileRow,
    kLibraryRow,
    kFolderRow,
    kHelpRow,
};

std::string Usage(const OptionTable& table) {
    return std::string(kUsageHead) + OptionsHelp(table, 20) + kUsageTail;
}

struct OpenRequest {
    SessionRequest session;
    std::string format;  // of the bar the click comes from; empty: any
    int item = 0;  // 0: the item on screen
    double rotateSeconds = 0;
};

int Parse(int argc, char** argv, OpenRequest& request) {
    const OptionTable table{kOpenOptions, " (see newsmeter open --help)"};
    ParsedArguments parsed;
    const auto take = [&](const GivenOption& given) {
        const std::string name = given.option->name;
        const std::string& value = given.value;
        if (name == "--help") {
            std::fputs(Usage(table).c_str(), stdout);
            return kExitDone;
        }
        if (name == "--meter") request.session.meters = {value};
        if (name == "--item" && !ParseItemNumber(value, request.item)) return Fail(kExitUsage, ItemNumberWanted(value));
        if (name == "--rotate" && !ParseSeconds(value, request.rotateSeconds))
            return Fail(kExitUsage, SecondsWanted("--rotate", value));
        if (name == "--format") {
            if (!FindFormat(value)) return Fail(kExitUsage, FormatWanted(value));
            request.format = value;
        }
        if (name == "--profile") request.session.profile = value;
        if (name == "--library") request.session.library = value;
        return -1;
    };
    if (const int status = ParseOptions(table, argc, argv, parsed, take); status >= 0) return status;
    if (const int status = RefuseSecondFolder(table, parsed); status >= 0) return status;
    if (const int status = RefuseConflicts(table, parsed); status >= 0) return status;
    request.session.folder = parsed.operands.empty() ? "" : parsed.operands.front();
    return TakeHostFolder(request.session.folder, "newsmeter open [--meter NAME] [--item N] [options] [FOLDER]");
}

// The meter that open asks the plug-in about.
struct OpenMeter {
    const std::string& name;
    std::string site;  // in UTF-8
    const HostWindow& window;
    std::string bar;  // the bar the click comes from (BarOf); empty: any

    // Why the meter has nothing to open: its site's last fetch, when it failed.
    int NoNews() const {
        const MeterTrouble trouble = FetchTrouble(window.Fetches().Last(site), SecondsNow());
        return Fail(kExitNoFeed, "meter " + name + " has no news" + (trouble.Any() ? " (" + trouble.reason + ")" : ""));
    }

    int NotSoMany(std::size_t shown, int n) const {
        return Fail(kExitNoFeed, "meter " + name + " shows " + std::to_string(shown) +
                                     (shown == 1 ? " item" : " items") + ", not " + std::to_string(n));
    }
};

// The index into items of the item the last run on the folder showed of the
// meter (shown, where it was, else where it is now: the feed changed since), or
// the item the clock gives for items noted to take turns by it, and with
// nothing noted as a run with --rotate SEC shows it; -1 to go on, else the exit
// status.
int ItemShown(const OpenMeter& meter, const std::vector<MeterItem>& items, const std::optional<ShownItem>& shown,
              const ItemAnchor& anchor, double rotateSeconds, std::size_t& index) {
    if (items.empty()) return meter.NoNews();
    if (!shown || shown->TurnsByTheClock()) {
        const double turn = shown ? shown->turnSeconds : rotateSeconds;
        index = ItemOnScreen(turn, items.size(), MillisecondsNow(), anchor.ms, anchor.item);
        return -1;
    }
    const TextCodec codec = TextCodec::OfLocale();
    const auto sameText = [&](const MeterItem& item) {
        return ItemIdentity(codec.PluginToUtf8(item.text)) == shown->text;
    };
    const auto noted = static_cast<std::size_t>(shown->index);
    const auto found = noted < items.size() && sameText(items[noted])
                           ? items.begin() + static_cast<std::ptrdiff_t>(noted)
                           : std::find_if(items.begin(), items.end(), sameText);
    if (found == items.end())
        return Fail(kExitNoFeed,
                    "the headline meter " + meter.name + " showed is no longer in its feed: \"" + shown->text + "\"");
    index = static_cast<std::size_t>(found - items.begin());
    return -1;
}

// What the last run on the folder noted of the meter; -1 to go on, else the
// exit status.
int NotedOf(const OpenMeter& meter, const Session& session, MeterRecord& noted) {
    const ShownRecord shownRecord = ShownRecord::OfUser(session.folder, session.profile);
    const MeterRecords records = shownRecord.Read();
    // Without the record the item on screen is unknown: opening another is worse than nothing.
    if (!shownRecord.Problem().empty()) return Fail(kExitTrouble, shownRecord.Problem());
    const auto record = records.find(MeterKey(meter.name));
    noted = record == records.end() ? MeterRecord{} : record->second;
    noted.shown = ShownFor(noted, meter.bar);
    return -1;
}

// The item to open of the meter's items: the Nth, else the one on screen by
// what the last run on the folder showed of the meter (the first when it showed
// the whole meter); -1 to go on (picked set), else the exit status.
int PickItem(const OpenMeter& meter, const OpenRequest& request, const Session& session, const MeterFeedItems& read,
             FeedItem& picked, int& number) {
    // The lines of a meter the plug-in shows count also when they show nothing;
    // newsmeter's own selection shows only items with something to show.
    if (request.item) {
        const std::size_t count = read.NumberedCount();
        if (count == 0) return meter.NoNews();
        if (static_cast<std::size_t>(request.item) > count) return meter.NotSoMany(count, request.item);
        number = request.item;
        picked = read.Numbered(static_cast<std::size_t>(number));
        return -1;
    }
    MeterRecord noted;
    if (const int status = NotedOf(meter, session, noted); status >= 0) return status;
    if (noted.shown ? noted.shown->WholeMeter() : request.rotateSeconds <= 0) {
        if (read.NumberedCount() == 0) return meter.NoNews();
        number = 1;
        picked = read.Numbered(1);
        return -1;
    }
    std::size_t index = 0;
    if (const int status = ItemShown(meter, read.shown, noted.shown, noted.anchor, request.rotateSeconds, index);
        status >= 0)
        return status;
    number = read.shown[index].number;
    picked = *read.shown[index].feed;
    return -1;
}

// The item's links with a relative link resolved against the address of its
// site and the xml:base around it.
ItemLinks LinksResolved(const Session& session, const FeedItem& item) {
    if (!HasRelativeLink(item.links)) return item.links;
    const TextCodec codec = TextCodec::OfLocale();
    const std::map<std::string, std::string> addresses = ReadSiteAddresses(session, codec);
    const auto address = addresses.find(SiteKey(codec.PluginToUtf8(item.site)));
    const std::string feedAddress(
        vardel::text::TrimBlanks(address == addresses.end() ? std::string_view() : std::string_view(address->second)));
    return ResolvedLinks(item.links, feedAddress);
}

// The item opened is read: marked so in the user's record, which learns what
// the sites' feeds hold (read, the meter's items as read). A mark that cannot
// be kept is said; the story is open anyway.
void MarkOpenedRead(const Session& session, const FeedItem& opened, const std::vector<FeedItem>& read) {
    if (!ReadRecord::OfUser(session.folder).Usable()) return;
    if (const std::string problem = MarkItemsRead(session.folder, {opened}, true, read, SecondsNow());
        !problem.empty())
        Note("warning: " + problem);
}

// The meter's item's link, handed to the opener; the plug-in is loaded.
int OpenWith(PluginLibrary& plugin, const OpenRequest& request, const Session& session) {
    std::string error;
    HostWindow window(session.folder);
    if (!window.Create(error)) return Fail(kExitTrouble, error);
    // A fetch made here is kept for the bars as theirs are.
    FetchRecord record = FetchRecord::OfUser(session.folder);
    const TextCodec codec = TextCodec::OfLocale();
    // What the runs before found of the sites, so that a meter whose feed
    // could not be had says so rather than what its text lacks.
    AdoptRecord(record, ReadSiteAddresses(session, codec), window.Fetches());
    window.KeepFetchesIn(&record);

    const ProfileIndex profile(session.profileText);
    const OpenMeter meter{session.meters.front(), codec.PluginToUtf8(session.sites.front()), window,
                          BarOf(request.format)};
    const MeterKeys keys(profile, meter.name);
    if (keys.ItemName().empty() || keys.ItemTemplate().empty())
        return Fail(kExitNoFeed, "meter " + meter.name + " shows no items of a feed");
    MeterFeedItems read;
    if (const std::string problem = ReadMeterFeedItems(plugin, window, profile, session, meter.name, read);
        !problem.empty())
        return Fail(read.setUpWrong ? kExitNoFeed : kExitTrouble, problem);
    window.KeepFetchesIn(nullptr);

    // A meter whose feed could not be had shows no item of it.
    const MeterTrouble trouble = FetchTrouble(window.Fetches().Last(meter.site), SecondsNow());
    if (!read.selects && read.lines.empty() && trouble.Any())
        return Fail(kExitNoFeed, "meter " + meter.name + " has nothing to open: " + trouble.reason);
    FeedItem item;
    int number = 0;
    if (const int status = PickItem(meter, request, session, read, item, number); status >= 0) return status;

    const ItemLinks links = LinksResolved(session, item);
    const std::string address = PickLink(links);
    if (address.empty()) {
        if (trouble.Any())
            return Fail(kExitNoFeed, "meter " + meter.name + " has nothing to open: " + trouble.reason);
        return Fail(kExitNoFeed, "item " + std::to_string(number) + " of meter " + meter.name + ": " + WhyNoLink(links));
    }
    if (item.linkCut)
        return Fail(kExitNoFeed, "the link of item " + std::to_string(number) + " of meter " + meter.name +
                                     " is longer than the " + std::to_string(VARDEL_ITEM_TEXT_LIMIT) +
                                     " bytes the plug-in hands over: not opened cut (" + address.substr(0, 200) +
                                     "...)");
    const int status = StartOpener(address);
    if (status == kExitDone) MarkOpenedRead(session, item, read.read);
    return status;
}

int Open(const OpenRequest& request, const Session& session) {
    std::error_code ec;
    fs::current_path(session.folder, ec);
    if (ec) return Fail(kExitTrouble, "cannot work in the host folder " + session.folder + ": " + ec.message());
    std::string error;
    PluginLibrary plugin;
    if (!plugin.Load(session.library, error)) return Fail(kExitTrouble, error);
    const int status = OpenWith(plugin, request, session);
    // As for a run that shows the meters: the plug-in's own unload runs when the process ends.
    plugin.KeepUntilExit();
    return status;
}

}  // namespace

int RunOpenCommand(int argc, char** argv) {
    OpenRequest request;
    if (const int status = Parse(argc, argv, request); status >= 0) return status;
#if defined(_WIN32)
    // An item's link comes from the records the Linux plug-in reports.
    return Fail(kExitUsage, "open is not in newsmeter for Windows");
#endif
    Session session;
    if (const int status = PrepareSession(request.session, argv[0], session); status >= 0) return status;
    if (session.meters.size() > 1)
        return Fail(kExitUsage, "the host profile has " + std::to_string(session.meters.size()) +
                                    " meters: name one with --meter NAME");
    const int status = Open(request, session);
    EndAtOnce(status);
    return status;
}

}  // namespace newsmeter
