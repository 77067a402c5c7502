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
#include "configure_command.h"
#include "display.h"
#include "fetch_status.h"
#include "host_profile.h"
#include "plugin_host.h"
#include "plugin_path.h"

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

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif
constexpr char kDefaultProfile[] = "newsmeter.ini";

constexpr int kExitDone = 0;
constexpr int kExitTrouble = 1;  // missing or unusable library, folder or profile
constexpr int kExitUsage = 2;
constexpr int kExitNoFeed = 3;   // a meter's feed could not be had
constexpr int kExitUrgent = 33;  // i3blocks: show the block as urgent

// A whole value of a profile key (the reader cuts to a buffer size otherwise).
constexpr std::size_t kWholeValue = static_cast<std::size_t>(-1);

const char kUsage[] =
    "usage: newsmeter [--once | --watch] [options] FOLDER\n"
    "       newsmeter configure [--meter NAME] [--profile FILE] [--library PATH] FOLDER\n"
    "       newsmeter options [--profile FILE] [--library PATH] FOLDER\n"
    "\n"
    "Shows the news meters of a host profile through the Vardel2 plug-in.\n"
    "\n"
    "  FOLDER              the host folder; the plug-in reads its site list from\n"
    "                      FOLDER/plugins/Vardel/Vardel2.ini. newsmeter works inside\n"
    "                      FOLDER, so relative feed addresses resolve against it.\n"
    "  --once              show every meter's text once and exit (the default)\n"
    "  --watch             keep asking for news; show the texts again when one\n"
    "                      changes. SIGUSR1 starts a new round at once; SIGINT and\n"
    "                      SIGTERM end it (status 0)\n"
    "  --interval SEC      seconds between two rounds of --watch (default 1)\n"
    "  --format FORMAT     plain (the default): the texts as they are;\n"
    "                      waybar: a JSON object per meter and round (text,\n"
    "                      tooltip, class ok/stale/error, alt = the meter's name);\n"
    "                      i3blocks: per meter full text, short text and, when\n"
    "                      stale or in error, a colour, one per line (with\n"
    "                      --watch, for a persistent block: the full text only).\n"
    "                      waybar and i3blocks print one line or block per meter,\n"
    "                      in UTF-8; a bar module shows one: use --meter NAME\n"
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
    "  configure           set one meter up with the plug-in's dialog and save it\n"
    "                      into the host profile (see newsmeter configure --help)\n"
    "  options             the plug-in's options dialog (newsmeter options --help)\n"
    "\n"
    "With more than one meter the plain format puts a line with the meter's name\n"
    "in brackets before each text; a meter without news shows as an empty line.\n"
    "A failed fetch is told on standard error, once until its site's outcome\n"
    "changes: \"newsmeter: SITE: ADDRESS: REASON\".\n"
    "\n"
    "Exit status: 0 done; 1 library, folder or profile missing or unusable;\n"
    "2 wrong arguments; 3 (--once) a meter's feed could not be had (its site's\n"
    "last fetch failed); 33 (--once --format i3blocks) a meter has nothing to show\n"
    "because its feed could not be had, which i3blocks shows as urgent (a stale\n"
    "text is shown in its colour there, with status 0).\n";

enum class Format { Plain, Waybar, I3blocks };

struct Options {
    bool watch = false;
    Format format = Format::Plain;
    bool pango = false;
    bool separatorGiven = false;
    bool breakGiven = false;
    double intervalSeconds = 1.0;
    std::string folder;
    std::string profile;
    std::string library;
    std::vector<std::string> meters;
    DisplayOptions display;
};

int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "newsmeter: %s\n", message.c_str());
    return status;
}

// --- arguments ------------------------------------------------------------------------

enum OptionCode {
    kOnce = 256,
    kWatch,
    kInterval,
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
    if (option == "--interval") return "--interval needs a number of seconds";
    if (option == "--format") return "--format needs plain, waybar or i3blocks";
    if (option == "--profile") return "--profile needs a file";
    if (option == "--meter") return "--meter needs a name";
    if (option == "--library") return "--library needs a path";
    return option + " needs a text";
}

bool ParseInterval(const std::string& text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return end != text.c_str() && !*end && seconds > 0 && seconds <= 86400;
}

bool ParseFormat(const std::string& text, Format& format) {
    if (text == "plain") format = Format::Plain;
    else if (text == "waybar") format = Format::Waybar;
    else if (text == "i3blocks") format = Format::I3blocks;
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
                if (!ParseInterval(value, options.intervalSeconds))
                    return Fail(kExitUsage, "--interval needs a number of seconds above 0, not \"" + value + "\"");
                break;
            case kFormat:
                if (!ParseFormat(value, options.format))
                    return Fail(kExitUsage, "--format needs plain, waybar or i3blocks, not \"" + value + "\"");
                break;
            case kProfile: options.profile = value; break;
            case kLibrary: options.library = value; break;
            case kMeter: options.meters.push_back(value); break;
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
    options.folder = argv[optind];
    if (options.display.raw && options.format != Format::Plain)
        return Fail(kExitUsage, "--raw goes with the plain format only");
    return -1;
}

