// newsmeter --watch all day, as a laptop user runs it in a status bar, against
// what such a user would run instead, all in the same window of time on loopback
// feeds that do not change (every fetch after the first is a revalidation):
//   - newsmeter --watch as the guide's waybar module runs it, one process per
//     meter (--interval 60 --rotate 10 --format waybar --max-length 80), meters
//     of 1 minute (Refreshrate=1), feeds kept in memory (IsDLF=0); the same
//     without --rotate (nothing to show between fetches); and that in
//     disk-copy mode (IsDLF=1, a download at most every five minutes); and
//     the module on a system without a runtime folder (XDG_RUNTIME_DIR set
//     but empty: what it showed is kept on the disk, and is to be written
//     once, not at every turn);
//   - a loop of `rsstail -1` per feed, every 60 s;
//   - a loop of `curl -s URL | xmlstarlet sel ...` per feed, every 60 s;
//   - one conky with a ${rss} line per feed, at update_interval=60 (Debian's
//     conky-all, unpacked by bench/setup-bench-watch; conky-cli has no ${rss});
// at 1, 10 and 50 feeds. Each contender runs as a process group of its own for
// the whole window; at its end each is stopped and waited for, and the system's
// accounting of it and the children it waited for gives: wakeups (voluntary
// context switches: times it went to sleep and was woken), processor time, and
// bytes written (to be written to disk, as the kernel counts them when a page is
// dirtied), each per hour and per feed, and bytes written per feed and round
// after the first 30 s (a round: a minute, when each feed is due; the feeds
// never change, so every byte is waste; what the contender's processes wrote
// themselves, /proc/PID/io, without the starts); and the requests each contender made (each has addresses of
// its own on the server): per feed over the window, the whole downloads among
// them (the rest are revalidations answered 304), and "double download" where
// a feed was asked more often than once a minute and once at the start. Where
// a peer runs, each newsmeter contender's ratios against it on as many feeds
// (wakeups, processor time, requests), side by side; and the goals, each met or
// not: one meter wakes no more often than conky on one feed and takes no more
// processor time, an unchanged round writes no byte, and no feed is downloaded
// twice. Wakeups, processor time and bytes are per hour of the window. newsmeter's HTTP cache is filled by a
// --once run before, so that its window holds revalidations only; the start of
// each process (the first fetch of every contender) falls into the window and is
// counted, which a longer window spreads thinner.
//
// Beside them, the longest display gap with one hanging site: one newsmeter
// --watch with ten meters of 1 minute (--rotate 5, the waybar format), one of
// whose sites takes connections and never answers; the longest time between two
// changes of a healthy meter's line (its items turn every 5 s), over the window.
// With --baseline PATH (a newsmeter built from other code, with its plug-in
// beside it) the same runs for that program too.
//
// Install the peers with bench/setup-bench-watch. A contender whose program is
// missing is left out with a line that says so (status 2 at the end).
//
// Usage: bench_watch [--seconds N] [--sizes 1,10,50] [--newsmeter PATH]
//                    [--plugin PATH] [--baseline PATH] [--conky PATH] [--cacheable] [--keep]
// (default 180 s: at 60 s intervals three or four fetches per feed; the rates
// are per hour, a longer window spreads the starts thinner).
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench_support.h"
#include "feed_generator.h"
#include "support/http_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using vardel::bench::Fail;
using vardel::bench::GenerateRssFeed;
using vardel::bench::WriteFile;

constexpr const char* kXmlstarletSelect =
    "xmlstarlet sel -t -m '/rss/channel/item[position() <= 10]' -v title -o '\t' -v link -n";

