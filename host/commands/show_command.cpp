#include "host/commands/show_command.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands/command_line.h"
#include "host/commands/opener.h"
#include "host/commands/show_options.h"
#include "host/messages.h"
#include "host/plugin/session.h"
#include "host/run/bounded_fetch.h"
#include "host/run/show_run.h"

#ifndef VARDEL_VERSION
#define VARDEL_VERSION "unknown"
#endif

namespace newsmeter {
namespace {

const char kUsageHead[] =
    "usage: newsmeter [--once | --watch] [options] [FOLDER]\n"
    "       newsmeter open [--meter NAME] [--item N] [--format FORMAT] [options]\n"
    "                      [FOLDER]\n"
    "       newsmeter next|previous [--meter NAME] [--format FORMAT] [--profile FILE]\n"
    "                               [FOLDER]\n"
    "       newsmeter read|unread [--meter NAME] [--item N | --all] [options]\n"
    "                             [FOLDER]\n"
    "       newsmeter add ADDRESS [METER] [--library PATH] [FOLDER]\n"
    "       newsmeter fetches [FOLDER]\n"
    "       newsmeter configure [--meter NAME] [--profile FILE] [--library PATH]\n"
    "                           [FOLDER]\n"
    "       newsmeter options [--profile FILE] [--library PATH] [FOLDER]\n"
    "       newsmeter sites list|add|remove|rename|set|import|export ... [FOLDER]\n"
    "       newsmeter meters add|list|rename|remove ... [FOLDER]\n"
    "       newsmeter check [--profile FILE] [FOLDER]\n"
    "\n"
    "Shows the news meters of a host profile through the Vardel2 plug-in.\n"
    "\n";

// After the options.
const char kUsageTail[] =
    "\n"
    "  add                 a feed (or the feed a web page names) as a new site\n"
    "                      and a meter of its newest headline, in one step,\n"
    "                      printing the headline (see newsmeter add --help)\n"
    "  open                open the story of the headline on screen (see\n"
    "                      newsmeter open --help)\n"
    "  next, previous      the next or previous headline of a meter shown one\n"
    "                      item at a time (see newsmeter next --help)\n"
    "  read, unread        mark the headline on screen, the Nth or all read, or\n"
    "                      unread again (see newsmeter read --help)\n"
    "  fetches             what each site's last fetch came to, and since when\n"
    "  configure           set one meter up with the plug-in's dialog and save it\n"
    "                      into the host profile (see newsmeter configure --help)\n"
    "  options             the plug-in's options dialog (newsmeter options --help)\n"
    "  sites               the site list: list, add, remove, rename, set an\n"
    "                      address, import and export OPML (see newsmeter sites\n"
    "                      --help)\n"
    "  meters              add a new meter of a site, without a file editor (an\n"
    "                      Atom feed gets the Freestyle settings it needs); list,\n"
    "                      rename and remove meters (newsmeter meters --help)\n"
    "  check               every problem of every meter's set-up, fetching nothing\n"
    "\n"
    "With more than one meter the plain format puts a line with the meter's name\n"
    "in brackets before each text; a meter without news shows as an empty line.\n"
    "A failed fetch is told on standard error, once until its site's outcome\n"
    "changes: \"newsmeter: SITE: ADDRESS: REASON\". What the last attempt came to\n"
    "is kept in ~/.cache/vardel/newsmeter/ and shown by every run until a later\n"
    "attempt succeeds. In a bar format a run that cannot be set up (no profile,\n"
    "no meter of --meter, no plug-in) shows the reason as a meter in error.\n"
    "\n"
    "Exit status: 0 done; 1 library, folder or profile missing or unusable, or a\n"
    "meter of --meter has no section; 2 wrong arguments (options that contradict\n"
    "each other, a web address or a file as FOLDER, a command after FOLDER) or\n"
    "a number out of its bounds; 3 (--once, plain) a meter's feed could not be\n"
    "had (its site's last fetch failed) or a meter is set up wrong; 33 (--once\n"
    "--format i3blocks) a meter is in error, which i3blocks shows as urgent (a\n"
    "stale text is shown in its colour there, with status 0); the waybar, i3bar,\n"
    "polybar, tmux, conky and lemonbar formats end with 0 (the class or colour\n"
    "tells).\n";

struct Options {
    RunOptions run;
    SessionRequest request;
};

std::string Usage() { return kUsageHead + OptionsHelp(ShowCommandOptions(), 22) + kUsageTail; }

bool ParseLength(const std::string& text, std::size_t& length) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end || value < 1 || value > 100000) return false;
    length = static_cast<std::size_t>(value);
    return true;
}