// Everything a session needs, resolved before the program moves into the folder.
struct Session {
    std::string folder;   // absolute, with a trailing separator
    std::string profile;  // absolute
    std::string library;  // absolute
    std::vector<std::string> meters;
    std::vector<std::string> sites;  // each meter's SiteName, as its section gives it
};

int PrepareSession(const Options& options, const char* argv0, Session& session) {
    std::error_code ec;
    const fs::path folder = fs::canonical(options.folder, ec);
    if (ec || !fs::is_directory(folder, ec))
        return Fail(kExitTrouble, "the host folder " + options.folder + " does not exist or is no folder");
    session.folder = folder.string();
    if (session.folder.back() != kSeparator) session.folder += kSeparator;

    const std::string siteListProblem = SiteListProblem((folder / "plugins" / "Vardel" / "Vardel2.ini").string());
    if (!siteListProblem.empty())
        std::fprintf(stderr, "newsmeter: warning: %s; the meters will find no sites\n", siteListProblem.c_str());

    const std::string profileArg = options.profile.empty() ? (folder / kDefaultProfile).string() : options.profile;
    const fs::path profile = fs::canonical(profileArg, ec);
    if (ec || !fs::is_regular_file(profile, ec))
        return Fail(kExitTrouble, "the host profile " + profileArg + " does not exist");
    session.profile = profile.string();
    std::string content;
    if (!ReadProfileFile(session.profile, content)) return Fail(kExitTrouble, "cannot read the host profile " + session.profile);

    const ProfileIndex index(content);
    session.meters = options.meters.empty() ? MeterSections(index) : options.meters;
    if (session.meters.empty()) return Fail(kExitTrouble, "the host profile " + session.profile + " has no meters");
    for (const std::string& meter : session.meters)
        if (!index.HasSection(meter))
            return Fail(kExitTrouble, "the host profile " + session.profile + " has no meter [" + meter + "]");
    for (const std::string& meter : session.meters)
        session.sites.push_back(index.ReadString(meter, "SiteName", "", kWholeValue));

    const std::string libraryArg = FindPlugin(options.library, argv0);
    const fs::path library = fs::canonical(libraryArg, ec);
    if (ec || !fs::is_regular_file(library, ec))
        return Fail(kExitTrouble, "the plug-in " + libraryArg + " does not exist (use --library PATH)");
    session.library = library.string();
    return -1;
}

struct Meter {
    std::string name;
    std::string site;  // its profile's SiteName, in UTF-8
    std::int32_t instance = 0;
    std::string text;  // as GetNews returned it last
};

// --- signals ------------------------------------------------------------------------
//
// --watch sleeps until the next round or a signal: SIGUSR1 asks for a round at
// once, SIGINT and SIGTERM for the end. The handlers note the signal and wake the
// wait (a byte into a pipe the wait polls), so a signal that comes during a
// plug-in call is seen as soon as the call returns. A stop gives the plug-in
// call under way, and the shutdown after it, kStopGraceSeconds; past that the
// process ends at once (the plug-in replaces its files whole, so none is left
// torn).

volatile std::sig_atomic_t g_stopAsked = 0;
volatile std::sig_atomic_t g_roundAsked = 0;
volatile std::sig_atomic_t g_inPluginCall = 0;
constexpr unsigned kStopGraceSeconds = 2;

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

