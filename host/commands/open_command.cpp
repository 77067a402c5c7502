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
#include "host/commands/opener.h"
#include "host/files/site_list_file.h"
#include "host/meters/item_reader.h"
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

namespace fs = std::filesystem;

namespace newsmeter {
namespace {

const char kUsage[] =
    "usage: newsmeter open [--meter NAME] [--item N] [options] [FOLDER]\n"
    "\n"
    "Opens the story of the headline a meter shows, for a status bar's click: the\n"
    "item that the last run on the folder showed of the meter (one item at a time\n"
    "with --rotate; the first when it showed them all), or the Nth. Its address\n"
    "goes to the program of NEWSMETER_OPENER, else of $BROWSER, else to xdg-open,\n"
    "started on its own: newsmeter ends at once. The item opened is marked read\n"
    "(see newsmeter read --help).\n"
    "\n"
    "  --meter NAME      the meter (needed when the profile has more than one)\n"
    "  --item N          the Nth item the meter shows, 1 to 32767\n"
    "  --format FORMAT   the item that the runs of this format showed (in an\n"
    "                    i3blocks block: of this block), when it has shown one;\n"
    "                    without it the item the last run of any format showed\n"
    "  --rotate SEC      when no run has shown the meter yet: the item that\n"
    "                    \"newsmeter --rotate SEC\" shows now (0.1 to 86400; not\n"
    "                    with --item)\n"
    "  --profile FILE    the host profile (default FOLDER/newsmeter.ini)\n"
    "  --library PATH    the plug-in (as for newsmeter itself)\n"
    "  FOLDER            the host folder (default $XDG_CONFIG_HOME/newsmeter, else\n"
    "                    ~/.config/newsmeter)\n"
    "\n"
    "The link is the item's <link> (RSS, RDF), else the href of its alternate\n"
    "Atom link, else its <guid>; a relative link is read against the address of\n"
    "the item's site and the xml:base of the feed's root element, the item and\n"
    "the link element; only http and https addresses are opened, any\n"
    "other is named (\"a file: address is not opened\"), and none that is longer\n"
    "than the 2047 characters the plug-in hands over. NEWSMETER_OPENER and\n"
    "$BROWSER may hold arguments (\"firefox --new-tab\"), run without a shell;\n"
    "\"%s\" in them stands for the address, else it goes last; $BROWSER may list\n"
    "several commands separated by \":\", tried in turn.\n"
    "Exit status: 0 opener started; 1 library, folder or profile missing, the\n"
    "record of what was shown unusable, or the opener could not be started;\n"
    "2 wrong arguments (--item with --rotate, a web address or a file as FOLDER,\n"
    "no --meter on a profile of several meters); 3 nothing to open (no such item,\n"
    "no web address, a link the plug-in cut, no news, the headline shown is gone\n"
    "from the feed).\n";

struct OpenRequest {
    SessionRequest session;
    std::string format;  // of the bar the click comes from; empty: any
    int item = 0;  // 0: the item on screen
    double rotateSeconds = 0;
};

int Parse(int argc, char** argv, OpenRequest& request) {
    std::vector<std::string> given;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasValue = true;
        }
        if (arg.size() > 1 && arg[0] == '-') given.push_back(arg);
        const auto take = [&](const char* what) {
            if (hasValue) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            (void)what;
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitDone;
        } else if (arg == "--meter") {
            if (!take("a name")) return Fail(kExitUsage, "--meter needs a name");
            request.session.meters = {value};
        } else if (arg == "--item") {
            char* end = nullptr;
            if (!take("a number")) return Fail(kExitUsage, "--item needs a number");
            const long n = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end || n < 1 || n > 32767)
                return Fail(kExitUsage, "--item needs a number from 1 to 32767, not \"" + value + "\"");
            request.item = static_cast<int>(n);
        } else if (arg == "--rotate") {
            if (!take("seconds")) return Fail(kExitUsage, "--rotate needs a number of seconds");
            if (!ParseSeconds(value, request.rotateSeconds)) return Fail(kExitUsage, SecondsWanted("--rotate", value));
        } else if (arg == "--format") {
            if (!take("a format")) return Fail(kExitUsage, "--format needs " + FormatNames());
            if (!FindFormat(value)) return Fail(kExitUsage, "--format needs " + FormatNames() + ", not \"" + value + "\"");
            request.format = value;
        } else if (arg == "--profile") {
            if (!take("a file")) return Fail(kExitUsage, "--profile needs a file");
            request.session.profile = value;
        } else if (arg == "--library") {
            if (!take("a path")) return Fail(kExitUsage, "--library needs a path");
            request.session.library = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Fail(kExitUsage, "unknown option " + arg + " (see newsmeter open --help)");
        } else if (!request.session.folder.empty()) {
            return Fail(kExitUsage, "only one host folder, please (see newsmeter open --help)");
        } else {
            request.session.folder = arg;
        }
    }
    if (const int status = RefuseConflicts(given, {{"--item", "--rotate"}}); status >= 0) return status;
    return TakeHostFolder(request.session.folder, "newsmeter open [--meter NAME] [--item N] [options] [FOLDER]");
}

