#include "host/commands/step_command.h"

#include <cstdio>
#include <optional>
#include <string>

#include "host/commands/command_line.h"
#include "host/messages.h"
#include "host/meters/meter_items.h"
#include "host/plugin/session.h"
#include "host/run/round_output.h"
#include "host/state/shown_record.h"

namespace newsmeter {
namespace {

const char kUsage[] =
    "usage: newsmeter next|previous [--meter NAME] [--format FORMAT] [--profile FILE]\n"
    "                                [FOLDER]\n"
    "\n"
    "Shows the next or previous headline of a meter that newsmeter shows one item\n"
    "at a time (--rotate SEC), for a bar's scroll or click: the item after (or\n"
    "before) the one on screen takes its turn now, for SEC seconds, and the items\n"
    "go on from there. One-shot runs show it from their next run on, --watch at\n"
    "once, and open opens it.\n"
    "\n"
    "  --meter NAME      the meter (needed when the profile has more than one)\n"
    "  --format FORMAT   from the item that the runs of this format showed (in an\n"
    "                    i3blocks block: of this block); without it from the\n"
    "                    item the last run of any format showed\n"
    "  --profile FILE    the host profile (default FOLDER/newsmeter.ini)\n"
    "  FOLDER            the host folder (default $XDG_CONFIG_HOME/newsmeter, else\n"
    "                    ~/.config/newsmeter)\n"
    "\n"
    "Exit status: 0 stepped; 1 folder or profile missing, or the record of what\n"
    "was shown cannot be read or the step kept; 2 wrong arguments (a web address\n"
    "or a file as FOLDER), or a profile of several meters without --meter;\n"
    "3 nothing to step (no run showed the meter yet, or it was shown whole,\n"
    "without --rotate).\n";

int Parse(int argc, char** argv, SessionRequest& request, std::string& format) {
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const bool joined = arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos;
        if (joined) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
        }
        const bool takesValue = arg == "--meter" || arg == "--profile" || arg == "--format";
        if (takesValue && !joined) {
            if (i + 1 >= argc)
                return Fail(kExitUsage, arg + (arg == "--meter"    ? " needs a name"
                                               : arg == "--format" ? " needs " + FormatNames()
                                                                   : " needs a file"));
            value = argv[++i];
        }
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitDone;
        } else if (arg == "--meter") {
            request.meters = {value};
        } else if (arg == "--format") {
            if (!FindFormat(value)) return Fail(kExitUsage, FormatWanted(value));
            format = value;
        } else if (arg == "--profile") {
            request.profile = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Fail(kExitUsage, "unknown option " + arg + " (see newsmeter " + argv[1] + " --help)");
        } else if (!request.folder.empty()) {
            return Fail(kExitUsage, std::string("only one host folder, please (see newsmeter ") + argv[1] + " --help)");
        } else {
            request.folder = arg;
        }
    }
    return TakeHostFolder(request.folder, std::string("newsmeter ") + argv[1] +
                                              " [--meter NAME] [--format FORMAT] [--profile FILE] [FOLDER]");
}

}  // namespace

int RunStepCommand(int argc, char** argv) {
    const int step = std::string(argv[1]) == "previous" ? -1 : 1;
    SessionRequest request;
    request.needsLibrary = false;
    std::string format;
    if (const int status = Parse(argc, argv, request, format); status >= 0) return status;
    Session session;
    if (const int status = PrepareSession(request, argv[0], session); status >= 0) return status;
    if (session.meters.size() > 1)
        return Fail(kExitUsage, "the host profile has " + std::to_string(session.meters.size()) +
                                    " meters: name one with --meter NAME");
    const std::string& meter = session.meters.front();
    ShownRecord record = ShownRecord::OfUser(session.folder, session.profile);
    if (!record.Usable()) return Fail(kExitTrouble, "there is no folder to keep what the bars show in");
    const MeterRecords records = record.Read();
    if (!record.Problem().empty()) return Fail(kExitTrouble, record.Problem());
    const auto found = records.find(MeterKey(meter));
    const std::optional<ShownItem> noted =
        found == records.end() ? std::nullopt : ShownFor(found->second, BarOf(format));
    if (!noted)
        return Fail(kExitNoFeed, "no run has shown meter " + meter + " yet: next and previous step what a run shows");
    const ShownItem& shown = *noted;
    if (shown.WholeMeter())
        return Fail(kExitNoFeed, "meter " + meter +
                                     " was shown whole: next and previous step a meter shown one item at a time "
                                     "(--rotate SEC)");
    // From what is on screen: the item shown, or the one an earlier step put
    // there that no run has shown yet; the clock's for items noted to take
    // turns by it.
    const ItemAnchor& anchor = found->second.anchor;
    const std::int64_t from =
        shown.TurnsByTheClock()
            ? static_cast<std::int64_t>(ItemOnScreen(shown.turnSeconds, static_cast<std::size_t>(shown.count),
                                                     MillisecondsNow(), anchor.ms, anchor.item))
        : anchor.ms > shown.atMs ? anchor.item
                                 : shown.index;
    const std::int64_t to = ((from + step) % shown.count + shown.count) % shown.count;
    if (!record.KeepAnchor(meter, ItemAnchor{MillisecondsNow(), to}))
        return Fail(kExitTrouble, "cannot keep the step: " + record.Problem());
    WakeWatchers(found->second.watchers);
    return kExitDone;
}

}  // namespace newsmeter
