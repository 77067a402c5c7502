// Whole processes: `newsmeter --once` with one Freestyle meter (items 1 to 10,
// "<title>", a tab, "<link>") against the bare parse of the same feed file
// (bare_parse: xmlReadFile and xmlFreeDoc, nothing else), each started afresh,
// in turns (A B A B ...), so that both see the same state of a shared machine.
//
// Feeds of 50, 1,000 and 20,000 generated items (about 1.2 KB each), in UTF-8
// and in Windows-1252, read from a file named in the site list, or from the feed
// copy in disk-copy mode (the download held off by the site's stamp, which says
// it was downloaded a minute ago). Then the
// key-node rows: 3,000 items, the entity filter, lines 1 to 32767, "//item"
// against "channel/item", and the search selection (an attribute no item has,
// so every item is read) by both.
//
// Each row shows the medians of elapsed time and of processor time (user and
// system) of its runs, the spread of the elapsed times (lowest to highest), the
// ratios of the medians, and for the 20,000-item rows the peak memory of both
// (ru_maxrss). Processor time says more than elapsed time on a busy machine.
//
// Usage: bench_process [--runs N] [--large-runs N] [--newsmeter PATH]
//                      [--plugin PATH] [--bare-parse PATH]
// (default 30 runs of each, 9 at 20,000 items).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "feed_generator.h"
#include "text/cp1252.h"
#include "text/number.h"
#include "timeutil/timestamp.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Programs {
    std::string newsmeter = VARDEL_NEWSMETER;
    std::string plugin = VARDEL_PLUGIN;
    std::string bareParse = VARDEL_BARE_PARSE;
};

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    long peakKb = 0;
};

using vardel::bench::Fail;
using vardel::bench::ReadFile;
using vardel::bench::WriteFile;

// Runs a program with its standard output into `output` (or nowhere), and
// reports what it cost; a program that fails ends the benchmark.
Sample Run(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    const vardel::bench::ProgramRun run = vardel::bench::RunProgramOrFail(args, output);
    return {run.wallMs, run.cpuMs, run.peakKb};
}

// A feed file of that many items in UTF-8 or Windows-1252 (declared).
std::string FeedBytes(std::size_t items, bool windows1252) {
    std::string feed = vardel::bench::GenerateRssFeed(items);
    if (!windows1252) return feed;
    const std::string utf8Label = "encoding=\"utf-8\"";
    feed.replace(feed.find(utf8Label), utf8Label.size(), "encoding=\"windows-1252\"");
    return vardel::text::Utf8ToCp1252(feed);
}

struct Meter {
    std::string keyNode = "item";
    std::string templateText = "<title>\t<link>";
    std::string startLine = "1";
    std::string endLine = "10";
    int entities = 0;
};

// The site-list stamp of a download a minute ago, written as the plug-in writes
// it: the moment its hold-off ends, as a day serial.
std::string StampOfARecentDownload() {
    constexpr double kOneMinute = 1.0 / 24.0 / 60.0;
    return vardel::text::NumberToText(vardel::timeutil::DaySerialNow() + vardel::timeutil::kDownloadHoldOff -
                                      kOneMinute);
}

// A host folder whose one site is the feed: named by its path in the site list,
// or (copy) the feed copy of a site whose download is held off for the next
// four minutes.
fs::path MakeHostFolder(const fs::path& folder, const std::string& feed, bool copy, const Meter& meter) {
    fs::create_directories(folder / "plugins" / "Vardel");
    const fs::path feedFile = copy ? folder / "plugins" / "Vardel" / "Bench.xml" : folder / "feed.xml";
    WriteFile(feedFile, feed);
    WriteFile(folder / "plugins" / "Vardel" / "Vardel2.ini",
              copy ? "[Sites]\nBench=http://127.0.0.1:9/never-fetched.xml\n[lastDL]\nBench=" +
                              StampOfARecentDownload() + "\n"
                   : "[Sites]\nBench=" + feedFile.string() + "\n");
    WriteFile(folder / "newsmeter.ini", std::string("[DLF]\nIsDLF=") + (copy ? "1" : "0") +
                                            "\n[Bench]\nSiteType=1004\nSiteName=Bench\nStartZeile=" + meter.startLine +
                                            "\nEndZeile=" + meter.endLine + "\nKeyNode=" + meter.keyNode +
                                            "\nTemplate=" + meter.templateText +
                                            "\nRefreshrate=5\nFLTHTMLCode=" + std::to_string(meter.entities) + "\n");
    return feedFile;
}

