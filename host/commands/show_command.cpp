#include "host/commands/show_command.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands/command_line.h"
#include "host/commands/opener.h"
#include "host/messages.h"
#include "host/plugin/session.h"
#include "host/run/bounded_fetch.h"
#include "host/run/show_run.h"

#ifndef VARDEL_VERSION
#define VARDEL_VERSION "unknown"
#endif

namespace newsmeter {
namespace {

const char kUsage[] =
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
    "\n"
    "  FOLDER              the host folder; the plug-in reads its site list from\n"
    "                      FOLDER/plugins/Vardel/Vardel2.ini. newsmeter works inside\n"
    "                      FOLDER, so relative feed addresses resolve against it.\n"
    "                      Without FOLDER, every command takes\n"
    "                      $XDG_CONFIG_HOME/newsmeter, else ~/.config/newsmeter\n"
    "                      (made by add, sites add and sites import)\n"
    "  --once              show every meter's text once and exit (the default;\n"
    "                      not with --watch, --notify or --on-new)\n"
    "  --watch             keep showing the meters; show the texts again when one\n"
    "                      changes. It sleeps until a meter is due (its\n"
    "                      Refreshrate), a turn of --rotate, an edit of the\n"
    "                      profile or site list (taken as a new start would) or\n"
    "                      the network back after a failure. SIGUSR1 starts a\n"
    "                      round at once, SIGHUP starts newsmeter anew; SIGINT\n"
    "                      and SIGTERM end it (status 0, also while its reader\n"
    "                      reads nothing), and so does the end of its reader\n"
    "                      (standard output closed, the parent gone)\n"
    "  --interval SEC      the least time between two rounds of --watch, 0.1 to\n"
    "                      86400 (default 1); not a period: each meter is asked\n"
    "                      when its hold runs out\n"
    "  --wait SEC          how long a run without --watch waits for its sites,\n"
    "                      0.1 to 86400 (default 3, or $NEWSMETER_WAIT): a site\n"
    "                      that takes longer is fetched on in the background\n"
    "                      for the next run, and its meter shows as updating\n"
    "                      (its stored text as stale; without one, in error)\n"
    "  --notify            with --watch: a desktop notification for each new item\n"
    "                      (its meter, its title; a click opens the story), one\n"
    "                      for more than five of a meter at once; what was there\n"
    "                      at the first round, or before a restart, is not new\n"
    "  --on-new PROGRAM    with --watch: PROGRAM (and its own arguments, split\n"
    "                      as a shell would but run without one) for each new\n"
    "                      item, with \"--\" and its title and link as the last\n"
    "                      arguments, and the meter's name, title and link in\n"
    "                      NEWSMETER_METER, NEWSMETER_TITLE, NEWSMETER_LINK;\n"
    "                      detached, at most 4 at once (100 more wait)\n"
    "  --rotate SEC        a meter of several items shows one at a time, each for\n"
    "                      SEC seconds (0.1 to 86400), in turn (by the clock;\n"
    "                      next and previous step them)\n"
    "  --max-length N      cut each meter's line to N display columns, 1 to 100000\n"
    "                      (\"\xE2\x80\xA6\" included; wide characters two, accents none)\n"
    "  --scroll COLUMNS    a marquee: a window of exactly COLUMNS display columns\n"
    "                      (1 to 1000) that moves across each meter's items, a\n"
    "                      column every 0.25 s, resting 2 s at each item's start;\n"
    "                      open opens the item at its start, next and previous\n"
    "                      move it (not with --rotate or --max-length)\n"
    "  --format FORMAT     plain (the default): the texts as they are;\n"
    "                      waybar: a JSON object per meter and round (text,\n"
    "                      tooltip, class ok/stale/error, alt = the meter's name;\n"
    "                      for a meter of unread items alt = the unread count\n"
    "                      and class unread besides while there are some);\n"
    "                      i3blocks: per meter full text, short text and, when\n"
    "                      stale or in error, a colour, one per line (with\n"
    "                      --watch, for a persistent block with format=json: an\n"
    "                      i3bar JSON object with full_text, short_text, color,\n"
    "                      urgent, and clicks read on standard input); i3bar:\n"
    "                      the i3bar protocol for status_command, a block per\n"
    "                      meter (instance = its name), the bar's clicks read\n"
    "                      on standard input (1 open, 2 read, 4 previous, 5 next);\n"
    "                      polybar: a line per meter, in colour when\n"
    "                      stale or in error, and nothing on standard error;\n"
    "                      tmux: a line per meter for #(...), # shown as\n"
    "                      \xEF\xBC\x83 (U+FF03), in #[fg=...] when stale or in\n"
    "                      error; conky: the lines for ${execpi ...}, $ doubled,\n"
    "                      in ${color ...} when stale or in error; lemonbar: a\n"
    "                      line per meter for ... | lemonbar | sh, in click\n"
    "                      areas (1 open, 2 read, 4 previous, 5 next) whose\n"
    "                      commands lemonbar prints, % doubled, in %{F#...}\n"
    "                      when stale or in error.\n"
    "                      The bar formats print one line or block per meter, in\n"
    "                      UTF-8; a bar module shows one: use --meter NAME. A\n"
    "                      meter of unread items has its unread count before\n"
    "                      its text, \"(3) \", in the formats but waybar\n"
    "  --pango             in the waybar, i3blocks and i3bar formats, escape the\n"
    "                      texts for Pango markup (& < > \" ')\n"
    "  --profile FILE      the host profile (default FOLDER/newsmeter.ini): one\n"
    "                      section per meter, all sections but [DLF] and\n"
    "                      [newsmeter], or those that \"meters=a,b\" of section\n"
    "                      [newsmeter] lists, in order\n"
    "  --meter NAME        show only this meter (may be repeated)\n"
    "  --library PATH      the plug-in (default: Vardel2.so next to newsmeter, else\n"
    "                      ../lib/vardel/Vardel2.so from newsmeter's folder)\n"
    "  --raw               print the texts exactly as the plug-in returns them\n"
    "                      (its code page, with its codes %b and %l); plain only,\n"
    "                      not with --separator, --break, --pango, --rotate or\n"
    "                      --max-length\n"
    "  --separator TEXT    what %l becomes (default \" \xE2\x80\x94 \")\n"
    "  --break TEXT        what %b becomes (default a line break; in the bar\n"
    "                      formats the separator, as a meter is one line there)\n"
    "  --verbose           the plug-in's own lines on standard error as well\n"
    "                      (\"Vardel2: ...\": its raw report of a failure, which\n"
    "                      newsmeter otherwise says in its own words only)\n"
    "  -h, --help          show this text\n"
    "  -V, --version       show newsmeter's version\n"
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

enum OptionCode {
    kOnce = 256,
    kWatch,
    kInterval,
    kWait,
    kRotate,
    kMaxLength,
    kScroll,
    kFormat,
    kPango,
    kProfile,
    kMeter,
    kLibrary,
    kRaw,
    kSeparatorOption,
    kBreak,
    kNotify,
    kOnNew,
    kVerbose,
};

const option kLongOptions[] = {
    {"once", no_argument, nullptr, kOnce},
    {"watch", no_argument, nullptr, kWatch},
    {"interval", required_argument, nullptr, kInterval},
    {"wait", required_argument, nullptr, kWait},
    {"rotate", required_argument, nullptr, kRotate},
    {"max-length", required_argument, nullptr, kMaxLength},
    {"scroll", required_argument, nullptr, kScroll},
    {"format", required_argument, nullptr, kFormat},
    {"pango", no_argument, nullptr, kPango},
    {"profile", required_argument, nullptr, kProfile},
    {"meter", required_argument, nullptr, kMeter},
    {"library", required_argument, nullptr, kLibrary},
    {"raw", no_argument, nullptr, kRaw},
    {"separator", required_argument, nullptr, kSeparatorOption},
    {"break", required_argument, nullptr, kBreak},
    {"notify", no_argument, nullptr, kNotify},
    {"on-new", required_argument, nullptr, kOnNew},
    {"verbose", no_argument, nullptr, kVerbose},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The option as given, without an "=value".
std::string OptionWord(const char* arg) {
    const std::string word = arg ? arg : "";
    return word.substr(0, word.find('='));
}

// What an option given without its value needs, for the message.
std::string ValueNeeded(const std::string& option) {
    if (option == "--interval" || option == "--rotate" || option == "--wait") return option + " needs a number of seconds";
    if (option == "--max-length" || option == "--scroll") return option + " needs a number of columns";
    if (option == "--format") return "--format needs " + FormatNames();
    if (option == "--profile") return "--profile needs a file";
    if (option == "--meter") return "--meter needs a name";
    if (option == "--library") return "--library needs a path";
    if (option == "--on-new") return "--on-new needs a program";
    return option + " needs a text";
}

bool ParseLength(const std::string& text, std::size_t& length) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end || value < 1 || value > 100000) return false;
    length = static_cast<std::size_t>(value);
    return true;
}

// Parses the arguments; returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& options) {
    opterr = 0;  // the messages are ours
    // The wait of one-shot runs for all of a user's bars; --wait before it.
    if (const char* wait = std::getenv(kWaitVariable); wait && *wait && !ParseSeconds(wait, options.run.waitSeconds))
        return Fail(kExitUsage, SecondsWanted(kWaitVariable, wait));
    std::vector<std::string> given;  // the long options, for the conflicts
    for (;;) {
        optopt = 0;
        const int code = getopt_long(argc, argv, ":hV", kLongOptions, nullptr);
        if (code == -1) break;
        for (const option& known : kLongOptions)
            if (known.name && known.val == code) given.push_back(std::string("--") + known.name);
        const std::string value = optarg ? optarg : "";
        switch (code) {
            case 'h': std::fputs(kUsage, stdout); return kExitDone;
            case 'V': std::printf("newsmeter %s\n", VARDEL_VERSION); return kExitDone;
            case kOnce: options.run.watch = false; break;
            case kWatch: options.run.watch = true; break;
            case kRaw: options.run.show.display.raw = true; break;
            case kPango: options.run.show.pango = true; break;
            case kInterval:
                if (!ParseSeconds(value, options.run.intervalSeconds))
                    return Fail(kExitUsage, SecondsWanted("--interval", value));
                break;
            case kWait:
                if (!ParseSeconds(value, options.run.waitSeconds)) return Fail(kExitUsage, SecondsWanted("--wait", value));
                break;
            case kRotate:
                if (!ParseSeconds(value, options.run.show.rotateSeconds))
                    return Fail(kExitUsage, SecondsWanted("--rotate", value));
                break;
            case kMaxLength:
                if (!ParseLength(value, options.run.show.maxLength))
                    return Fail(kExitUsage, "--max-length needs a number of columns from 1 to 100000, not \"" +
                                                value + "\"");
                break;
            case kScroll:
                if (!ParseLength(value, options.run.show.scrollColumns) || options.run.show.scrollColumns > 1000)
                    return Fail(kExitUsage, "--scroll needs a number of columns from 1 to 1000, not \"" + value + "\"");
                break;
            case kFormat:
                options.run.show.format = FindFormat(value);
                if (!options.run.show.format)
                    return Fail(kExitUsage, FormatWanted(value));
                break;
            case kProfile: options.request.profile = value; break;
            case kLibrary: options.request.library = value; break;
            case kMeter: options.request.meters.push_back(value); break;
            case kSeparatorOption:
                options.run.show.display.separator = value;
                options.run.show.separatorGiven = true;
                break;
            case kBreak:
                options.run.show.display.lineBreak = value;
                options.run.show.breakGiven = true;
                break;
            case kNotify: options.run.alerts.notify = true; break;
            case kVerbose: break;  // taken before the command (main)
            case kOnNew:
                if (value.find_first_not_of(" \t") == std::string::npos) return Fail(kExitUsage, "--on-new needs a program");
                options.run.alerts.onNew = value;
                break;
            case ':': return Fail(kExitUsage, ValueNeeded(OptionWord(argv[optind - 1])));
            default: {
                // An unknown short option is optopt; an unknown long one the word before optind.
                const std::string word =
                    optopt ? std::string("-") + static_cast<char>(optopt) : OptionWord(argv[optind - 1]);
                return Fail(kExitUsage, "unknown option " + word + " (see --help)");
            }
        }
    }
    if (argc - optind > 1) return Fail(kExitUsage, "only one host folder, please (see --help)");
    // What --notify and --on-new announce is new to a watching run. (--interval,
    // which paces --watch, stays harmless with --once: bar commands made from a
    // --watch command keep it.)
    if (const int status = RefuseConflicts(given, {{"--once", "--watch"},
                                                   {"--once", "--notify"},
                                                   {"--once", "--on-new"},
                                                   {"--raw", "--separator"},
                                                   {"--raw", "--break"},
                                                   {"--raw", "--pango"},
                                                   {"--raw", "--scroll"},
                                                   {"--scroll", "--rotate"},
                                                   {"--scroll", "--max-length"}});
        status >= 0)
        return status;
    options.request.folder = optind < argc ? argv[optind] : "";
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
    options.run.arguments.assign(argv, argv + argc);  // as given: the option parser reorders argv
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
