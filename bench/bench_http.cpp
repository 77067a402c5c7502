// Whole processes over HTTP: a one-shot `newsmeter --once` run whose meter's site
// is an http address, as a status bar starts it, against the programs a user
// would otherwise run for the same lines. A server of this program on loopback
// serves a generated 50-item feed (about 60 KB) with validators (ETag and
// Last-Modified) and answers a conditional request whose validator matches with
// 304 Not Modified.
//
// Three pairs, run in turns (A B A B ...), so that both sides of a pair see the
// same state of a shared machine:
//   1. newsmeter with its HTTP cache warm (one request, answered 304) against
//      `rsstail -1` (one request, 200; it keeps no cache);
//   2. the same newsmeter run against `sh -c 'curl -s URL | xmlstarlet sel ...'`,
//      a pipeline whose two processes run side by side;
//   3. newsmeter with its HTTP cache emptied before each run (one request, 200,
//      the entry written) against that pipeline.
// Every program shows items 1 to 10 (title and link); the outputs are checked
// once before the runs. Each row gives the medians of elapsed and processor time
// (user and system, a pipeline's processes together) and the median of the
// ratios of the pairs, elapsed and processor time.
//
// rsstail, curl and xmlstarlet are Debian's packages of those names; a row whose
// programs are missing is left out, with a line that says so, and the program
// ends with status 2.
//
// Usage: bench_http [--pairs N] [--newsmeter PATH] [--plugin PATH] [--keep]
// (default 31 pairs a row; --keep leaves the scratch folder for a look).
#include <fcntl.h>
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
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "feed_generator.h"
#include "support/http_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kEtag = "\"feed-50-v1\"";
constexpr const char* kLastModified = "Mon, 02 Mar 2026 08:00:00 GMT";
constexpr const char* kXmlstarletSelect =
    "xmlstarlet sel -t -m '/rss/channel/item[position() <= 10]' -v title -o '\t' -v link -n";

using vardel::bench::Fail;
using vardel::bench::ReadFile;
using vardel::bench::WriteFile;

// The program of that name on PATH, or nothing.
std::optional<std::string> OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
};

// Runs a program with its standard output into `output` and reports what it and
// the children it waited for cost; a program that fails ends the benchmark.
Sample Run(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    const vardel::bench::ProgramRun run = vardel::bench::RunProgramOrFail(args, output);
    return {run.wallMs, run.cpuMs};
}

std::string Output(const std::vector<std::string>& args, const fs::path& scratch) {
    const std::string file = (scratch / "output.txt").string();
    Run(args, file);
    return ReadFile(file);
}

// The feed, with its validators; a request that names them gets a 304. Counts
// what newsmeter's requests were answered, so a row can tell it measured what it
// says.
class FeedServer {
public:
    explicit FeedServer(std::string feed)
        : feed_(std::move(feed)), server_([this](const vardel::testing::HttpRequestSeen& request) {
              return Answer(request);
          }) {}

    std::string Url() const { return server_.Url("/feed.xml"); }
    int NewsmeterOk() const { return ok_; }
    int NewsmeterNotModified() const { return notModified_; }
    void ResetCounts() { ok_ = notModified_ = 0; }

private:
    vardel::testing::HttpReply Answer(const vardel::testing::HttpRequestSeen& request) {
        vardel::testing::HttpReply reply;
        if (request.target != "/feed.xml") {
            reply.status = 404;
            return reply;
        }
        reply.headers = {{"ETag", kEtag}, {"Last-Modified", kLastModified}};
        const std::string noneMatch = request.Header("If-None-Match");
        const bool matches = noneMatch.empty() ? request.Header("If-Modified-Since") == kLastModified
                                               : noneMatch.find(kEtag) != std::string::npos;
        const bool fromNewsmeter = request.Header("User-Agent").rfind("Vardel2/", 0) == 0;
        if (matches) {
            reply.status = 304;
            reply.contentType.clear();
            if (fromNewsmeter) ++notModified_;
        } else {
            reply.body = feed_;
            if (fromNewsmeter) ++ok_;
        }
        return reply;
    }