std::vector<std::string> NewsmeterArgs(const Programs& p, const fs::path& folder) {
    return {p.newsmeter, "--once", "--library", p.plugin, folder.string()};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
    std::vector<double> wall, cpu, peakMb;
    void Add(const Sample& s) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
        peakMb.push_back(s.peakKb / 1024.0);
    }
    double Low() const { return *std::min_element(wall.begin(), wall.end()); }
    double High() const { return *std::max_element(wall.begin(), wall.end()); }
};

// Runs A and B in turns, after one run of each that is not counted.
void Alternate(int runs, const std::vector<std::string>& a, const std::vector<std::string>& b, Series& sa,
               Series& sb) {
    Run(a);
    Run(b);
    for (int i = 0; i < runs; ++i) {
        sa.Add(Run(a));
        sb.Add(Run(b));
    }
}

void PrintHeader(const char* first, const char* second) {
    std::printf("%-39s %4s | %-29s | %-29s | %s\n", "", "runs", first, second, "ratio");
    std::printf("%-39s %4s | %8s %8s %11s | %8s %8s %11s | %6s %6s\n", "", "", "elapsed", "cpu", "spread", "elapsed",
                "cpu", "spread", "elaps.", "cpu");
}

void PrintRow(const std::string& name, const Series& a, const Series& b) {
    const double aw = Median(a.wall), ac = Median(a.cpu), bw = Median(b.wall), bc = Median(b.cpu);
    char spreadA[32], spreadB[32];
    std::snprintf(spreadA, sizeof spreadA, "%.0f-%.0f", a.Low(), a.High());
    std::snprintf(spreadB, sizeof spreadB, "%.0f-%.0f", b.Low(), b.High());
    std::printf("%-39s %4zu | %8.2f %8.2f %11s | %8.2f %8.2f %11s | %5.2fx %5.2fx\n", name.c_str(), a.wall.size(), aw,
                ac, spreadA, bw, bc, spreadB, bw / aw, bc / ac);
}

std::string FirstLine(const fs::path& file, const char* key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return line;
    return "?";
}

void PrintMachine() {
    std::string model = FirstLine("/proc/cpuinfo", "model name");
    if (const std::size_t colon = model.find(": "); colon != std::string::npos) model = model.substr(colon + 2);
    std::printf("machine: %ld processors, %s; load average %s\n", ::sysconf(_SC_NPROCESSORS_ONLN), model.c_str(),
                ReadFile("/proc/loadavg").substr(0, 14).c_str());
}

// One newsmeter --once run's output, checked for the items it must show.
std::string Output(const Programs& p, const fs::path& folder, const fs::path& scratch) {
    const std::string file = (scratch / "output.txt").string();
    Run(NewsmeterArgs(p, folder), file);
    return ReadFile(file);
}

}  // namespace