std::optional<std::string> OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Feeds /feed/N.xml, each with its validators (a request that names them gets a
// 304), and /hang.xml, which takes the connection and never answers. Each
// answer says no-cache, so that a client with an HTTP cache asks again at every
// round as the peers do (a revalidation); with cacheable, the answers carry
// only their Last-Modified, from which such a cache may take them as fresh for
// a while (newsmeter's: a tenth of their age, at most five minutes).
class Feeds {
public:
    explicit Feeds(bool cacheable)
        : cacheable_(cacheable), feed_(GenerateRssFeed(20)),
          server_([this](const vardel::testing::HttpRequestSeen& request) { return Answer(request); }) {}
    // Each contender fetches the feeds under a prefix of its own, so that its
    // requests are told apart.
    std::string Url(const std::string& prefix, int n) const {
        return server_.Url("/" + prefix + "/feed/" + std::to_string(n) + ".xml");
    }
    std::string HangingUrl() const { return server_.Url("/hang.xml"); }
    std::size_t Seen() const { return server_.Requests().size(); }
    // The requests under the prefix since the first `from` of all: whole
    // downloads, and revalidations that got a 304.
    std::pair<int, int> Requests(const std::string& prefix, std::size_t from) const {
        const std::vector<vardel::testing::HttpRequestSeen> seen = server_.Requests();
        int whole = 0, revalidated = 0;
        for (std::size_t i = from; i < seen.size(); ++i) {
            if (seen[i].target.rfind("/" + prefix + "/", 0) != 0) continue;
            const std::string etag = "\"" + seen[i].target + "-v1\"";
            ++(seen[i].Header("If-None-Match").find(etag) != std::string::npos ? revalidated : whole);
        }
        return {whole, revalidated};
    }

private:
    vardel::testing::HttpReply Answer(const vardel::testing::HttpRequestSeen& request) {
        vardel::testing::HttpReply reply;
        if (request.target == "/hang.xml") {
            reply.neverAnswer = true;
            return reply;
        }
        const std::string etag = "\"" + request.target + "-v1\"";
        reply.headers = {{"ETag", etag}, {"Last-Modified", "Mon, 02 Mar 2026 08:00:00 GMT"}};
        if (!cacheable_) reply.headers.emplace_back("Cache-Control", "no-cache");
        if (request.Header("If-None-Match").find(etag) != std::string::npos) {
            reply.status = 304;
            reply.contentType.clear();
        } else {
            reply.body = feed_;
        }
        return reply;
    }

    bool cacheable_;
    std::string feed_;
    vardel::testing::LoopbackHttpServer server_;
};

// A host folder with one site and one Ticker meter (items 1 to 4) per address.
void MakeHostFolder(const fs::path& folder, const std::vector<std::string>& addresses, int isDlf) {
    fs::create_directories(folder / "plugins" / "Vardel");
    std::string sites = "[Sites]\n", profile = "[DLF]\nIsDLF=" + std::to_string(isDlf) + "\n";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string name = "M" + std::to_string(i);
        sites += name + "=" + addresses[i] + "\n";
        profile += "[" + name + "]\nSiteType=1003\nSiteName=" + name +
                   "\nStartZeile=1\nEndZeile=4\nStyle=1011\nRefreshrate=1\n";
    }
    WriteFile(folder / "plugins" / "Vardel" / "Vardel2.ini", sites);
    WriteFile(folder / "newsmeter.ini", profile);
}

// A program started as a process group of its own, its output into a file (or
// a pipe when given).
struct Started {
    pid_t pid = -1;
};

Started Start(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output,
              int outputFd = -1) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) Fail("cannot fork");
    if (child == 0) {
        ::setsid();
        const int out = outputFd >= 0 ? outputFd : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("/dev/null", O_WRONLY);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return {child};
}

// Bytes the process has caused to be written to storage so far (its own, not
// its children's: /proc/PID/io); 0 when that cannot be read.
double BytesWrittenSoFar(pid_t pid) {
    std::FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
    if (!io) return 0;
    char line[256];
    double bytes = 0;
    while (std::fgets(line, sizeof line, io))
        if (std::strncmp(line, "write_bytes: ", 13) == 0) bytes = std::atof(line + 13);
    std::fclose(io);
    return bytes;
}

