/*
 * Runs newsmeter next and previous. It parses the options into a SessionRequest and a format, then
 * prepares a session for exactly one meter. It reads that meter's entry from the record of what
 * bars showed, finds the item now on screen, and moves one item forward or back, wrapping around.
 * The result is kept as the meter's anchor, stamped with the current time, and the watchers noted
 * for that meter are woken. Parse must run before PrepareSession, since it fills the request. Any
 * status of 0 or more from a step ends the command with that status.
 */
#include "host/commands/step_command.h"

#include <cstdio>
#include <optional>
#include <string>

#include "host/commands/command_line.h"
#include "host/commands/options.h"
#include "host/messages.h"
#include "host/meters/meter_items.h"
#include "host/plugin/session.h"
#include "host/run/round_output.h"
#include "host/state/shown_record.h"

namespace newsmeter {
namespace {

const char kUsageHead[] =
    "usage: newsmeter next|previous [--meter NAME] [--format FORMAT] [--profile FILE]\n"
    "                                [FOLDER]\n"
    "\n"
    "Shows the next or previous headline of a meter that newsmeter shows one item\n"
    "at a time (--rotate SEC), for a bar's scroll or click: the item after (or\n"
    "before) the one on screen takes its turn now, for SEC seconds, and the items\n"
    "go on from there. One-shot runs show it from their next run on, --watch at\n"
    "once, and open opens it.\n"
    "\n";

// After the options.
const char kUsageTail[] =
    "\n"
    "Exit status: 0 stepped; 1 folder or profile missing, or the record of what\n"
    "was shown cannot be read or the step kept; 2 wrong arguments (a web address\n"
    "or a file as FOLDER), or a profile of several meters without --meter;\n"
    "3 nothing to step (no run showed the meter yet, or it was shown whole,\n"
    "without --rotate).\n";

// The options, in the order --help gives them.
const Option kStepOptions[] = {
    kMeterRow,
    {.name = "--format",
     .argument = "FORMAT",
     .needsText = FormatNames,
     .help = "from the item that the runs of this format showed (in an\n"
             "i3blocks block: of this block); without it from the\n"
             "item the last run of any format showed"},
    kProfileRow,
    kFolderRow,
    kHelpRow,
};

// The help text is the fixed head, then the option rows drawn from the table, then the tail of
// exit statuses.
std::string Usage(const OptionTable& table) {
    return std::string(kUsageHead) + OptionsHelp(table, 20) + kUsageTail;
}

// Returns a status of 0 or more to end the command (0 after --help), otherwise whatever
// TakeHostFolder returns for the folder. argv[1] is the command word, so messages name the command
// as it was typed.
int Parse(int argc, char** argv, SessionRequest& request, std::string& format) {
    const std::string see = std::string(" (see newsmeter ") + argv[1] + " --help)";
    const OptionTable table{kStepOptions, see.c_str()};
    ParsedArguments parsed;
    // Returning -1 lets ParseOptions go on to the next option. A repeated --meter replaces the
    // earlier one, leaving request.meters with one name.
    const auto take = [&](const GivenOption& given) {
        const std::string name = given.option->name;
        if (name == "--help") {
            std::fputs(Usage(table).c_str(), stdout);
            return kExitDone;
        }
        if (name == "--meter") request.meters = {given.value};
        if (name == "--format") {
            // An unknown format stops with status 2 before any session is prepared or any record
            // is read.
            if (!FindFormat(given.value)) return Fail(kExitUsage, FormatWanted(given.value));
            format = given.value;
        }
        if (name == "--profile") request.profile = given.value;
        return -1;
    };
    if (const int status = ParseOptions(table, argc, argv, parsed, take); status >= 0) return status;
    if (const int status = RefuseSecondFolder(table, parsed); status >= 0) return status;
    // With no FOLDER operand the empty string is handed on, and TakeHostFolder decides what that
    // means.
    request.folder = parsed.operands.empty() ? "" : parsed.operands.front();
    return TakeHostFolder(request.folder, std::string("newsmeter ") + argv[1] +
                                              " [--meter NAME] [--format FORMAT] [--profile FILE] [FOLDER]");
}

}  // namespace

int RunStepCommand(int argc, char** argv) {
    // Any word but "previous" steps forward.
    const int step = std::string(argv[1]) == "previous" ? -1 : 1;
    SessionRequest request;
    // The step only reads and writes the record of what was shown, so the session is asked for
    // without the library.
    request.needsLibrary = false;
    std::string format;
    if (const int status = Parse(argc, argv, request, format); status >= 0) return status;
    Session session;
    if (const int status = PrepareSession(request, argv[0], session); status >= 0) return status;
    // A profile with several meters needs --meter, because the step below acts on the first meter
    // only.
    if (session.meters.size() > 1)
        return Fail(kExitUsage, "the host profile has " + std::to_string(session.meters.size()) +
                                    " meters: name one with --meter NAME");
    const std::string& meter = session.meters.front();
    ShownRecord record = ShownRecord::OfUser(session.folder, session.profile);
    if (!record.Usable()) return Fail(kExitTrouble, "there is no folder to keep what the bars show in");
    const MeterRecords records = record.Read();
    if (!record.Problem().empty()) return Fail(kExitTrouble, record.Problem());
    // If the meter is absent, or no run of this format's bar noted an item, the command ends with
    // status 3.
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
    // If items turn by the clock, the item on screen is computed from the anchor and the current
    // time. Otherwise, an anchor newer than the last showing means a step no run has shown yet, so
    // pressing next twice between runs moves two items. Failing both, the index the run showed is
    // used.
    const std::int64_t from =
        shown.TurnsByTheClock()
            ? static_cast<std::int64_t>(ItemOnScreen(shown.turnSeconds, static_cast<std::size_t>(shown.count),
                                                     MillisecondsNow(), anchor.ms, anchor.item))
        : anchor.ms > shown.atMs ? anchor.item
                                 : shown.index;
    // In C++, % of a negative number is negative, so count is added before the second %. For
    // example, from 0 stepping -1 with 5 items gives (-1 + 5) % 5 = 4, the last item.
    const std::int64_t to = ((from + step) % shown.count + shown.count) % shown.count;
    // Stamping the anchor with the current time makes it newer than the last showing, so the next
    // run and the next step both start from it.
    if (!record.KeepAnchor(meter, ItemAnchor{MillisecondsNow(), to}))
        return Fail(kExitTrouble, "cannot keep the step: " + record.Problem());
    // Wakes the --watch runs showing this meter, so they show the new item at once instead of at
    // their next round.
    WakeWatchers(found->second.watchers);
    return kExitDone;
}

}  // namespace newsmeter