    std::string feed_;
    std::atomic<int> ok_{0}, notModified_{0};
    vardel::testing::LoopbackHttpServer server_;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Pairs {
    std::vector<Sample> a, b;
    double MedianOf(const std::vector<Sample>& side, double Sample::*field) const {
        std::vector<double> v;
        for (const Sample& s : side) v.push_back(s.*field);
        return Median(v);
    }
    double MedianRatio(double Sample::*field) const {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i].*field / b[i].*field);
        return Median(ratios);
    }
};

void PrintHeader() {
    std::printf("%-46s %5s | %-17s | %-17s | %s\n", "newsmeter (A) against (B)", "pairs", "A median (ms)",
                "B median (ms)", "median of A/B");
    std::printf("%-46s %5s | %8s %8s | %8s %8s | %7s %7s  %s\n", "", "", "elapsed", "cpu", "elapsed", "cpu",
                "elapsed", "cpu", "goal");
}

void PrintRow(const char* name, const Pairs& p, const char* goal) {
    std::printf("%-46s %5zu | %8.2f %8.2f | %8.2f %8.2f | %6.2fx %6.2fx  %s\n", name, p.a.size(),
                p.MedianOf(p.a, &Sample::wallMs), p.MedianOf(p.a, &Sample::cpuMs), p.MedianOf(p.b, &Sample::wallMs),
                p.MedianOf(p.b, &Sample::cpuMs), p.MedianRatio(&Sample::wallMs), p.MedianRatio(&Sample::cpuMs), goal);
    std::fflush(stdout);
}

// Runs A and B in turns, after one run of each that is not counted; `beforeA`
// runs (untimed) before every run of A.
template <typename Before>
Pairs Alternate(int pairs, const std::vector<std::string>& a, const std::vector<std::string>& b, Before beforeA) {
    Pairs p;
    beforeA();
    Run(a);
    Run(b);
    for (int i = 0; i < pairs; ++i) {
        beforeA();
        p.a.push_back(Run(a));
        p.b.push_back(Run(b));
    }
    return p;
}

// A host folder with one meter (items 1 to 10, title, a tab, link) of the site
// at url, fetched on every run (no disk copy).
void MakeHostFolder(const fs::path& folder, const std::string& url) {
    fs::create_directories(folder / "plugins" / "Vardel");
    WriteFile(folder / "plugins" / "Vardel" / "Vardel2.ini", "[Sites]\nBench=" + url + "\n");
    WriteFile(folder / "newsmeter.ini",
              "[DLF]\nIsDLF=0\n[Bench]\nSiteType=1004\nSiteName=Bench\nStartZeile=1\nEndZeile=10\nKeyNode=item\n"
              "Template=<title>\t<link>\nRefreshrate=5\nFLTHTMLCode=0\n");
}