// An option's value into the options; -1 to go on, else the exit status.
int TakeShowOption(const GivenOption& given, Options& options) {
    const std::string name = given.option->name;
    const std::string& value = given.value;
    RunOptions& run = options.run;
    if (name == "--help") {
        std::fputs(Usage().c_str(), stdout);
        return kExitDone;
    }
    if (name == "--version") {
        std::printf("newsmeter %s\n", VARDEL_VERSION);
        return kExitDone;
    }
    if (name == "--once") run.watch = false;
    if (name == "--watch") run.watch = true;
    if (name == "--raw") run.show.display.raw = true;
    if (name == "--pango") run.show.pango = true;
    if (name == "--notify") run.alerts.notify = true;
    if (name == "--interval" && !ParseSeconds(value, run.intervalSeconds))
        return Fail(kExitUsage, SecondsWanted(name, value));
    if (name == "--wait" && !ParseSeconds(value, run.waitSeconds)) return Fail(kExitUsage, SecondsWanted(name, value));
    if (name == "--rotate" && !ParseSeconds(value, run.show.rotateSeconds))
        return Fail(kExitUsage, SecondsWanted(name, value));
    if (name == "--max-length" && !ParseLength(value, run.show.maxLength))
        return Fail(kExitUsage, "--max-length needs a number of columns from 1 to 100000, not \"" + value + "\"");
    if (name == "--scroll" && (!ParseLength(value, run.show.scrollColumns) || run.show.scrollColumns > 1000))
        return Fail(kExitUsage, "--scroll needs a number of columns from 1 to 1000, not \"" + value + "\"");
    if (name == "--format" && !(run.show.format = FindFormat(value))) return Fail(kExitUsage, FormatWanted(value));
    if (name == "--profile") options.request.profile = value;
    if (name == "--library") options.request.library = value;
    if (name == "--meter") options.request.meters.push_back(value);
    if (name == "--separator") {
        run.show.display.separator = value;
        run.show.separatorGiven = true;
    }
    if (name == "--break") {
        run.show.display.lineBreak = value;
        run.show.breakGiven = true;
    }
    if (name == "--on-new") {
        if (value.find_first_not_of(" \t") == std::string::npos) return Fail(kExitUsage, "--on-new needs a program");
        run.alerts.onNew = value;
    }
    // --verbose is taken before the command (main).
    return -1;
}

// Parses the arguments; returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& options) {
    // The wait of one-shot runs for all of a user's bars; --wait before it.
    if (const char* wait = std::getenv(kWaitVariable); wait && *wait && !ParseSeconds(wait, options.run.waitSeconds))
        return Fail(kExitUsage, SecondsWanted(kWaitVariable, wait));
    const OptionTable& table = ShowCommandOptions();
    ParsedArguments parsed;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const int status = ParseOptions(table, args, parsed,
                                        [&](const GivenOption& given) { return TakeShowOption(given, options); });
        status >= 0)
        return status;
    if (const int status = RefuseSecondFolder(table, parsed); status >= 0) return status;
    // What --notify and --on-new announce is new to a watching run. (--interval,
    // which paces --watch, stays harmless with --once: bar commands made from a
    // --watch command keep it.)
    if (const int status = RefuseConflicts(table, parsed); status >= 0) return status;
    options.request.folder = parsed.operands.empty() ? "" : parsed.operands.front();
    if (const int status = TakeHostFolder(options.request.folder, "newsmeter [--once | --watch] [options] [FOLDER]");
        status >= 0)
        return status;
    if (options.run.show.display.raw && options.run.show.format != &PlainFormat())
        return Fail(kExitUsage, "--raw goes with the plain format only");
    if (options.run.show.display.raw && (options.run.show.rotateSeconds > 0 || options.run.show.maxLength))
        return Fail(kExitUsage, "--raw shows the texts as they are: no --rotate or --max-length");
    if (options.run.alerts.Any() && !options.run.watch)
        return Fail(kExitUsage, "--notify and --on-new announce new items while newsmeter watches: add --watch");
#if defined(_WIN32)
    if (options.run.alerts.Any())
        return Fail(kExitUsage, "--notify and --on-new are not in newsmeter for Windows");
    // One item at a time needs the items the Linux plug-in reports.
    if (options.run.show.rotateSeconds > 0) return Fail(kExitUsage, "--rotate is not in newsmeter for Windows");
#endif
    return -1;
}

// This program for a click command that a shell runs later, maybe elsewhere: a
// path made absolute, a bare name as it is (found on the PATH as it was now).
std::string ProgramForClicks(const char* argv0) {
    const std::string given = argv0 ? argv0 : "newsmeter";
    if (given.find('/') == std::string::npos) return given;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(given, ec);
    return ec ? given : absolute.lexically_normal().string();
}

}  // namespace

int RunShowCommand(int argc, char** argv) {
    Options options;
    options.run.show.display = DisplayOptionsForLocale();
    options.run.arguments.assign(argv, argv + argc);
    std::error_code ec;
    options.run.startFolder = std::filesystem::current_path(ec).string();
    if (const int status = ParseArguments(argc, argv, options); status >= 0) return status;
    options.run.show.persistent = options.run.watch;
    options.run.request = options.request;
    options.run.program = argv[0];
    options.run.alerts.open = [](const std::string& link) { StartOpener(link); };
    Session session;
    // A bar shows a run that cannot be set up as a meter in error.
    const bool bar = options.run.show.format != &PlainFormat();
    std::string problem;
    if (const int status = PrepareSession(options.request, argv[0], session, bar ? &problem : nullptr); status >= 0)
        return bar ? ShowSetupError(options.run, problem, status) : status;
    options.run.show.clicks = {ProgramForClicks(argv[0]), session.folder, session.profile, session.library};
    const int status = ShowMeters(options.run, session);
    if (!options.run.watch) EndAtOnce(status);
    return status;
}

}  // namespace newsmeter
