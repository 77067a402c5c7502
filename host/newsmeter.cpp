// newsmeter: a command-line host for the Vardel2 news plug-in, for terminals,
// scripts and status bars. It loads the plug-in by path, opens one meter per
// section of its host profile and shows the texts GetNews returns, once or
// whenever they change. It uses the plug-in's exports only.
#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bar_text.h"
#include "check_command.h"
#include "configure_command.h"
#include "display.h"
#include "fetch_record.h"
#include "fetch_status.h"
#include "fetches_command.h"
#include "host_profile.h"
#include "meter_items.h"
#include "meter_state.h"
#include "open_command.h"
#include "plugin_host.h"
#include "session.h"
#include "setup_review.h"
#if !defined(_WIN32)
#include "meters_command.h"
#include "sites_command.h"
#endif

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

#ifndef VARDEL_VERSION
#define VARDEL_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace newsmeter {
namespace {

const char kUsage[] =
    "usage: newsmeter [--once | --watch] [options] FOLDER\n"
    "       newsmeter open [--meter NAME] [--item N | --rotate SEC] [options] FOLDER\n"
    "       newsmeter fetches FOLDER\n"
    "       newsmeter configure [--meter NAME] [--profile FILE] [--library PATH] FOLDER\n"
    "       newsmeter options [--profile FILE] [--library PATH] FOLDER\n"
    "       newsmeter sites list|add|remove|rename|import|export ... FOLDER\n"
    "       newsmeter meters add METER SITE [options] FOLDER\n"
    "       newsmeter check [--profile FILE] FOLDER\n"
    "\n"
    "Shows the news meters of a host profile through the Vardel2 plug-in.\n"
    "\n"
    "  FOLDER              the host folder; the plug-in reads its site list from\n"
    "                      FOLDER/plugins/Vardel/Vardel2.ini. newsmeter works inside\n"
    "                      FOLDER, so relative feed addresses resolve against it.\n"
    "  --once              show every meter's text once and exit (the default)\n"
    "  --watch             keep asking for news; show the texts again when one\n"
    "                      changes. SIGUSR1 starts a new round at once; SIGINT and\n"
    "                      SIGTERM end it (status 0), and so does the end of its\n"
    "                      reader (standard output closed, the parent gone)\n"
    "  --interval SEC      seconds between two rounds of --watch (default 1)\n"
    "  --rotate SEC        a meter of several items shows one at a time, each for\n"
    "                      SEC seconds, in turn (by the clock, so that\n"
    "                      \"open --rotate SEC\" opens the one on screen)\n"
    "  --max-length N      cut each meter's line to N characters (\"\xE2\x80\xA6\" included)\n"
    "  --format FORMAT     plain (the default): the texts as they are;\n"
    "                      waybar: a JSON object per meter and round (text,\n"
    "                      tooltip, class ok/stale/error, alt = the meter's name);\n"
    "                      i3blocks: per meter full text, short text and, when\n"
    "                      stale or in error, a colour, one per line (with\n"
    "                      --watch, for a persistent block with format=json: an\n"
    "                      i3bar JSON object with full_text, short_text, color,\n"
    "                      urgent); polybar: a line per meter, in colour when\n"
    "                      stale or in error, and nothing on standard error.\n"
    "                      The bar formats print one line or block per meter, in\n"
    "                      UTF-8; a bar module shows one: use --meter NAME\n"
    "  --pango             in the waybar and i3blocks formats, escape the texts for\n"
    "                      Pango markup (& < > \" ')\n"
    "  --profile FILE      the host profile (default FOLDER/newsmeter.ini): one\n"
    "                      section per meter, all sections but [DLF] and\n"
    "                      [newsmeter], or those that \"meters=a,b\" of section\n"
    "                      [newsmeter] lists, in order\n"
    "  --meter NAME        show only this meter (may be repeated)\n"
    "  --library PATH      the plug-in (default: Vardel2.so next to newsmeter, else\n"
    "                      ../lib/vardel/Vardel2.so from newsmeter's folder, else\n"
    "                      build/linux/Vardel2.so)\n"
    "  --raw               print the texts exactly as the plug-in returns them\n"
    "                      (its code page, with its codes %b and %l); plain only\n"
    "  --separator TEXT    what %l becomes (default \" \xE2\x80\x94 \")\n"
    "  --break TEXT        what %b becomes (default a line break; in the bar\n"
    "                      formats the separator, as a meter is one line there)\n"
    "  -h, --help          show this text\n"
    "  -V, --version       show newsmeter's version\n"
    "\n"
    "  open                hand the link of a meter's item to xdg-open (see\n"
    "                      newsmeter open --help)\n"
    "  fetches             what each site's last fetch came to, and since when\n"
    "  configure           set one meter up with the plug-in's dialog and save it\n"
    "                      into the host profile (see newsmeter configure --help)\n"
    "  options             the plug-in's options dialog (newsmeter options --help)\n"
    "  sites               the site list: list, add, remove, rename, import and\n"
    "                      export OPML (see newsmeter sites --help)\n"
    "  meters add          a new meter of a site, without a file editor; an Atom\n"
    "                      feed gets the Freestyle settings it needs (newsmeter\n"
    "                      meters --help)\n"
    "  check               every problem of every meter's set-up, fetching nothing\n"
    "\n"
    "With more than one meter the plain format puts a line with the meter's name\n"
    "in brackets before each text; a meter without news shows as an empty line.\n"
    "A failed fetch is told on standard error, once until its site's outcome\n"
    "changes: \"newsmeter: SITE: ADDRESS: REASON\". What the last attempt came to\n"
    "is kept in ~/.cache/vardel/newsmeter/ and shown by every run until a later\n"
    "attempt succeeds.\n"
    "\n"
    "Exit status: 0 done; 1 library, folder or profile missing or unusable;\n"
    "2 wrong arguments; 3 (--once) a meter's feed could not be had (its site's\n"
    "last fetch failed) or a meter is set up wrong; 33 (--once --format i3blocks)\n"
    "a meter has nothing to show because its feed could not be had, which i3blocks shows as urgent (a stale\n"
    "text is shown in its colour there, with status 0); --format polybar ends\n"
    "with 0 (the colour tells).\n";

enum class Format { Plain, Waybar, I3blocks, Polybar };

struct Options {
    bool watch = false;
    Format format = Format::Plain;
    bool pango = false;
    bool separatorGiven = false;
    bool breakGiven = false;
    double intervalSeconds = 1.0;
    double rotateSeconds = 0;  // 0: every item at once
    std::size_t maxLength = 0;
    SessionRequest request;
    DisplayOptions display;
};

// --- arguments ------------------------------------------------------------------------

enum OptionCode {
    kOnce = 256,
    kWatch,
    kInterval,
    kRotate,
    kMaxLength,
    kFormat,
    kPango,
    kProfile,
    kMeter,
    kLibrary,
    kRaw,
    kSeparatorOption,
    kBreak,
};

const option kLongOptions[] = {
    {"once", no_argument, nullptr, kOnce},
    {"watch", no_argument, nullptr, kWatch},
    {"interval", required_argument, nullptr, kInterval},
    {"rotate", required_argument, nullptr, kRotate},
    {"max-length", required_argument, nullptr, kMaxLength},
    {"format", required_argument, nullptr, kFormat},
    {"pango", no_argument, nullptr, kPango},
    {"profile", required_argument, nullptr, kProfile},
    {"meter", required_argument, nullptr, kMeter},
    {"library", required_argument, nullptr, kLibrary},
    {"raw", no_argument, nullptr, kRaw},
    {"separator", required_argument, nullptr, kSeparatorOption},
    {"break", required_argument, nullptr, kBreak},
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
    if (option == "--interval" || option == "--rotate") return option + " needs a number of seconds";
    if (option == "--max-length") return "--max-length needs a number of characters";
    if (option == "--format") return "--format needs plain, waybar, i3blocks or polybar";
    if (option == "--profile") return "--profile needs a file";
    if (option == "--meter") return "--meter needs a name";
    if (option == "--library") return "--library needs a path";
    return option + " needs a text";
}

bool ParseLength(const std::string& text, std::size_t& length) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end || value < 1 || value > 100000) return false;
    length = static_cast<std::size_t>(value);
    return true;
}

