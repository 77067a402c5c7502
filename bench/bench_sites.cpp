// newsmeter's site commands on long lists, whole processes as a user runs them:
// `sites add`, `list` and `remove` on lists of 4,000 to 32,000 sites (each with
// a download stamp and its address), and `sites import` of OPML files of up to
// 32,767 outlines (the most sites the plug-in keeps), with distinct names and
// all of one name (which the import numbers " (2)", " (3)", ...). Prints the
// median elapsed and processor time of several runs, the peak memory, and the
// processor time per thousand sites: a column that stays flat as the list grows
// is a cost linear in the list. The goals: an import of 32,767 outlines under
// 1 s, add, list and remove at 32,000 sites under 50 ms each; they are judged
// on processor time, as on a machine that others share the elapsed time is
// mostly waiting for a processor (the load average is printed first).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

namespace fs = std::filesystem;
using vardel::bench::Fail;
using vardel::bench::ProgramRun;
using vardel::bench::RunProgramOrFail;
using vardel::bench::WriteFile;

namespace {

const std::string kNewsmeter = VARDEL_NEWSMETER;
constexpr int kRuns = 7;

std::string SiteList(int sites) {
    std::string sitesSection = "[Sites]\r\n", stamps = "[lastDL]\r\n", addresses = "[LastDLAddress]\r\n";
    for (int i = 1; i <= sites; ++i) {
        const std::string name = "Site " + std::to_string(i);
        const std::string address = "https://news.example.com/feeds/" + std::to_string(i) + "/rss.xml";
        sitesSection += name + "=" + address + "\r\n";
        stamps += name + "= 46000.5034722222\r\n";
        addresses += name + "=" + address + "\r\n";
    }
    return sitesSection + "\r\n" + stamps + "\r\n" + addresses;
}

std::string Opml(int outlines, bool oneName) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head><title>b</title>"
                       "</head><body>\n";
    for (int i = 1; i <= outlines; ++i) {
        const std::string name = oneName ? "Nachrichten" : "Feed " + std::to_string(i);
        text += "<outline type=\"rss\" text=\"" + name + "\" xmlUrl=\"https://feeds.example.org/" +
                std::to_string(i) + ".xml\"/>\n";
    }
    return text + "</body></opml>\n";
}

struct Figures {
    double wallMs = 0, cpuMs = 0;
    long peakKb = 0;
};

// The medians of runs of one command; before, if given, sets the files up
// afresh ahead of each run (untimed).
Figures Measure(const std::vector<std::string>& args, const std::function<void()>& before = {}) {
    std::vector<double> wall, cpu;
    long peak = 0;
    for (int i = 0; i < kRuns; ++i) {
        if (before) before();
        const ProgramRun run = RunProgramOrFail(args);
        wall.push_back(run.wallMs);
        cpu.push_back(run.cpuMs);
        peak = std::max(peak, run.peakKb);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2], peak};
}

void Print(const char* what, int size, const Figures& f, double goalMs) {
    std::printf("%-26s %7d %9.1f %9.1f %9ld %12.2f   %s\n", what, size, f.wallMs, f.cpuMs, f.peakKb / 1024,
                f.cpuMs * 1000.0 / size, f.cpuMs < goalMs ? "met" : "NOT MET");
}

}  // namespace

int main() {
    const fs::path base = fs::temp_directory_path() / ("vardel-bench-sites-" + std::to_string(::getpid()));
    const fs::path folder = base / "host";
    const fs::path list = folder / "plugins" / "Vardel" / "Vardel2.ini";
    fs::create_directories(list.parent_path());

    std::printf("load average: %s", vardel::bench::ReadFile("/proc/loadavg").c_str());
    std::printf("%-26s %7s %9s %9s %9s %12s   %s\n", "command", "sites", "wall ms", "cpu ms", "peak MB",
                "cpu per 1000", "goal (cpu)");
    for (const int sites : {4000, 8000, 16000, 32000}) {
        const std::string text = SiteList(sites);
        const auto fresh = [&] { WriteFile(list, text); };
        fresh();
        Print("sites list", sites, Measure({kNewsmeter, "sites", "list", folder.string()}), 50);
        Print("sites add", sites,
              Measure({kNewsmeter, "sites", "add", "Neu", "https://neu.example/rss.xml", folder.string()}, fresh), 50);
        Print("sites remove (the middle)", sites,
              Measure({kNewsmeter, "sites", "remove", "Site " + std::to_string(sites / 2), folder.string()}, fresh),
              50);
    }
    std::printf("\n");
    for (const bool oneName : {false, true}) {
        for (const int outlines : {8191, 16383, 32767}) {
            const fs::path opml = base / "import.opml";
            WriteFile(opml, Opml(outlines, oneName));
            const Figures f = Measure({kNewsmeter, "sites", "import", opml.string(), folder.string()},
                                      [&] { WriteFile(list, ""); });
            Print(oneName ? "import, all of one name" : "import, distinct names", outlines, f, 1000);
        }
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