// What a contender cost, from the system's accounting of it and its waited-for
// children.
struct Cost {
    double wakeups = 0;
    double cpuSeconds = 0;
    double bytesWritten = 0;
    Cost& operator+=(const Cost& other) {
        wakeups += other.wakeups;
        cpuSeconds += other.cpuSeconds;
        bytesWritten += other.bytesWritten;
        return *this;
    }
};

Cost Stop(const Started& started) {
    ::kill(-started.pid, SIGTERM);
    int status = 0;
    rusage usage{};
    if (::wait4(started.pid, &status, 0, &usage) != started.pid) Fail("cannot wait for a contender");
    ::kill(-started.pid, SIGKILL);  // what the group left (a loop's sleep)
    Cost cost;
    cost.wakeups = static_cast<double>(usage.ru_nvcsw);
    cost.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.bytesWritten = static_cast<double>(usage.ru_oublock) * 512;
    return cost;
}

// One --once run on the folder, with its HTTP cache in the folder, as the
// contender's runs will have it.
void WarmUp(const std::string& program, const std::string& plugin, const fs::path& folder) {
    const std::string cache = "XDG_CACHE_HOME=" + (folder / "cache").string();
    const Started started = Start({program, "--once", "--library", plugin, folder.string()}, {cache}, "/dev/null");
    int status = 0;
    if (::waitpid(started.pid, &status, 0) != started.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("newsmeter --once failed on " + folder.string());
}

struct Contender {
    std::string name;
    int feeds = 0;
    std::vector<Started> processes;
    std::string prefix;  // of its feeds' addresses
    std::string peer;    // what newsmeter is held against ("conky", "rsstail"...); "" for newsmeter's own
};

// What a contender cost and fetched over the window.
struct Outcome {
    std::string name;
    int feeds = 0;
    Cost cost;
    int whole = 0, revalidated = 0;
    std::string peer;
    double steadyWritten = 0;  // after the first rounds, by its processes themselves
    double writtenPerRound = 0;  // per feed and round, after the first rounds
    bool doubleDownload = false;
};

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

// Each newsmeter form's ratios against each peer on as many feeds, side by side.
void PrintRatios(const std::vector<Outcome>& outcomes, const std::vector<std::string>& peers) {
    if (peers.empty()) return;
    std::printf("\nratios against the peers on as many feeds (wakeups / cpu / requests):\n%-44s %5s", "", "feeds");
    for (const std::string& peer : peers) std::printf(" | %-22s", peer.c_str());
    std::printf("\n");
    for (const Outcome& o : outcomes) {
        if (!o.peer.empty()) continue;
        std::printf("%-44s %5d", o.name.c_str(), o.feeds);
        for (const std::string& peer : peers) {
            const auto found = std::find_if(outcomes.begin(), outcomes.end(),
                                            [&](const Outcome& p) { return p.peer == peer && p.feeds == o.feeds; });
            if (found == outcomes.end()) {
                std::printf(" | %-22s", "-");
                continue;
            }
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.2fx %.2fx %.2fx", Ratio(o.cost.wakeups, found->cost.wakeups),
                          Ratio(o.cost.cpuSeconds, found->cost.cpuSeconds),
                          Ratio(o.whole + o.revalidated, found->whole + found->revalidated));
            std::printf(" | %-22s", cell);
        }
        std::printf("\n");
    }
}

