// The markup shapes that cost libxml2 more than linear time, through the Linux
// XML document component: the costliest documents of the largest body size that
// it still takes, against a bare libxml2 parse of the same file and against an
// ordinary document of as many small attributes; and the documents it refuses
// for their shape (a bare parse of those takes from seconds to minutes, so only
// the layer's refusal is timed).
//
// Each load runs in a fresh child process (this program started again), best of
// several, taken in turns; processor time is less disturbed than the wall clock
// by other programs on a shared machine.
//
// Usage: bench_costly_shapes [megabytes] (default 16, the largest body).
#include <libxml/parser.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/feed_limits.h"
#include "platform/services.h"

using Clock = std::chrono::steady_clock;
namespace limits = vardel::platform;

namespace {

constexpr int kLoadsPerChild = 2;
constexpr int kChildrenPerMethod = 3;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// ---- The documents -------------------------------------------------------------

std::string Attributes(std::size_t count, const char* prefix = "a") {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += " " + std::string(prefix) + std::to_string(i) + "=\"\"";
    return s;
}

std::string Declarations(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    return s;
}

// head, then piece as often as fits into bytes with the tail, then the tail.
std::string Filled(const std::string& head, const std::string& piece, const std::string& tail, std::size_t bytes) {
    std::string xml = head;
    xml.reserve(bytes);
    while (xml.size() + piece.size() + tail.size() <= bytes) xml += piece;
    return xml + tail;
}

struct Shape {
    const char* name;
    bool taken;
    std::function<std::string(std::size_t bytes)> make;
};

std::vector<Shape> Shapes() {
    return {
        {"8 attributes per element (ordinary)", true,
         [](std::size_t bytes) { return Filled("<r>", "<i" + Attributes(8) + "/>\n", "</r>", bytes); }},
        {"128 attributes per element (the most taken)", true,
         [](std::size_t bytes) {
             return Filled("<r>", "<i" + Attributes(limits::kMaxAttributesPerElement) + "/>\n", "</r>", bytes);
         }},
        {"prefixed names through 64 declarations", true,
         [](std::size_t bytes) {
             return Filled("<r xmlns:r=\"urn:r\"><x" + Declarations(limits::kMaxNamespaceDeclarationsInScope - 1) + ">",
                           "<r:e r:a=\"\"/>", "</x></r>", bytes);
         }},
        {"50,000 attributes on one element", false,
         [](std::size_t) { return "<r><i" + Attributes(50'000) + "/></r>"; }},
        {"1,000,000 attributes on one element", false,
         [](std::size_t) { return "<r><i" + Attributes(1'000'000) + "/></r>"; }},
        {"100,000 namespace declarations", false, [](std::size_t) { return "<r" + Declarations(100'000) + "/>"; }},
        {"100,000 entity declarations", false,
         [](std::size_t) {
             std::string xml = "<!DOCTYPE r [";
             for (int i = 0; i < 100'000; ++i) xml += "<!ENTITY e" + std::to_string(i) + " \"" + std::string(100, 'v') + "\">";
             return xml + "]><r/>";
         }},
    };
}

// ---- In the child ----------------------------------------------------------------

int Child(const std::string& method, const char* path) {
    double best = 1e9;
    for (int i = 0; i < kLoadsPerChild; ++i) {
        const double start = CpuSeconds();
        if (method == "bare") {
            xmlDocPtr doc = xmlReadFile(path, nullptr, 0);
            if (doc) xmlFreeDoc(doc);
        } else {
            auto doc = vardel::platform::Services().components->CreateXmlDocument();
            doc->Load(path);
        }
        best = std::min(best, CpuSeconds() - start);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %ld\n", best, usage.ru_maxrss);
    return 0;
}

// ---- In the parent ---------------------------------------------------------------

struct Figures {
    double cpu = 1e9;
    long peakKilobytes = 0;
};

void Measure(const std::string& self, const char* method, const std::string& path, Figures& figures) {
    const std::string command = "'" + self + "' --child " + method + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    double cpu = 0;
    long peak = 0;
    if (!pipe || std::fscanf(pipe, "%lf %ld", &cpu, &peak) != 2 || pclose(pipe) != 0) {
        std::fprintf(stderr, "child %s failed\n", method);
        std::exit(1);
    }
    figures.cpu = std::min(figures.cpu, cpu);
    figures.peakKilobytes = std::max(figures.peakKilobytes, peak);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2], argv[3]);
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    const std::size_t bytes = megabytes * 1024 * 1024;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vardel-bench-shapes-" + std::to_string(getpid()) + ".xml")).string();

    std::printf("%-46s %9s %12s %12s %8s %12s\n", "document", "size", "layer CPU", "bare CPU", "ratio", "layer peak");
    for (const Shape& shape : Shapes()) {
        const std::string xml = shape.make(bytes);
        std::ofstream(path, std::ios::binary) << xml;
        auto doc = vardel::platform::Services().components->CreateXmlDocument();
        const bool loads = doc->Load(path);
        if (loads != shape.taken) {
            std::fprintf(stderr, "%s: %s\n", shape.name, loads ? "taken" : doc->GetParseError().reason.c_str());
            return 1;
        }
        Figures layer, bare;
        for (int round = 0; round < kChildrenPerMethod; ++round) {
            Measure(self, "layer", path, layer);
            if (shape.taken) Measure(self, "bare", path, bare);
        }
        const double size = static_cast<double>(xml.size()) / (1024.0 * 1024.0);
        if (shape.taken)
            std::printf("%-46s %5.1f MiB %10.3f s %10.3f s %8.2f %8.1f MiB\n", shape.name, size, layer.cpu, bare.cpu,
                        layer.cpu / bare.cpu, layer.peakKilobytes / 1024.0);
        else
            std::printf("%-46s %5.1f MiB %10.3f s %12s %8s %8.1f MiB  refused: %s", shape.name, size, layer.cpu, "-",
                        "-", layer.peakKilobytes / 1024.0, doc->GetParseError().reason.c_str());
    }
    std::filesystem::remove(path);
    return 0;
}
