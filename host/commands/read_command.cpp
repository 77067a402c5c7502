#include "host/commands/read_command.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/run/round_output.h"
#include "host/commands/command_line.h"
#include "host/commands/options.h"
#include "host/messages.h"
#include "host/meters/meter_items.h"
#include "host/plugin/plugin_host.h"
#include "host/plugin/session.h"
#include "host/plugin/text_codec.h"
#include "host/run/meter_rounds.h"
#include "host/run/read_marks.h"
#include "host/run/show_run.h"
#include "host/state/fetch_record.h"
#include "host/state/read_state.h"
#include "host/state/shown_record.h"

namespace newsmeter {
namespace {

const char kUsageHead[] =
    "usage: newsmeter read|unread [--meter NAME] [--item N | --all] [options]\n"
    "                             [FOLDER]\n"
    "\n"
    "Marks a meter's items read (or unread again), for a status bar's middle\n"
    "click: the item that the last run on the folder showed of the meter (the\n"
    "first when it showed them all), the Nth, or all. A meter set up with\n"
    "\"meters add ... --unread\" shows only the items not read; open marks the\n"
    "item it opens read. What was read is kept per site, so every meter of the\n"
    "site agrees, in $XDG_STATE_HOME/newsmeter (else ~/.local/state/newsmeter);\n"
    "an item is forgotten 30 days after it left its feed.\n"
    "\n";

// After the options.
const char kUsageTail[] =
    "\n"
    "An item is told from the others of its feed by its guid (or Atom id), else\n"
    "its link, else its title; one with none of them cannot be marked.\n"
    "Exit status: 0 marked; 1 library, folder or profile missing, or what was\n"
    "read cannot be kept; 2 wrong arguments (--item with --all, a web address or\n"
    "a file as FOLDER, no --meter on a profile of several meters); 3 nothing to\n"
    "mark (no such item, no news, the headline shown is gone from the feed).\n";

// The options, in the order --help gives them.
const Option kReadOptions[] = {
    kMeterRow,
    {.name = "--item",
     .argument = "N",
     .needs = "a number",
     .help = "the Nth item the meter shows, 1 to 32767",
     .conflicts = {"--all"}},
    {.name = "--all",
     .help = "every item of the meter's sites that it selects (its\n"
             "filters, maximum age and merged sites), beyond its lines"},
    {.name = "--format",
     .argument = "FORMAT",
     .needsText = FormatNames,
     .help = "the item that the runs of this format showed (in an\n"
             "i3blocks block: of this block), when it has shown one"},
    kProfileRow,
    kLibraryRow,
    kFolderRow,
    kHelpRow,
};

std::string Usage(const OptionTable& table) {
    return std::string(kUsageHead) + OptionsHelp(table, 20) + kUsageTail;
}

struct ReadRequest {
    SessionRequest session;
    std::string format;  // of the bar the click comes from; empty: any
    int item = 0;        // 0: the item on screen
    bool all = false;
    bool asRead = true;  // read; false: unread
};

int Parse(int argc, char** argv, ReadRequest& request) {
    const std::string see = std::string(" (see newsmeter ") + argv[1] + " --help)";
    const OptionTable table{kReadOptions, see.c_str()};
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
        if (name == "--all") request.all = true;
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
    return TakeHostFolder(request.session.folder, std::string("newsmeter ") + argv[1] +
                                                      " [--meter NAME] [--item N | --all] [options] [FOLDER]");
}

// The index into the shown items of the one the bar showed (where it was, else
// where it is now: the feed changed since; the clock's for items noted to take
// turns by it); the first when nothing was noted or the whole meter was shown.
// -1 to go on, else the exit status.
int OnScreen(const std::string& meter, const std::vector<MeterItem>& items, const std::optional<ShownItem>& shown,
             const ItemAnchor& anchor, std::size_t& index) {
    index = 0;
    if (!shown || shown->WholeMeter()) return -1;
    if (shown->TurnsByTheClock()) {
        index = ItemOnScreen(shown->turnSeconds, items.size(), MillisecondsNow(), anchor.ms, anchor.item);
        return -1;
    }
    const TextCodec codec = TextCodec::OfLocale();
    const auto same = [&](const MeterItem& item) { return ItemIdentity(codec.PluginToUtf8(item.text)) == shown->text; };
    const auto noted = static_cast<std::size_t>(shown->index);
    if (noted < items.size() && same(items[noted])) {
        index = noted;
        return -1;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (same(items[i])) {
            index = i;
            return -1;
        }
    }
    return Fail(kExitNoFeed, "the headline meter " + meter + " showed is no longer in its feed: \"" + shown->text + "\"");
}

// The items the request names among those read; -1 to go on, else the exit status.
int ItemsToMark(const ReadRequest& request, const std::string& meter, const MeterFeedItems& read,
                const MeterRecord& noted, std::vector<FeedItem>& marked) {
    if (request.all) {
        marked = read.selected;
        if (marked.empty()) return Fail(kExitNoFeed, "meter " + meter + " has no news");
        return -1;
    }
    const std::vector<MeterItem>& shown = read.shown;
    if (shown.empty()) return Fail(kExitNoFeed, "meter " + meter + " shows no item");
    const FeedItem* item = nullptr;
    std::size_t number = 1;
    if (request.item) {
        // Numbered as open numbers them: the plug-in's lines, also those that show nothing.
        const std::size_t count = read.NumberedCount();
        number = static_cast<std::size_t>(request.item);
        if (number > count)
            return Fail(kExitNoFeed, "meter " + meter + " shows " + std::to_string(count) +
                                         (count == 1 ? " item" : " items") + ", not " + std::to_string(request.item));
        item = &read.Numbered(number);
    } else {
        std::size_t index = 0;
        if (const int status = OnScreen(meter, shown, ShownFor(noted, BarOf(request.format)), noted.anchor, index); status >= 0)
            return status;
        number = static_cast<std::size_t>(shown[index].number);
        item = &*shown[index].feed;
    }
    if (item->identity.empty())
        return Fail(kExitNoFeed, "item " + std::to_string(number) + " of meter " + meter +
                                     " has no guid, link or title to be told by");
    marked = {*item};
    return -1;
}

int Mark(const ReadRequest& request, const Session& session) {
    std::error_code ec;
    std::filesystem::current_path(session.folder, ec);
    if (ec) return Fail(kExitTrouble, "cannot work in the host folder " + session.folder + ": " + ec.message());
    if (!ReadRecord::OfUser(session.folder).Usable())
        return Fail(kExitTrouble, "there is no folder to keep what was read in (set XDG_STATE_HOME or HOME)");
    const std::string& meter = session.meters.front();
    const ShownRecord shownRecord = ShownRecord::OfUser(session.folder, session.profile);
    const MeterRecords records = shownRecord.Read();
    // Without the record the item on screen is unknown: marking another is worse than nothing.
    if (!request.all && !request.item && !shownRecord.Problem().empty())
        return Fail(kExitTrouble, shownRecord.Problem());
    const auto found = records.find(MeterKey(meter));
    const MeterRecord noted = found == records.end() ? MeterRecord{} : found->second;

    std::string error;
    PluginLibrary plugin;
    if (!plugin.Load(session.library, error)) return Fail(kExitTrouble, error);
    HostWindow window(session.folder);
    if (!window.Create(error)) return Fail(kExitTrouble, error);
    FetchRecord fetchRecord = FetchRecord::OfUser(session.folder);
    AdoptRecord(fetchRecord, ReadSiteAddresses(session, TextCodec::OfLocale()), window.Fetches());
    window.KeepFetchesIn(&fetchRecord);
    const ProfileIndex profile(session.profileText);
    MeterFeedItems read;
    error = ReadMeterFeedItems(plugin, window, profile, session, meter, read);
    window.KeepFetchesIn(nullptr);
    plugin.KeepUntilExit();
    if (!error.empty()) return Fail(read.setUpWrong ? kExitNoFeed : kExitTrouble, error);

    std::vector<FeedItem> marked;
    if (const int status = ItemsToMark(request, meter, read, noted, marked); status >= 0) return status;
    if (const std::string problem = MarkItemsRead(session.folder, marked, request.asRead, read.read, SecondsNow());
        !problem.empty())
        return Fail(kExitTrouble, problem);
    WakeWatchers(noted.watchers);
    return kExitDone;
}

}  // namespace

int RunReadCommand(int argc, char** argv) {
    ReadRequest request;
    request.asRead = std::string(argv[1]) != "unread";
    if (const int status = Parse(argc, argv, request); status >= 0) return status;
#if defined(_WIN32)
    // The items to mark come from the records the Linux plug-in reports.
    return Fail(kExitUsage, std::string(argv[1]) + " is not in newsmeter for Windows");
#endif
    Session session;
    if (const int status = PrepareSession(request.session, argv[0], session); status >= 0) return status;
    if (session.meters.size() > 1)
        return Fail(kExitUsage, "the host profile has " + std::to_string(session.meters.size()) +
                                    " meters: name one with --meter NAME");
    const int status = Mark(request, session);
    EndAtOnce(status);
    return status;
}

}  // namespace newsmeter