// The goals, each met or not: at the fewest feeds measured, each newsmeter form
// wakes no more often than conky and takes no more processor time; at every
// size an unchanged round writes nothing and no feed is downloaded twice.
// The number of goals missed.
int PrintGoals(const std::vector<Outcome>& outcomes, int fewest) {
    int missed = 0;
    const auto verdict = [&missed](bool met) {
        missed += met ? 0 : 1;
        return met ? "met" : "NOT met";
    };
    std::printf("\ngoals:\n");
    const auto conky = std::find_if(outcomes.begin(), outcomes.end(),
                                    [&](const Outcome& p) { return p.peer == "conky" && p.feeds == fewest; });
    for (const Outcome& o : outcomes) {
        if (!o.peer.empty()) continue;
        if (o.feeds == fewest && conky != outcomes.end()) {
            std::printf("  %-44s %3d feed(s): wakeups %.0f/h <= conky's %.0f/h: %s\n", o.name.c_str(), o.feeds,
                        o.cost.wakeups, conky->cost.wakeups, verdict(o.cost.wakeups <= conky->cost.wakeups));
            std::printf("  %-44s %3d feed(s): cpu %.3f s/h <= conky's %.3f s/h: %s\n", o.name.c_str(), o.feeds,
                        o.cost.cpuSeconds, conky->cost.cpuSeconds, verdict(o.cost.cpuSeconds <= conky->cost.cpuSeconds));
        }
        std::printf("  %-44s %3d feed(s): %.0f bytes written per unchanged round: %s; %s\n", o.name.c_str(), o.feeds,
                    o.writtenPerRound, verdict(o.writtenPerRound == 0),
                    o.doubleDownload ? "a double download: NOT met" : "no double download: met");
        missed += o.doubleDownload ? 1 : 0;
    }
    if (conky == outcomes.end()) std::printf("  (conky did not run: the wakeup and cpu goals are not judged)\n");
    return missed;
}

// The longest gap between two changes of the first meter's line, in seconds,
// read from a --watch in the waybar format as the lines come.
class GapWatch {
public:
    explicit GapWatch(int fd) : fd_(fd) {
        thread_ = std::thread([this] { Read(); });
    }
    ~GapWatch() {
        if (thread_.joinable()) thread_.join();
    }
    double LongestGap() {
        if (thread_.joinable()) thread_.join();
        return longest_;
    }

private:
    void Read() {
        std::string pending, last;
        Clock::time_point lastChange{};
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.find("\"alt\":\"M0\"") == std::string::npos || line == last) continue;
                const Clock::time_point now = Clock::now();
                if (!last.empty()) longest_ = std::max(longest_, std::chrono::duration<double>(now - lastChange).count());
                last = line;
                lastChange = now;
            }
        }
        ::close(fd_);
    }

    int fd_;
    double longest_ = 0;
    std::thread thread_;
};