bool ParseFormat(const std::string& text, Format& format) {
    if (text == "plain") format = Format::Plain;
    else if (text == "waybar") format = Format::Waybar;
    else if (text == "i3blocks") format = Format::I3blocks;
    else if (text == "polybar") format = Format::Polybar;
    else return false;
    return true;
}

// Parses the arguments; returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& options) {
    opterr = 0;  // the messages are ours
    for (;;) {
        optopt = 0;
        const int code = getopt_long(argc, argv, ":hV", kLongOptions, nullptr);
        if (code == -1) break;
        const std::string value = optarg ? optarg : "";
        switch (code) {
            case 'h': std::fputs(kUsage, stdout); return kExitDone;
            case 'V': std::printf("newsmeter %s\n", VARDEL_VERSION); return kExitDone;
            case kOnce: options.watch = false; break;
            case kWatch: options.watch = true; break;
            case kRaw: options.display.raw = true; break;
            case kPango: options.pango = true; break;
            case kInterval:
                if (!ParseSeconds(value, options.intervalSeconds))
                    return Fail(kExitUsage, "--interval needs a number of seconds above 0, not \"" + value + "\"");
                break;
            case kRotate:
                if (!ParseSeconds(value, options.rotateSeconds))
                    return Fail(kExitUsage, "--rotate needs a number of seconds above 0, not \"" + value + "\"");
                break;
            case kMaxLength:
                if (!ParseLength(value, options.maxLength))
                    return Fail(kExitUsage, "--max-length needs a number of characters above 0, not \"" + value + "\"");
                break;
            case kFormat:
                if (!ParseFormat(value, options.format))
                    return Fail(kExitUsage,
                                "--format needs plain, waybar, i3blocks or polybar, not \"" + value + "\"");
                break;
            case kProfile: options.request.profile = value; break;
            case kLibrary: options.request.library = value; break;
            case kMeter: options.request.meters.push_back(value); break;
            case kSeparatorOption:
                options.display.separator = value;
                options.separatorGiven = true;
                break;
            case kBreak:
                options.display.lineBreak = value;
                options.breakGiven = true;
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
    if (optind >= argc) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (argc - optind > 1) return Fail(kExitUsage, "only one host folder, please (see --help)");
    options.request.folder = argv[optind];
    if (options.display.raw && options.format != Format::Plain)
        return Fail(kExitUsage, "--raw goes with the plain format only");
    if (options.display.raw && (options.rotateSeconds > 0 || options.maxLength))
        return Fail(kExitUsage, "--raw shows the texts as they are: no --rotate or --max-length");
    return -1;
}

struct Meter {
    std::string name;
    std::string site;  // its profile's SiteName, in UTF-8
    std::int32_t instance = 0;
    std::string text;  // as GetNews returned it last
    std::string setupError;  // why it is set up wrong, or empty
    // The instance that gives the meter's items one by one (--rotate); 0: none.
    std::int32_t itemsInstance = 0;
    std::string itemsText;
};

// --- signals ------------------------------------------------------------------------
//
// --watch sleeps until the next round or a signal: SIGUSR1 asks for a round at
// once, SIGINT and SIGTERM for the end, and so does the end of its reader: a bar
// that ends (or is restarted) closes the pipe newsmeter writes to, and may leave
// it to another parent. The wait notices either within a second, also when
// nothing is to be printed for hours. The handlers note the signal and wake the
// wait (a byte into a pipe the wait polls), so a signal that comes during a
// plug-in call is seen as soon as the call returns. A stop gives the plug-in
// call under way, and the shutdown after it, kStopGraceSeconds; past that the
// process ends at once (the plug-in replaces its files whole, so none is left
// torn).

volatile std::sig_atomic_t g_stopAsked = 0;
volatile std::sig_atomic_t g_roundAsked = 0;
volatile std::sig_atomic_t g_inPluginCall = 0;
constexpr unsigned kStopGraceSeconds = 2;
// How often the wait looks whether the reader is still there.
constexpr double kReaderCheckMs = 1000;

#if defined(_WIN32)
HANDLE g_wake = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
    g_stopAsked = 1;
    if (g_wake) SetEvent(g_wake);
    return TRUE;
}