bool ShowsItemsOneToTen(const std::string& text) {
    return text.find("Meldung 1:") != std::string::npos && text.find("Meldung 10:") != std::string::npos &&
           text.find("Meldung 11:") == std::string::npos;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

int main(int argc, char** argv) {
    std::string newsmeter = VARDEL_NEWSMETER, plugin = VARDEL_PLUGIN;
    int pairs = 31;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--keep") {
            keep = true;
            continue;
        }
        if (i + 1 >= argc) Fail("option " + option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--pairs") pairs = std::max(1, std::atoi(value.c_str()));
        else if (option == "--newsmeter") newsmeter = value;
        else if (option == "--plugin") plugin = value;
        else Fail("unknown option " + option);
    }

    const std::optional<std::string> rsstail = OnPath("rsstail"), curl = OnPath("curl"),
                                     xmlstarlet = OnPath("xmlstarlet"), shell = OnPath("sh");
    bool missing = false;
    for (const auto& [program, found] : {std::pair{"rsstail", rsstail}, std::pair{"curl", curl},
                                         std::pair{"xmlstarlet", xmlstarlet}, std::pair{"sh", shell}})
        if (!found) {
            std::printf("missing: %s is not on PATH (Debian package %s); the rows that need it are left out\n",
                        program, program);
            missing = true;
        }

    const fs::path scratch = fs::temp_directory_path() / ("vardel-bench-http-" + std::to_string(::getpid()));
    const fs::path host = scratch / "host", cacheHome = scratch / "cache";
    fs::create_directories(cacheHome);
    // newsmeter's HTTP cache lives here, and no proxy stands between any program
    // and the server.
    ::setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    for (const char* proxy : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(proxy);

    const std::string feed = vardel::bench::GenerateRssFeed(50);
    FeedServer server(feed);
    MakeHostFolder(host, server.Url());
    const std::vector<std::string> meter = {newsmeter, "--once", "--library", plugin, host.string()};
    const auto emptyCache = [&] {
        std::error_code ec;
        fs::remove_all(cacheHome / "vardel", ec);
    };
    const auto warmCache = [] {};

    vardel::bench::PrintMachine("before");
    std::printf("feed: 50 items, %.1f KB, %s, ETag and Last-Modified\n\n", feed.size() / 1e3, server.Url().c_str());

    // Each program shows items 1 to 10 before it is timed; a warm run of
    // newsmeter is answered 304.
    emptyCache();
    if (!ShowsItemsOneToTen(Output(meter, scratch))) Fail("newsmeter did not show items 1 to 10");
    server.ResetCounts();
    if (!ShowsItemsOneToTen(Output(meter, scratch)) || server.NewsmeterNotModified() != 1)
        Fail("a second newsmeter run was not answered 304 from a warm cache");
    std::vector<std::string> rsstailRun, pipeline;
    if (rsstail) {
        rsstailRun = {*rsstail, "-1", "-N", "-l", "-n", "10", "-u", server.Url()};
        if (Output(rsstailRun, scratch).find("Meldung 10:") == std::string::npos)
            Fail("rsstail did not show item 10");
    }
    if (curl && xmlstarlet && shell) {
        pipeline = {*shell, "-c", Quoted(*curl) + " -s " + Quoted(server.Url()) + " | " + kXmlstarletSelect};
        if (!ShowsItemsOneToTen(Output(pipeline, scratch))) Fail("curl | xmlstarlet did not show items 1 to 10");
    }

    PrintHeader();
    if (!rsstailRun.empty()) {
        server.ResetCounts();
        const Pairs p = Alternate(pairs, meter, rsstailRun, warmCache);
        if (server.NewsmeterNotModified() != pairs + 1 || server.NewsmeterOk() != 0)
            Fail("newsmeter's warm runs were not all answered 304");
        PrintRow("warm cache (304)  vs rsstail -1", p, "<= 1.0");
    }
    if (!pipeline.empty()) {
        server.ResetCounts();
        const Pairs warm = Alternate(pairs, meter, pipeline, warmCache);
        if (server.NewsmeterNotModified() != pairs + 1 || server.NewsmeterOk() != 0)
            Fail("newsmeter's warm runs were not all answered 304");
        PrintRow("warm cache (304)  vs curl -s | xmlstarlet sel", warm, "<= 1.1");

        server.ResetCounts();
        const Pairs empty = Alternate(pairs, meter, pipeline, emptyCache);
        if (server.NewsmeterOk() != pairs + 1 || server.NewsmeterNotModified() != 0)
            Fail("newsmeter's runs on an empty cache were not all answered 200");
        PrintRow("empty cache (200) vs curl -s | xmlstarlet sel", empty, "<= 1.2");
    }
    std::printf("\n");
    vardel::bench::PrintMachine("after");

    if (keep) {
        std::printf("scratch folder kept: %s\n", scratch.c_str());
    } else {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    return missing ? 2 : 0;
}