// One instance of a derived section: its text after one news cycle.
class SectionText {
public:
    SectionText(PluginLibrary& plugin, const HostWindow& window, const ProfileIndex& profile)
        : plugin_(plugin), window_(window), profile_(profile) {}

    bool Ask(const ProfileSection& section, std::string& text, std::string& error) {
        DerivedProfile derived;
        if (!derived.Write(profile_, {section}, error)) return false;
        const std::int32_t instance = plugin_.dllstartup(window_.Handle(), 0);
        plugin_.src_load_settings(instance, derived.Path().c_str(), section.name.c_str());
        const char* news = plugin_.news(instance);
        text = news ? news : "";
        plugin_.dllshutdown(instance);
        return true;
    }

private:
    PluginLibrary& plugin_;
    const HostWindow& window_;
    const ProfileIndex& profile_;
};

// The meter that open asks the plug-in about.
struct OpenMeter {
    SectionText& ask;
    const ProfileIndex& profile;
    const std::string& name;
    std::string site;  // in UTF-8
    const HostWindow& window;
    std::string bar;  // the bar the click comes from (BarOf); empty: any

    // Why the meter has nothing to open: its site's last fetch, when it failed.
    int NoNews() const {
        const MeterTrouble trouble = FetchTrouble(window.Fetches().Last(site), SecondsNow());
        return Fail(kExitNoFeed, "meter " + name + " has no news" + (trouble.Any() ? " (" + trouble.reason + ")" : ""));
    }
};

// Whether the meter shows an nth item; -1 to go on, else the exit status.
int CheckItemNumber(const OpenMeter& meter, int n) {
    std::string text, error;
    const ProfileSection count = CountSection(meter.profile, meter.name);
    if (count.lines.empty()) return Fail(kExitNoFeed, "meter " + meter.name + " shows no items of a feed");
    if (!meter.ask.Ask(count, text, error)) return Fail(kExitTrouble, error);
    const auto shown = static_cast<int>(SplitItems(text).size());
    if (shown == 0) return meter.NoNews();
    if (n > shown)
        return Fail(kExitNoFeed, "meter " + meter.name + " shows " + std::to_string(shown) +
                                     (shown == 1 ? " item" : " items") + ", not " + std::to_string(n));
    return -1;
}