bool CatchSignals(std::string&) {
    g_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    return true;
}

void LimitStopTime() {}

// Waits for the deadline or a stop.
void WaitForNextRound(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stopAsked) {
        const double left =
            std::chrono::duration<double, std::milli>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        WaitForSingleObject(g_wake, static_cast<DWORD>(std::ceil(std::min(left, 3.6e6))));
    }
}
#else
int g_wakePipe[2] = {-1, -1};

void OnStopTimeOver(int) { _exit(kExitDone); }

void OnSignal(int signal) {
    const int saved = errno;
    if (signal == SIGUSR1) {
        g_roundAsked = 1;
    } else {
        g_stopAsked = 1;
        if (g_inPluginCall) alarm(kStopGraceSeconds);
    }
    if (g_wakePipe[1] >= 0 && write(g_wakePipe[1], "!", 1) < 0) {
        // A full pipe wakes the wait all the same.
    }
    errno = saved;
}

bool MakeWakePipe(std::string& error) {
    if (pipe(g_wakePipe) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    for (const int fd : g_wakePipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return true;
}

pid_t g_parent = 0;  // newsmeter's parent at the start

bool CatchSignals(std::string& error) {
    if (!MakeWakePipe(error)) return false;
    // A write to a reader that is gone fails (EPIPE) and ends the watch.
    std::signal(SIGPIPE, SIG_IGN);
    g_parent = getppid();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1}) sigaction(signal, &action, nullptr);
    struct sigaction timeOver {};
    timeOver.sa_handler = OnStopTimeOver;
    sigemptyset(&timeOver.sa_mask);
    sigaction(SIGALRM, &timeOver, nullptr);
    return true;
}