std::vector<int> ParseSizes(const std::string& text) {
    std::vector<int> sizes;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        const int n = std::atoi(part.c_str());
        if (n < 1 || n > 200) Fail("--sizes takes numbers from 1 to 200, not \"" + part + "\"");
        sizes.push_back(n);
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 180;
    std::vector<int> sizes = {1, 10, 50};
    std::string newsmeter = VARDEL_NEWSMETER, plugin = VARDEL_PLUGIN, baseline;
    std::string conkyPath = VARDEL_BENCH_PEERS "/conky-all/usr/bin/conky";
    bool keep = false, cacheable = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--seconds") seconds = std::atof(value().c_str());
        else if (arg == "--sizes") sizes = ParseSizes(value());
        else if (arg == "--newsmeter") newsmeter = value();
        else if (arg == "--plugin") plugin = value();
        else if (arg == "--baseline") baseline = value();
        else if (arg == "--conky") conkyPath = value();
        else if (arg == "--keep") keep = true;
        else if (arg == "--cacheable") cacheable = true;
        else Fail("usage: bench_watch [--seconds N] [--sizes 1,10,50] [--newsmeter PATH] [--plugin PATH] "
                  "[--baseline PATH] [--conky PATH] [--cacheable] [--keep]");
    }
    if (seconds < 10) Fail("--seconds needs at least 10");
    const fs::path scratch = fs::temp_directory_path() / ("vardel-bench-watch-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    // A desktop session's runtime folder is a memory file system (newsmeter keeps
    // what it showed there); a stand-in for it, when the machine has one.
    const fs::path runtime =
        fs::path(fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path()) /
        ("vardel-bench-watch-" + std::to_string(::getpid()));
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    Feeds feeds(cacheable);
    int missing = 0;
    const std::optional<std::string> shell = OnPath("sh"), rsstail = OnPath("rsstail"), curl = OnPath("curl"),
                                     xmlstarlet = OnPath("xmlstarlet");
    const std::optional<std::string> conky =
        ::access(conkyPath.c_str(), X_OK) == 0 ? std::optional<std::string>(conkyPath) : std::nullopt;
    const auto say = [&missing](const char* what) {
        std::printf("left out: %s (bench/setup-bench-watch installs it)\n", what);
        ++missing;
    };

    // newsmeter and the programs to hold it against.
    struct Program {
        std::string label;
        std::string path;
        std::string plugin;
    };
    std::vector<Program> programs = {{"newsmeter", newsmeter, plugin}};
    if (!baseline.empty())
        programs.push_back({"baseline", baseline, (fs::path(baseline).parent_path() / "Vardel2.so").string()});

    std::vector<Contender> contenders;
    const auto addressesOf = [&feeds](const std::string& prefix, int size) {
        std::vector<std::string> addresses;
        for (int i = 0; i < size; ++i) addresses.push_back(feeds.Url(prefix, i));
        return addresses;
    };
    // newsmeter's kinds: the waybar module with --rotate, without it, and
    // without it in disk-copy mode (IsDLF=1: its downloads are held five
    // minutes); and the module without a runtime folder.
    struct Kind {
        const char* tag;
        const char* name;
        bool rotate;
        int isDlf;
        bool runtimeFolder;
    };
    const Kind kinds[] = {{"rotate", ", the waybar module", true, 0, true},
                          {"still", ", the module without --rotate", false, 0, true},
                          {"copy", ", without --rotate, IsDLF=1", false, 1, true},
                          {"disk", ", the module, no runtime folder", true, 0, false}};
    for (const int size : sizes) {
        for (const Program& program : programs) {
            for (const Kind& kind : kinds) {
                const std::string prefix = program.label + "-" + std::to_string(size) + "-" + kind.tag;
                const bool rotate = kind.rotate;
                const fs::path folder = scratch / prefix;
                MakeHostFolder(folder, addressesOf(prefix, size), kind.isDlf);
                // Set but empty, the variable names no runtime folder, and no
                // other is looked for: what is shown is kept beside the cache.
                const std::vector<std::string> env = {
                    "XDG_CACHE_HOME=" + (folder / "cache").string(),
                    "XDG_RUNTIME_DIR=" + (kind.runtimeFolder ? runtime.string() : std::string()), "LC_ALL=C.UTF-8"};
                // A run before: the HTTP cache holds every feed, so that the window
                // sees revalidations only, as all day.
                WarmUp(program.path, program.plugin, folder);
                Contender contender{program.label + kind.name, size, {}, prefix, ""};
                for (int i = 0; i < size; ++i) {
                    std::vector<std::string> args = {program.path, "--watch", "--interval", "60"};
                    if (rotate) args.insert(args.end(), {"--rotate", "10"});
                    args.insert(args.end(), {"--format", "waybar", "--max-length", "80", "--meter",
                                             "M" + std::to_string(i), "--library", program.plugin, folder.string()});
                    contender.processes.push_back(Start(args, env, "/dev/null"));
                }
                contenders.push_back(std::move(contender));
            }
        }
        if (shell && rsstail) {
            const std::string prefix = "rsstail-" + std::to_string(size);
            const std::vector<std::string> addresses = addressesOf(prefix, size);
            Contender loop{"rsstail -1 loop per feed, 60 s", size, {}, prefix, "rsstail"};
            for (int i = 0; i < size; ++i)
                loop.processes.push_back(Start({*shell, "-c",
                                                "while :; do " + Quoted(*rsstail) + " -1 -N -l -n 10 -u " +
                                                    Quoted(addresses[static_cast<std::size_t>(i)]) + " >/dev/null 2>&1; sleep 60; done"},
                                               {}, "/dev/null"));
            contenders.push_back(std::move(loop));
        } else if (size == sizes.front()) {
            say("the rsstail loop (rsstail)");
        }
        if (shell && curl && xmlstarlet) {
            const std::string prefix = "curl-" + std::to_string(size);
            const std::vector<std::string> addresses = addressesOf(prefix, size);
            Contender loop{"curl | xmlstarlet loop per feed, 60 s", size, {}, prefix, "curl|xmlstarlet"};
            for (int i = 0; i < size; ++i)
                loop.processes.push_back(Start({*shell, "-c",
                                                "while :; do " + Quoted(*curl) + " -s " +
                                                    Quoted(addresses[static_cast<std::size_t>(i)]) +
                                                    " | " + kXmlstarletSelect + " >/dev/null 2>&1; sleep 60; done"},
                                               {}, "/dev/null"));
            contenders.push_back(std::move(loop));
        } else if (size == sizes.front()) {
            say("the curl | xmlstarlet loop (curl, xmlstarlet)");
        }
        if (conky) {
            const fs::path conf = scratch / ("conky-" + std::to_string(size) + ".conf");
            std::string text = "conky.config = { out_to_console = true, out_to_x = false, background = false, "
                               "update_interval = 60 };\nconky.text = [[\n";
            const std::string prefix = "conky-" + std::to_string(size);
            for (const std::string& address : addressesOf(prefix, size))
                text += "${rss " + address + " 1 item_titles 10}\n";
            WriteFile(conf, text + "]];\n");
            contenders.push_back({"conky, ${rss} per feed, update_interval=60", size,
                                  {Start({*conky, "-c", conf.string()}, {}, "/dev/null")}, prefix, "conky"});
        } else if (size == sizes.front()) {
            say(("conky with ${rss} (" + conkyPath + ")").c_str());
        }
    }

    // The display gap: ten meters in one --watch, one site hanging.
    struct GapRun {
        std::string label;
        Started started;
        std::unique_ptr<GapWatch> watch;
    };
    std::vector<GapRun> gaps;
    for (const Program& program : programs) {
        std::vector<std::string> addresses = addressesOf(program.label + "-gap", 9);
        addresses.push_back(feeds.HangingUrl());
        const fs::path folder = scratch / (program.label + "-gap");
        MakeHostFolder(folder, addresses, 0);
        int ends[2];
        if (::pipe(ends) != 0) Fail("cannot make a pipe");
        const Started started = Start({program.path, "--watch", "--interval", "60", "--rotate", "5", "--format",
                                       "waybar", "--library", program.plugin, folder.string()},
                                      {"XDG_CACHE_HOME=" + (folder / "cache").string(),
                                       "XDG_RUNTIME_DIR=" + runtime.string(), "LC_ALL=C.UTF-8"},
                                      "", ends[1]);
        ::close(ends[1]);
        gaps.push_back({program.label, started, std::make_unique<GapWatch>(ends[0])});
    }

    vardel::bench::PrintMachine("before");
    std::printf("window: %.0f s; every feed 20 items (%.1f KB) with ETag and Last-Modified, unchanged, %s\n",
                seconds, GenerateRssFeed(20).size() / 1e3,
                cacheable ? "cacheable (no Cache-Control)" : "no-cache (every round a revalidation)");
    std::fflush(stdout);
    const std::size_t before = feeds.Seen();  // the warm-up runs' requests are not counted
    // What is written after the starts and first rounds: an unchanged round
    // is to write nothing.
    const double settle = std::min(30.0, seconds / 4);
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    std::vector<std::vector<double>> writtenAtSettle;
    for (const Contender& contender : contenders) {
        writtenAtSettle.emplace_back();
        for (const Started& started : contender.processes) writtenAtSettle.back().push_back(BytesWrittenSoFar(started.pid));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds - settle));

    const double perHour = 3600 / seconds;
    // A feed of Refreshrate=1 is due once a minute; each process also fetches
    // at its start. More requests than that are double downloads.
    const double rounds = seconds / 60;
    const int mostRequests = static_cast<int>(rounds) + 1;
    std::vector<Outcome> outcomes;
    for (std::size_t c = 0; c < contenders.size(); ++c) {
        Contender& contender = contenders[c];
        Outcome outcome{contender.name, contender.feeds, {}, 0, 0, contender.peer};
        for (std::size_t p = 0; p < contender.processes.size(); ++p)
            outcome.steadyWritten += BytesWrittenSoFar(contender.processes[p].pid) - writtenAtSettle[c][p];
        for (const Started& started : contender.processes) outcome.cost += Stop(started);
        std::tie(outcome.whole, outcome.revalidated) = feeds.Requests(contender.prefix, before);
        outcome.writtenPerRound = outcome.steadyWritten / outcome.feeds / std::max((seconds - settle) / 60, 1.0);
        outcome.doubleDownload = (outcome.whole + outcome.revalidated) / static_cast<double>(outcome.feeds) > mostRequests;
        outcomes.push_back(std::move(outcome));
    }
    std::printf("\n%-44s %5s | %9s %7s %9s | %8s %7s %9s | %9s %6s\n", "", "", "per hour", "", "", "per feed/h",
                "", "per round", "requests", "");
    std::printf("%-44s %5s | %9s %7s %9s | %8s %7s %9s | %9s %6s\n", "contender", "feeds", "wakeups", "cpu s",
                "written", "wakeups", "cpu s", "written*", "per feed", "whole");
    for (const Outcome& o : outcomes) {
        const double n = o.feeds;
        const double requests = (o.whole + o.revalidated) / n;
        std::printf("%-44s %5d | %9.0f %7.3f %8.0fk | %8.0f %7.4f %8.0f B | %9.1f %6d%s\n", o.name.c_str(), o.feeds,
                    o.cost.wakeups * perHour, o.cost.cpuSeconds * perHour, o.cost.bytesWritten * perHour / 1e3,
                    o.cost.wakeups * perHour / n, o.cost.cpuSeconds * perHour / n, o.writtenPerRound, requests,
                    o.whole, o.doubleDownload ? "  (double download)" : "");
    }
    std::printf("(a feed is due once a minute: at most %d requests per feed in the window, the start's included;\n"
                " * per feed and round after the first %.0f s, by the contender's own processes, /proc/PID/io)\n",
                mostRequests, settle);
    // Side by side, and the goals, on the costs per hour.
    std::vector<Outcome> hourly = outcomes;
    for (Outcome& o : hourly) {
        o.cost.wakeups *= perHour;
        o.cost.cpuSeconds *= perHour;
    }
    std::vector<std::string> peers;
    for (const char* peer : {"conky", "rsstail", "curl|xmlstarlet"})
        if (std::any_of(outcomes.begin(), outcomes.end(), [&](const Outcome& o) { return o.peer == peer; }))
            peers.push_back(peer);
    PrintRatios(hourly, peers);
    const int missed = PrintGoals(hourly, *std::min_element(sizes.begin(), sizes.end()));
    std::printf("\nlongest display gap, ten meters in one --watch (--rotate 5), one site never answering:\n");
    for (GapRun& gap : gaps) {
        Stop(gap.started);
        std::printf("  %-12s %6.1f s (goal: at most the turn, 5 s)\n", gap.label.c_str(), gap.watch->LongestGap());
    }
    vardel::bench::PrintMachine("after");
    if (!keep) fs::remove_all(scratch);
    fs::remove_all(runtime);
    // Status 2: a peer left out; 1: a goal missed.
    return missing ? 2 : missed ? 1 : 0;
}