// The index into items of the item the last run on the folder showed of the
// meter (shown, where it was, else where it is now: the feed changed since), or
// with nothing noted the item the clock gives, as a run with --rotate SEC shows
// it; -1 to go on, else the exit status.
int ItemShown(const OpenMeter& meter, const std::vector<MeterItem>& items, const std::optional<ShownItem>& shown,
              const ItemAnchor& anchor, double rotateSeconds, std::size_t& index) {
    if (items.empty()) return meter.NoNews();
    if (!shown) {
        index = ItemOnScreen(rotateSeconds, items.size(), MillisecondsNow(), anchor.ms, anchor.item);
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

// The number (from 1, among the meter's shown items) of the item on screen, by
// what the last run on the folder showed of the meter: the first when it showed
// the whole meter; -1 to go on, else the exit status.
int ItemOnScreenOf(const OpenMeter& meter, const Session& session, double rotateSeconds, int& number) {
    MeterRecord noted;
    if (const int status = NotedOf(meter, session, noted); status >= 0) return status;
    if (noted.shown ? noted.shown->WholeMeter() : rotateSeconds <= 0) {
        number = 1;
        return CheckItemNumber(meter, number);
    }
    std::string text, error;
    const ProfileSection itemsSection = ItemsSection(meter.profile, meter.name);
    if (itemsSection.lines.empty()) return Fail(kExitNoFeed, "meter " + meter.name + " shows no items of a feed");
    if (!meter.ask.Ask(itemsSection, text, error)) return Fail(kExitTrouble, error);
    const std::vector<MeterItem> items = MeterItemsOf(text);
    std::size_t index = 0;
    const int status = ItemShown(meter, items, noted.shown, noted.anchor, rotateSeconds, index);
    if (status >= 0) return status;
    number = items[index].number;
    return -1;
}

// The link of the item of a meter whose items newsmeter picks itself: its items
// read as a run reads them, the Nth or the one on screen; -1 to go on (links
// set), else the exit status.
int SelectedItemLinks(PluginLibrary& plugin, const OpenMeter& meter, const OpenRequest& request,
                      const Session& session, int& number, std::string& links, MeterFeedItems& read,
                      std::optional<FeedItem>& opened) {
    if (const std::string error = ReadMeterFeedItems(plugin, meter.window, meter.profile, session, meter.name, read);
        !error.empty())
        return Fail(read.setUpWrong ? kExitNoFeed : kExitTrouble, error);
    const std::vector<MeterItem>& items = read.shown;
    std::size_t index = 0;
    if (request.item) {
        if (items.empty()) return meter.NoNews();
        if (static_cast<std::size_t>(request.item) > items.size())
            return Fail(kExitNoFeed, "meter " + meter.name + " shows " + std::to_string(items.size()) +
                                         (items.size() == 1 ? " item" : " items") + ", not " +
                                         std::to_string(request.item));
        index = static_cast<std::size_t>(request.item - 1);
    } else {
        MeterRecord noted;
        if (const int status = NotedOf(meter, session, noted); status >= 0) return status;
        if (noted.shown ? noted.shown->WholeMeter() : request.rotateSeconds <= 0) {
            if (items.empty()) return meter.NoNews();
        } else if (const int status =
                       ItemShown(meter, items, noted.shown, noted.anchor, request.rotateSeconds, index);
                   status >= 0) {
            return status;
        }
    }
    number = static_cast<int>(index) + 1;
    links = items[index].feed ? items[index].feed->links : std::string();
    opened = items[index].feed;
    return -1;
}

// The links with a relative link resolved against the address of the item's
// site and the xml:base around it (asked only then).
std::string LinksResolved(const OpenMeter& meter, const Session& session, const std::string& links,
                          const ProfileSection& baseSection, const std::string& site) {
    if (!HasRelativeLink(links)) return links;
    const TextCodec codec = TextCodec::OfLocale();
    std::string bases, error;
    if (!baseSection.lines.empty() && !meter.ask.Ask(baseSection, bases, error)) bases.clear();
    const std::map<std::string, std::string> addresses = ReadSiteAddresses(session, codec);
    const auto address = addresses.find(SiteKey(codec.PluginToUtf8(site)));
    const std::string feedAddress(
        vardel::text::TrimBlanks(address == addresses.end() ? std::string_view() : std::string_view(address->second)));
    return ResolvedLinks(links, feedAddress, codec.PluginToUtf8(bases));
}

// The item opened is read: marked so in the user's record (a meter whose items
// the plug-in picks has them read with their fields for it, numbered as it
// shows them). A mark that cannot be kept is said; the story is open anyway.
void MarkOpenedRead(PluginLibrary& plugin, const OpenMeter& meter, const Session& session, int number,
                    MeterFeedItems& read, std::optional<FeedItem>& opened) {
    if (!ReadRecord::OfUser(session.folder).Usable()) return;
    if (!opened) {
        read = MeterFeedItems{};
        if (!ReadMeterFeedItems(plugin, meter.window, meter.profile, session, meter.name, read).empty()) return;
        for (const MeterItem& shown : read.shown)
            if (shown.number == number && shown.feed) opened = shown.feed;
        if (!opened) return;
    }
    if (const std::string problem = MarkItemsRead(session.folder, {*opened}, true, read.read, SecondsNow());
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
    SectionText ask(plugin, window, profile);
    const OpenMeter meter{ask,   profile, session.meters.front(), codec.PluginToUtf8(session.sites.front()),
                          window, BarOf(request.format)};

    int item = request.item;
    std::string text;
    ProfileSection baseSection;
    std::string site = session.sites.front();
    MeterFeedItems read;
    std::optional<FeedItem> opened;
    if (ReadSelectionSettings(profile, meter.name).Any()) {
        const int status = SelectedItemLinks(plugin, meter, request, session, item, text, read, opened);
        if (status >= 0) return status;
        if (opened) {
            baseSection = ItemBaseSection(profile, meter.name, *opened);
            site = opened->site;
        }
    } else {
        // Which item: the Nth, else the one on screen.
        const int status =
            item ? CheckItemNumber(meter, item) : ItemOnScreenOf(meter, session, request.rotateSeconds, item);
        if (status >= 0) return status;
        const ProfileSection linkSection = LinkSection(profile, meter.name, item);
        if (linkSection.lines.empty())
            return Fail(kExitNoFeed, "meter " + meter.name + " has no item " + std::to_string(item));
        if (!ask.Ask(linkSection, text, error)) return Fail(kExitTrouble, error);
        baseSection = BaseSection(profile, meter.name, item);
    }
    const std::string links = LinksResolved(meter, session, codec.PluginToUtf8(text), baseSection, site);
    const std::string address = PickLink(links);
    window.KeepFetchesIn(nullptr);
    if (address.empty()) {
        // A meter whose feed could not be had shows no item of it.
        if (const MeterTrouble trouble = FetchTrouble(window.Fetches().Last(meter.site), SecondsNow()); trouble.Any())
            return Fail(kExitNoFeed, "meter " + meter.name + " has nothing to open: " + trouble.reason);
        return Fail(kExitNoFeed, "item " + std::to_string(item) + " of meter " + meter.name + ": " + WhyNoLink(links));
    }
    if (LinkMayBeCut(text, links, address))
        return Fail(kExitNoFeed, "the link of item " + std::to_string(item) + " of meter " + meter.name +
                                     " is longer than the " + std::to_string(kLongestNewsText) +
                                     " characters the plug-in hands over: not opened cut (" + address + ")");
    const int status = StartOpener(address);
    if (status == kExitDone) MarkOpenedRead(plugin, meter, session, item, read, opened);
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