// After a stop, what is left to do gets the same grace as a call under way.
void LimitStopTime() { alarm(kStopGraceSeconds); }

void DrainWakePipe() {
    char bytes[64];
    while (read(g_wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

// True when standard output leads nowhere any more (the reading end of its pipe
// is closed, its terminal hung up), or newsmeter's parent has gone (it was
// handed to another process).
bool ReaderGone(short stdoutEvents) {
    if (stdoutEvents & (POLLERR | POLLHUP | POLLNVAL)) return true;
    return g_parent > 1 && getppid() != g_parent;
}

// Waits for the deadline, a round asked for or a stop.
void WaitForNextRound(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stopAsked && !g_roundAsked) {
        const double left =
            std::chrono::duration<double, std::milli>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        // Standard output is polled for its error conditions only (no events asked).
        pollfd fds[2] = {{g_wakePipe[0], POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        poll(fds, 2, static_cast<int>(std::ceil(std::min(left, kReaderCheckMs))));
        DrainWakePipe();
        if (ReaderGone(fds[1].revents)) g_stopAsked = 1;
    }
    g_roundAsked = 0;
}
#endif

// Marks the time spent inside the plug-in, for the grace a stop gives it. Not
// Allowed once a stop was asked for: the call is not to be made then. (Marked
// first and asked second, a stop is either seen here or finds the mark.)
class PluginCall {
public:
    PluginCall() { g_inPluginCall = 1; }
    ~PluginCall() { g_inPluginCall = 0; }
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;
    bool Allowed() const { return !g_stopAsked; }
};

// --- output -----------------------------------------------------------------------------

// Writes the text whole; false when it could not go out (its reader is gone).
bool Print(const std::string& out) {
    const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    return std::fflush(stdout) == 0 && written;
}

std::int64_t MillisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What a meter shows now: its whole text, or with --rotate the item whose turn
// it is (items without anything to show are left out of the turns; without
// any, nothing: a template's own text, such as a Ticker's " * ", is no news).
std::string ShownText(const Meter& meter, const Options& options, std::int64_t nowMs) {
    if (options.rotateSeconds <= 0 || !meter.itemsInstance) return meter.text;
    std::vector<std::string> items;
    for (std::string& item : SplitItems(meter.itemsText))
        if (HasText(item)) items.push_back(std::move(item));
    if (items.empty()) return {};
    return items[ItemOnScreen(options.rotateSeconds, items.size(), nowMs)];
}

// What is wrong with the meter: its set-up first (it cannot show anything as it
// is), else its site's last fetch.
MeterTrouble TroubleOf(const Meter& meter, const FetchStatus& fetches) {
    if (!meter.setupError.empty()) return MeterTrouble{true, "set up wrong: " + meter.setupError};
    return FetchTrouble(fetches.Last(meter.site), SecondsNow());
}

std::string PlainText(const std::vector<Meter>& meters, const Options& options, std::int64_t nowMs) {
    const DisplayOptions& display = options.display;
    std::string out;
    for (const Meter& meter : meters) {
        if (meters.size() > 1) out += "[" + meter.name + "]\n";
        const std::string text = ShownText(meter, options, nowMs);
        // A meter without news shows as an empty line, never as a lone separator.
        std::string shown = display.raw || HasText(text) ? ForDisplay(text, display) : "";
        // A list ends with the code for a line break; the meter's own line ends anyway.
        const std::string& tail = display.lineBreak;
        if (!display.raw && !tail.empty())
            while (shown.size() >= tail.size() && shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0)
                shown.resize(shown.size() - tail.size());
        if (options.maxLength) shown = CutLines(shown, options.maxLength, display.codec.OutputIsUtf8());
        out += shown;
        out += '\n';
    }
    return out;
}

BarOptions BarOptionsFor(const Options& options) {
    BarOptions bar;
    bar.pango = options.pango;
    if (options.separatorGiven) bar.separator = options.display.separator;
    bar.lineJoin = options.breakGiven ? options.display.lineBreak : bar.separator;
    bar.maxLength = options.maxLength;
    return bar;
}

BarMeter ForBar(const Meter& meter, const FetchStatus& fetches, const Options& options, const BarOptions& bar,
                std::int64_t nowMs) {
    const TextCodec& codec = options.display.codec;
    BarMeter shown;
    shown.name = meter.name;
    const std::string text = ShownText(meter, options, nowMs);
    shown.lines = MeterLines(codec.PluginToUtf8(text), bar.separator);
    if (options.rotateSeconds > 0) shown.allLines = MeterLines(codec.PluginToUtf8(meter.text), bar.separator);
    const MeterTrouble trouble = TroubleOf(meter, fetches);
    shown.state = StateOf(trouble, !shown.lines.empty());
    shown.trouble = trouble.reason;
    return shown;
}

// The bar format's output of one round.
std::string BarOutput(const std::vector<Meter>& meters, const FetchStatus& fetches, const Options& options,
                      std::int64_t nowMs) {
    const BarOptions bar = BarOptionsFor(options);
    std::string out;
    for (const Meter& meter : meters) {
        const BarMeter shown = ForBar(meter, fetches, options, bar, nowMs);
        switch (options.format) {
            case Format::Waybar: out += WaybarLine(shown, bar); break;
            case Format::I3blocks: out += options.watch ? I3barLine(shown, bar) : I3blocksBlock(shown, bar); break;
            case Format::Polybar: out += PolybarLine(shown, bar); break;
            case Format::Plain: break;
        }
    }
    return out;
}

std::string RoundOutput(const std::vector<Meter>& meters, const FetchStatus& fetches, const Options& options,
                        std::int64_t nowMs) {
    if (options.format == Format::Plain) return PlainText(meters, options, nowMs);
    return BarOutput(meters, fetches, options, nowMs);
}

// The failures not told yet of the meters' sites, on standard error; never in
// the polybar format, where the bar would show them in place of the news.
void TellFailures(const std::vector<Meter>& meters, FetchStatus& fetches, const Options& options) {
    std::vector<std::string> sites;
    for (const Meter& meter : meters) sites.push_back(meter.site);
    const std::vector<std::string> lines = fetches.UntoldFailures(sites);
    if (options.format == Format::Polybar) return;
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// The exit status of --once: 3 when something is wrong with a meter; in the
// i3blocks format 33 when such a meter has nothing to show, else 0; in the
// polybar format 0, the colour tells.
int OnceStatus(const std::vector<Meter>& meters, const FetchStatus& fetches, const Options& options) {
    bool troubled = false, urgent = false;
    const std::int64_t nowMs = MillisecondsNow();
    for (const Meter& meter : meters) {
        const MeterTrouble trouble = TroubleOf(meter, fetches);
        if (!trouble.Any()) continue;
        troubled = true;
        if (StateOf(trouble, HasText(ShownText(meter, options, nowMs))) == MeterState::Error) urgent = true;
    }
    if (options.format == Format::I3blocks) return urgent ? kExitUrgent : kExitDone;
    if (options.format == Format::Polybar) return kExitDone;
    return troubled ? kExitNoFeed : kExitDone;
}

// --- the rounds -------------------------------------------------------------------------

// Asks the instance for its text; true when it changed.
bool Ask(PluginLibrary& plugin, std::int32_t instance, std::string& text) {
    const char* news = plugin.news(instance);
    const std::string now = news ? news : "";
    if (now == text) return false;
    text = now;
    return true;
}

// Asks for every meter's text (and items); stops early when a stop was asked for.
void Refresh(PluginLibrary& plugin, std::vector<Meter>& meters) {
    for (Meter& meter : meters) {
        {
            const PluginCall call;
            if (!call.Allowed()) return;
            Ask(plugin, meter.instance, meter.text);
        }
        if (!meter.itemsInstance) continue;
        const PluginCall call;
        if (!call.Allowed()) return;
        Ask(plugin, meter.itemsInstance, meter.itemsText);
    }
}

// What the fetch record holds now of the sites whose address is still the one
// it was fetched from, in place of what this run knew.
void AdoptRecord(const FetchRecord& record, const std::map<std::string, std::string>& addresses,
                 FetchStatus& fetches) {
    if (record.Usable()) fetches.Adopt(OfCurrentAddresses(record.Read(), addresses));
}

// The meters' set-up problems after a round: told on standard error, and the
// first of each meter's kept as its error.
void ReviewSetup(SetupReview& setup, PluginLibrary& plugin, const HostWindow& window, std::vector<Meter>& meters) {
    std::vector<MeterRound> round;
    for (const Meter& meter : meters) round.push_back({meter.text, meter.site});
    setup.AfterRound(plugin, window, round);
    for (std::size_t i = 0; i < meters.size(); ++i)
        meters[i].setupError = setup.Problems(i).empty() ? std::string() : setup.Problems(i).front().text;
}

void Watch(PluginLibrary& plugin, HostWindow& window, std::vector<Meter>& meters, const Options& options,
           const FetchRecord& record, const std::map<std::string, std::string>& addresses, SetupReview& setup) {
    const bool terminal = isatty(fileno(stdout));
    std::string shown;
    for (bool first = true; !g_stopAsked; first = false) {
        Refresh(plugin, meters);
        if (g_stopAsked) break;
        ReviewSetup(setup, plugin, window, meters);
        // Another run's attempt (a bar's one-shot, another watch) counts here too.
        AdoptRecord(record, addresses, window.Fetches());
        const std::int64_t nowMs = MillisecondsNow();
        const std::string now = RoundOutput(meters, window.Fetches(), options, nowMs);
        // Printed whenever what is shown changed (for the bars a class too); on a
        // terminal the plain texts are drawn again in place.
        if (now != shown || first) {
            const bool clear = terminal && options.format == Format::Plain;
            if (!Print((clear ? "\033[H\033[2J" : "") + now)) break;  // the reader is gone
            shown = now;
        }
        TellFailures(meters, window.Fetches(), options);
        double wait = options.intervalSeconds;
        if (options.rotateSeconds > 0) wait = std::min(wait, SecondsToNextItem(options.rotateSeconds, nowMs));
        WaitForNextRound(wait);
    }
}

#if !defined(_WIN32)
// The polybar format says nothing on standard error once it runs: polybar would
// show it in place of the news. (What ends it before is still said.)
void SilenceStandardError() {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    std::fflush(stderr);
    dup2(null, STDERR_FILENO);
    close(null);
}
#else
void SilenceStandardError() {}
#endif

// Opens each meter's instance, and with --rotate the instance of its items
// right after it (the last loaded instance of a site sets its interval, and
// both carry the meter's).
int OpenMeters(PluginLibrary& plugin, const HostWindow& window, const Session& session, const Options& options,
               std::vector<Meter>& meters) {
    const ProfileIndex profile(session.profileText);
    std::vector<ProfileSection> itemSections;
    DerivedProfile derived;
    if (options.rotateSeconds > 0) {
        for (const std::string& name : session.meters) itemSections.push_back(ItemsSection(profile, name));
        std::string error;
        if (!derived.Write(profile, itemSections, error)) return Fail(kExitTrouble, error);
    }
    for (std::size_t i = 0; i < session.meters.size(); ++i) {
        const PluginCall call;
        Meter meter;
        meter.name = session.meters[i];
        // The plug-in reads the profile in its code page and reports site names in UTF-8.
        meter.site = options.display.codec.PluginToUtf8(session.sites[i]);
        meter.instance = plugin.dllstartup(window.Handle(), 0);
        plugin.src_load_settings(meter.instance, session.profile.c_str(), meter.name.c_str());
        if (!itemSections.empty() && !itemSections[i].lines.empty()) {
            meter.itemsInstance = plugin.dllstartup(window.Handle(), 0);
            plugin.src_load_settings(meter.itemsInstance, derived.Path().c_str(), itemSections[i].name.c_str());
        }
        meters.push_back(std::move(meter));
    }
    return -1;
}

int Run(const Options& options, const Session& session) {
    // Relative feed addresses in the site list are read from the host folder.
    std::error_code ec;
    fs::current_path(session.folder, ec);
    if (ec) return Fail(kExitTrouble, "cannot work in the host folder " + session.folder + ": " + ec.message());

    std::string error;
    if (options.watch && !CatchSignals(error)) return Fail(kExitTrouble, error);
    PluginLibrary plugin;
    if (!plugin.Load(session.library, error)) return Fail(kExitTrouble, error);
    HostWindow window(session.folder);
    if (!window.Create(error)) return Fail(kExitTrouble, error);

    // What the last attempts came to, also those of earlier runs.
    FetchRecord record = FetchRecord::OfUser(session.folder);
    const std::map<std::string, std::string> addresses = ReadSiteAddresses(session, options.display.codec);
    AdoptRecord(record, addresses, window.Fetches());
    window.KeepFetchesIn(&record);

    std::vector<Meter> meters;
    if (const int status = OpenMeters(plugin, window, session, options, meters); status >= 0) return status;
    if (options.format == Format::Polybar) SilenceStandardError();

#if defined(_WIN32)
    if (!options.display.raw) SetConsoleOutputCP(CP_UTF8);
#endif
    int status = kExitDone;
    SetupReview setup(session.folder, session.profile, session.meters, options.display.codec);
    if (options.watch) {
        Watch(plugin, window, meters, options, record, addresses, setup);
    } else {
        Refresh(plugin, meters);
        ReviewSetup(setup, plugin, window, meters);
        Print(RoundOutput(meters, window.Fetches(), options, MillisecondsNow()));
        TellFailures(meters, window.Fetches(), options);
        status = OnceStatus(meters, window.Fetches(), options);
    }

    if (g_stopAsked) LimitStopTime();
    for (const Meter& meter : meters) {
        const PluginCall call;
        plugin.dllshutdown(meter.instance);
        if (meter.itemsInstance) plugin.dllshutdown(meter.itemsInstance);
    }
    window.KeepFetchesIn(nullptr);
    plugin.KeepUntilExit();
    return status;
}

int RunShow(int argc, char** argv) {
    Options options;
    options.display = DisplayOptionsForLocale();
    if (const int status = ParseArguments(argc, argv, options); status >= 0) return status;
    Session session;
    if (const int status = PrepareSession(options.request, argv[0], session); status >= 0) return status;
    const int status = Run(options, session);
    if (!options.watch) EndAtOnce(status);
    return status;
}

// The commands besides showing the meters, by their first argument.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"open", RunOpenCommand},
    {"fetches", RunFetchesCommand},
    {"configure", RunConfigureCommand},
    {"options", RunConfigureCommand},
    {"check", RunCheckCommand},
#if !defined(_WIN32)
    {"sites", RunSitesCommand},
    {"meters", RunMetersCommand},
#endif
};

}  // namespace
}  // namespace newsmeter

int main(int argc, char** argv) {
    using namespace newsmeter;
    // The plug-in takes its code page from the locale's character set; numbers
    // are read and written the same way in every locale.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    if (argc > 1)
        for (const Command& command : kCommands)
            if (std::strcmp(argv[1], command.name) == 0) return command.run(argc, argv);
    return RunShow(argc, argv);
}
