#include "host/commands/open_command.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands/command_line.h"
#include "host/meters/meter_items.h"
#include "host/meters/meter_state.h"
#include "host/meters/meter_text.h"
#include "host/plugin/plugin_host.h"
#include "host/plugin/session.h"
#include "host/run/show_run.h"
#include "host/plugin/text_codec.h"
#include "host/state/fetch_record.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace newsmeter {
namespace {

const char kUsage[] =
    "usage: newsmeter open [--meter NAME] [--item N | --rotate SEC] [options] FOLDER\n"
    "\n"
    "Hands the link of a meter's item to xdg-open (or to the program that the\n"
    "environment variable NEWSMETER_OPENER names), for a status bar's click.\n"
    "\n"
    "  --meter NAME      the meter (needed when the profile has more than one)\n"
    "  --item N          the Nth item the meter shows (default 1)\n"
    "  --rotate SEC      the item on screen of \"newsmeter --watch --rotate SEC\"\n"
    "  --profile FILE    the host profile (default FOLDER/newsmeter.ini)\n"
    "  --library PATH    the plug-in (as for newsmeter itself)\n"
    "\n"
    "The link is the item's <link> (RSS, RDF), else the href of its alternate\n"
    "Atom link, else its <guid>; only http and https addresses are opened.\n"
    "Exit status: 0 opened; 1 library, folder or profile missing, or the opener\n"
    "failed; 2 wrong arguments; 3 nothing to open (no such item, no link, no\n"
    "news).\n";

struct OpenRequest {
    SessionRequest session;
    int item = 1;
    double rotateSeconds = 0;
};

int Parse(int argc, char** argv, OpenRequest& request) {
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasValue = true;
        }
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
                return Fail(kExitUsage, "--item needs a number from 1, not \"" + value + "\"");
            request.item = static_cast<int>(n);
        } else if (arg == "--rotate") {
            if (!take("seconds") || !ParseSeconds(value, request.rotateSeconds))
                return Fail(kExitUsage, "--rotate needs a number of seconds above 0");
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
    if (request.session.folder.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    return -1;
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

// Runs the opener with the address; the exit status of newsmeter.
int HandOver(const std::string& address) {
    const char* named = std::getenv("NEWSMETER_OPENER");
    const std::string opener = named && *named ? named : "xdg-open";
#if defined(_WIN32)
    if (!named || !*named) {
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        return result > 32 ? kExitDone : Fail(kExitTrouble, "cannot open " + address);
    }
    const intptr_t status = _spawnlp(_P_WAIT, opener.c_str(), opener.c_str(), address.c_str(), nullptr);
    if (status == -1) return Fail(kExitTrouble, "cannot run " + opener);
    return status == 0 ? kExitDone : Fail(kExitTrouble, opener + " ended with status " + std::to_string(status));
#else
    char* const args[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(address.c_str()), nullptr};
    pid_t child = 0;
    if (const int error = posix_spawnp(&child, opener.c_str(), nullptr, nullptr, args, environ); error != 0)
        return Fail(kExitTrouble, "cannot run " + opener + ": " + std::strerror(error));
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return Fail(kExitTrouble, "lost " + opener + ": " + std::strerror(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return kExitDone;
    return Fail(kExitTrouble, opener + " did not open " + address +
                                  (WIFEXITED(status) ? " (status " + std::to_string(WEXITSTATUS(status)) + ")"
                                                     : " (ended by a signal)"));
#endif
}

std::int64_t MillisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Why the meter has nothing to open: its site's last fetch, when it failed.
std::string NoNewsReason(const HostWindow& window, const std::string& site) {
    const MeterTrouble trouble = FetchTrouble(window.Fetches().Last(site), SecondsNow());
    return trouble.Any() ? " (" + trouble.reason + ")" : "";
}

// The meter's item's link, handed to the opener; the plug-in is loaded.
int OpenWith(PluginLibrary& plugin, const OpenRequest& request, const Session& session);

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

int OpenWith(PluginLibrary& plugin, const OpenRequest& request, const Session& session) {
    std::string error;
    HostWindow window(session.folder);
    if (!window.Create(error)) return Fail(kExitTrouble, error);
    // A fetch made here is kept for the bars as theirs are.
    FetchRecord record = FetchRecord::OfUser(session.folder);
    window.KeepFetchesIn(&record);

    const TextCodec codec = TextCodec::OfLocale();
    const std::string& meter = session.meters.front();
    const std::string site = codec.PluginToUtf8(session.sites.front());
    const ProfileIndex profile(session.profileText);
    SectionText ask(plugin, window, profile);

    // Which item: the Nth of those shown, or the one whose turn it is.
    int item = request.item;
    if (request.rotateSeconds > 0) {
        std::string text;
        const ProfileSection items = ItemsSection(profile, meter);
        if (items.lines.empty()) return Fail(kExitNoFeed, "meter " + meter + " shows no items of a feed");
        if (!ask.Ask(items, text, error)) return Fail(kExitTrouble, error);
        std::vector<int> turns;  // the numbers of the items that take turns
        const std::vector<std::string> pieces = SplitItems(text);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (HasText(pieces[i])) turns.push_back(static_cast<int>(i) + 1);
        if (turns.empty()) return Fail(kExitNoFeed, "meter " + meter + " has no news" + NoNewsReason(window, site));
        item = turns[ItemOnScreen(request.rotateSeconds, turns.size(), MillisecondsNow())];
    } else {
        std::string text;
        const ProfileSection count = CountSection(profile, meter);
        if (count.lines.empty()) return Fail(kExitNoFeed, "meter " + meter + " shows no items of a feed");
        if (!ask.Ask(count, text, error)) return Fail(kExitTrouble, error);
        const auto shown = static_cast<int>(SplitItems(text).size());
        if (shown == 0) return Fail(kExitNoFeed, "meter " + meter + " has no news" + NoNewsReason(window, site));
        if (item > shown)
            return Fail(kExitNoFeed, "meter " + meter + " shows " + std::to_string(shown) +
                                         (shown == 1 ? " item" : " items") + ", not " + std::to_string(item));
    }

    const ProfileSection links = LinkSection(profile, meter, item);
    if (links.lines.empty()) return Fail(kExitNoFeed, "meter " + meter + " has no item " + std::to_string(item));
    std::string text;
    if (!ask.Ask(links, text, error)) return Fail(kExitTrouble, error);
    const std::string address = PickLink(codec.PluginToUtf8(text));
    window.KeepFetchesIn(nullptr);
    if (address.empty())
        return Fail(kExitNoFeed, "item " + std::to_string(item) + " of meter " + meter + " has no web address");
    return HandOver(address);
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