bool CatchSignals(std::string& error) {
    if (!MakeWakePipe(error)) return false;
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

// Waits for the deadline, a round asked for or a stop.
void WaitForNextRound(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stopAsked && !g_roundAsked) {
        const double left =
            std::chrono::duration<double, std::milli>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd wake{g_wakePipe[0], POLLIN, 0};
        poll(&wake, 1, static_cast<int>(std::ceil(std::min(left, static_cast<double>(INT_MAX)))));
        DrainWakePipe();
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

void Print(const std::string& out) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

std::string PlainText(const std::vector<Meter>& meters, const DisplayOptions& display) {
    std::string out;
    for (const Meter& meter : meters) {
        if (meters.size() > 1) out += "[" + meter.name + "]\n";
        // A meter without news shows as an empty line, never as a lone separator.
        std::string shown = display.raw || HasText(meter.text) ? ForDisplay(meter.text, display) : "";
        // A list ends with the code for a line break; the meter's own line ends anyway.
        const std::string& tail = display.lineBreak;
        if (!display.raw && !tail.empty())
            while (shown.size() >= tail.size() && shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0)
                shown.resize(shown.size() - tail.size());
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
    return bar;
}

BarMeter ForBar(const Meter& meter, const FetchStatus& fetches, const TextCodec& codec, const BarOptions& bar) {
    BarMeter shown;
    shown.name = meter.name;
    shown.lines = MeterLines(codec.PluginToUtf8(meter.text), bar.separator);
    const FetchOutcome* last = fetches.Last(meter.site);
    const bool failed = last && last->Failed();
    shown.state = StateOf(failed, !shown.lines.empty());
    if (failed) shown.failure = FailureDescription(*last);
    return shown;
}

// The bar format's output of one round; a persistent i3blocks block (--watch)
// gets the full text only, as it takes every line for a new one.
std::string BarOutput(const std::vector<Meter>& meters, const FetchStatus& fetches, const Options& options) {
    const BarOptions bar = BarOptionsFor(options);
    std::string out;
    for (const Meter& meter : meters) {
        const BarMeter shown = ForBar(meter, fetches, options.display.codec, bar);
        if (options.format == Format::Waybar) out += WaybarLine(shown, bar);
        else out += options.watch ? I3blocksLine(shown, bar) : I3blocksBlock(shown, bar);
    }
    return out;
}

std::string RoundOutput(const std::vector<Meter>& meters, const FetchStatus& fetches, const Options& options) {
    if (options.format == Format::Plain) return PlainText(meters, options.display);
    return BarOutput(meters, fetches, options);
}

// The exit status of --once: 3 when a meter's site's last fetch failed; in the
// i3blocks format 33 when such a meter has nothing to show, else 0.
int OnceStatus(const std::vector<Meter>& meters, const FetchStatus& fetches, const Options& options) {
    bool failed = false, urgent = false;
    for (const Meter& meter : meters) {
        if (!fetches.LastFailed(meter.site)) continue;
        failed = true;
        if (!HasText(meter.text)) urgent = true;
    }
    if (options.format == Format::I3blocks) return urgent ? kExitUrgent : kExitDone;
    return failed ? kExitNoFeed : kExitDone;
}

// --- the rounds -------------------------------------------------------------------------

// Asks for every meter's text; true when one of them changed.
bool Refresh(PluginLibrary& plugin, std::vector<Meter>& meters) {
    bool changed = false;
    for (Meter& meter : meters) {
        const PluginCall call;
        if (!call.Allowed()) break;
        const char* text = plugin.news(meter.instance);
        const std::string now = text ? text : "";
        if (now != meter.text) {
            meter.text = now;
            changed = true;
        }
    }
    return changed;
}

void Watch(PluginLibrary& plugin, const HostWindow& window, std::vector<Meter>& meters, const Options& options) {
    const bool terminal = isatty(fileno(stdout));
    std::string shown;
    for (bool first = true; !g_stopAsked; first = false) {
        const bool changed = Refresh(plugin, meters);
        if (g_stopAsked) break;
        if (options.format == Format::Plain) {
            // Drawn again whenever a text changed: in place on a terminal.
            if (changed || first) {
                if (terminal) std::fputs("\033[H\033[2J", stdout);
                Print(PlainText(meters, options.display));
            }
        } else {
            // The meters' lines whenever what the bar shows changed, a class too.
            const std::string now = BarOutput(meters, window.Fetches(), options);
            if (now != shown) Print(now);
            shown = now;
        }
        WaitForNextRound(options.intervalSeconds);
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define NEWSMETER_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEWSMETER_LEAK_CHECKED 1
#endif
#endif

// Ends a one-shot run once its output is out. What the plug-in still holds (a
// feed's whole document, over 100 MiB for a large one) goes back to the system
// with the process instead of node by node in the plug-in's unload, which at
// that size costs a tenth of the run; the plug-in keeps nothing unwritten. A
// sanitizer build ends normally, so that its leak check runs.
void EndAtOnce(int status) {
#if defined(NEWSMETER_LEAK_CHECKED)
    (void)status;
#else
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
#endif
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

    std::vector<Meter> meters;
    for (std::size_t i = 0; i < session.meters.size(); ++i) {
        const PluginCall call;
        Meter meter;
        meter.name = session.meters[i];
        // The plug-in reads the profile in its code page and reports site names in UTF-8.
        meter.site = options.display.codec.PluginToUtf8(session.sites[i]);
        meter.instance = plugin.dllstartup(window.Handle(), 0);
        plugin.src_load_settings(meter.instance, session.profile.c_str(), meter.name.c_str());
        meters.push_back(std::move(meter));
    }

#if defined(_WIN32)
    if (!options.display.raw) SetConsoleOutputCP(CP_UTF8);
#endif
    int status = kExitDone;
    if (options.watch) {
        Watch(plugin, window, meters, options);
    } else {
        Refresh(plugin, meters);
        Print(RoundOutput(meters, window.Fetches(), options));
        status = OnceStatus(meters, window.Fetches(), options);
    }

    if (g_stopAsked) LimitStopTime();
    for (const Meter& meter : meters) {
        const PluginCall call;
        plugin.dllshutdown(meter.instance);
    }
    plugin.KeepUntilExit();
    return status;
}

}  // namespace
}  // namespace newsmeter

int main(int argc, char** argv) {
    using namespace newsmeter;
    // The plug-in takes its code page from the locale's character set; numbers
    // are read and written the same way in every locale.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // Setting meters up has commands of its own.
    if (IsConfigureCommand(argc, argv)) return RunConfigureCommand(argc, argv);
    Options options;
    options.display = DisplayOptionsForLocale();
    if (const int status = ParseArguments(argc, argv, options); status >= 0) return status;
    Session session;
    if (const int status = PrepareSession(options, argv[0], session); status >= 0) return status;
    const int status = Run(options, session);
    if (!options.watch) EndAtOnce(status);
    return status;
}
