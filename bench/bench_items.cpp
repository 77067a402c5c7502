// Whole processes: what newsmeter's own reading of a meter's items costs.
// `newsmeter --once` of a meter that merges three sites of 100 items against
// three plain meters on the same sites, and of a meter with a keyword filter
// against the same meter without it; each process started afresh, in turns
// (A B A B ...), so that both see the same state of a shared machine. The
// figures are medians of processor time (user and system) and of elapsed time.
//
// Usage: bench_items [--runs N] [--newsmeter PATH] [--plugin PATH]
// (default 15 runs of each; the programs default to the build's).
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "feed_generator.h"

namespace fs = std::filesystem;

namespace {

using vardel::bench::Fail;
using vardel::bench::WriteFile;

struct Programs {
    std::string newsmeter = VARDEL_NEWSMETER;
    std::string plugin = VARDEL_PLUGIN;
};

struct Series {
    std::vector<double> wall, cpu;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A host folder with three sites of 100 generated items each and the profiles
// of the comparisons.
void MakeHostFolder(const fs::path& folder) {
    fs::create_directories(folder / "plugins" / "Vardel");
    std::string sites = "[Sites]\n";
    for (int n = 1; n <= 3; ++n) {
        const fs::path feed = folder / ("site" + std::to_string(n) + ".xml");
        WriteFile(feed, vardel::bench::GenerateRssFeed(100, static_cast<std::uint32_t>(n)));
        sites += "Site" + std::to_string(n) + "=" + feed.string() + "\n";
    }
    WriteFile(folder / "plugins" / "Vardel" / "Vardel2.ini", sites);
    const std::string flag = "[DLF]\nIsDLF=0\n";
    const std::string lines = "StartZeile=1\nEndZeile=20\nStyle=1012\n";
    WriteFile(folder / "merged.ini",
              flag + "[Alle]\nSiteName=Site1\n" + lines + "Merge1=Site2\nMerge2=Site3\n");
    WriteFile(folder / "plain.ini", flag + "[Eins]\nSiteName=Site1\n" + lines + "[Zwei]\nSiteName=Site2\n" + lines +
                                        "[Drei]\nSiteName=Site3\n" + lines);
    WriteFile(folder / "filtered.ini", flag + "[Eins]\nSiteName=Site1\n" + lines + "Exclude1=^zzz\n");
    WriteFile(folder / "unfiltered.ini", flag + "[Eins]\nSiteName=Site1\n" + lines);
}

void RunOnce(const Programs& p, const fs::path& folder, const std::string& profile, Series& series) {
    const std::vector<std::string> args = {p.newsmeter, "--once", "--library", p.plugin, "--profile",
                                           (folder / profile).string(), folder.string()};
    const vardel::bench::ProgramRun run = vardel::bench::RunProgram(args);
    // A run that shows news ends with 0; anything else is no measurement.
    if (!run.Succeeded()) Fail("newsmeter --once with " + profile + " failed (status " + std::to_string(run.status) + ")");
    series.wall.push_back(run.wallMs);
    series.cpu.push_back(run.cpuMs);
}

void Compare(const Programs& p, const fs::path& folder, const char* name, const std::string& a, const std::string& b,
             int runs, double goal) {
    Series first, second;
    RunOnce(p, folder, a, first);  // warm the caches of both
    RunOnce(p, folder, b, second);
    first = {};
    second = {};
    for (int i = 0; i < runs; ++i) {
        RunOnce(p, folder, a, first);
        RunOnce(p, folder, b, second);
    }
    const double ac = Median(first.cpu), bc = Median(second.cpu);
    const double aw = Median(first.wall), bw = Median(second.wall);
    std::printf("%-44s %3d | cpu %7.2f ms against %7.2f ms: %5.2fx (goal <= %.1fx) | elapsed %7.2f / %7.2f: %5.2fx\n",
                name, runs, ac, bc, ac / bc, goal, aw, bw, aw / bw);
}

}  // namespace

int main(int argc, char** argv) {
    Programs programs;
    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--runs" && hasValue) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--newsmeter" && hasValue) {
            programs.newsmeter = argv[++i];
        } else if (arg == "--plugin" && hasValue) {
            programs.plugin = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench_items [--runs N] [--newsmeter PATH] [--plugin PATH]\n");
            return 2;
        }
    }
    vardel::bench::PrintMachine("before");
    const fs::path folder = fs::temp_directory_path() / ("bench-items-" + std::to_string(::getpid()));
    MakeHostFolder(folder);
    Compare(programs, folder, "merged (3 sites of 100) / 3 plain meters", "merged.ini", "plain.ini", runs, 1.5);
    Compare(programs, folder, "filtered / the same meter unfiltered", "filtered.ini", "unfiltered.ini", runs, 1.2);
    vardel::bench::PrintMachine("after");
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