int main(int argc, char** argv) {
    Programs programs;
    int runs = 30, largeRuns = 9;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--runs") runs = std::max(1, std::atoi(value.c_str()));
        else if (option == "--large-runs") largeRuns = std::max(1, std::atoi(value.c_str()));
        else if (option == "--newsmeter") programs.newsmeter = value;
        else if (option == "--plugin") programs.plugin = value;
        else if (option == "--bare-parse") programs.bareParse = value;
        else Fail("unknown option " + option);
    }

    const fs::path scratch = fs::temp_directory_path() / ("vardel-bench-process-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    PrintMachine();

    std::printf("\nnewsmeter --once, one Freestyle meter, items 1-10, \"<title>\" tab \"<link>\"\n");
    PrintHeader("bare parse (ms)", "newsmeter --once (ms)");
    std::vector<std::string> memory;
    for (std::size_t items : {50u, 1000u, 20000u}) {
        for (bool windows1252 : {false, true}) {
            const std::string feed = FeedBytes(items, windows1252);
            for (bool copy : {false, true}) {
                const fs::path folder = scratch / "host";
                fs::remove_all(folder);
                const fs::path feedFile = MakeHostFolder(folder, feed, copy, Meter{});
                const std::string shown = Output(programs, folder, scratch);
                if (shown.find("Meldung 1:") == std::string::npos || shown.find("Meldung 10:") == std::string::npos ||
                    shown.find("Meldung 11:") != std::string::npos)
                    Fail("newsmeter did not show items 1 to 10: " + shown.substr(0, 200));
                Series bare, meter;
                Alternate(items >= 20000 ? largeRuns : runs, {programs.bareParse, feedFile.string()},
                          NewsmeterArgs(programs, folder), bare, meter);
                char name[80];
                std::snprintf(name, sizeof name, "%5zu items (%4.1f MB) %-12s %s", items, feed.size() / 1e6,
                              windows1252 ? "Windows-1252" : "UTF-8", copy ? "copy" : "file");
                PrintRow(name, bare, meter);
                if (items >= 20000) {
                    char line[160];
                    std::snprintf(line, sizeof line, "%-39s bare parse %6.1f MiB, newsmeter %6.1f MiB: %.3fx", name,
                                  Median(bare.peakMb), Median(meter.peakMb),
                                  Median(meter.peakMb) / Median(bare.peakMb));
                    memory.push_back(line);
                }
            }
        }
    }
    std::printf("goals: newsmeter / bare parse <= 1.3 at 50 items, <= 1.1 at 1,000, <= 1.0 at 20,000\n");
    std::printf("\npeak memory (median ru_maxrss), goal newsmeter within 1.1x of the bare parse:\n");
    for (const std::string& line : memory) std::printf("  %s\n", line.c_str());

    std::printf("\nkey nodes, 3,000 items, UTF-8 file, entity filter, template \"<title>%%l<link>\"\n");
    PrintHeader("channel/item (ms)", "//item (ms)");
    const std::string feed = FeedBytes(3000, false);
    struct KeyNodeRow {
        const char* name;
        const char* startLine;
        const char* endLine;
    };
    for (const KeyNodeRow& row : {KeyNodeRow{"lines 1-32767", "1", "32767"},
                                  KeyNodeRow{"search selection", "nosuch", "x"}}) {
        Meter byChild{"channel/item", "<title>%l<link>", row.startLine, row.endLine, 1};
        Meter byDescent = byChild;
        byDescent.keyNode = "//item";
        const fs::path a = scratch / "child", b = scratch / "descent";
        fs::remove_all(a);
        fs::remove_all(b);
        MakeHostFolder(a, feed, false, byChild);
        const fs::path feedFile = MakeHostFolder(b, feed, false, byDescent);
        if (Output(programs, a, scratch) != Output(programs, b, scratch))
            Fail(std::string("//item and channel/item show different texts: ") + row.name);
        Series bare, child, descent;
        Run({programs.bareParse, feedFile.string()});
        for (int i = 0; i < runs; ++i) {
            bare.Add(Run({programs.bareParse, feedFile.string()}));
            child.Add(Run(NewsmeterArgs(programs, a)));
            descent.Add(Run(NewsmeterArgs(programs, b)));
        }
        PrintRow(row.name, child, descent);
        std::printf("%-39s      (bare parse %.2f ms elapsed, %.2f ms cpu; //item %.2fx and %.2fx of it)\n", "",
                    Median(bare.wall), Median(bare.cpu), Median(descent.wall) / Median(bare.wall),
                    Median(descent.cpu) / Median(bare.cpu));
    }
    std::printf("goal: //item within 1.5x of channel/item, lines 1-32767\n");
    PrintMachine();

    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
