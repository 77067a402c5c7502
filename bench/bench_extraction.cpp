// Extraction cost against the cost of parsing the feed, on generated feeds of
// 1,000 and 20,000 items (about 1.2 KB each), and on hostile feeds.
//
// Hostile feeds, first: 32767 items, lines 1 to 32767, each extraction in a child
// process of its own: its processor time, and its peak resident memory above
// what the parsed feed holds (and the child's whole peak). Values that hold their own
// field's marker twice double the output with every item; values that keep a
// marker at the output's start have every item rewrite the output; a field that
// rewrites at the start makes every other field search the whole output again.
// Goal: each well under a second and a few MiB above the parsed feed.
//
// Then, per generated feed: a bare libxml2 parse of the feed text; the extraction
// of items 1 to 10 with the default template; of all items with the default
// template and with a three-field Freestyle template; and the same two with the
// entity filter on, which takes the items until the output is full and holds no
// field marker (without it the items stop once the stored 2047 characters are
// settled). Then the ratios: items 1-10 against the parse (goal under 1 %), all
// items against the parse (goal at most 0.3), and the 20,000-item run against the
// 1,000-item run (goal at most 25: linear).
//
// Usage: bench_extraction [repetitions]   (default 5; the best run counts)
#include <libxml/parser.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/site_table.h"
#include "platform/components.h"
#include "feed/extraction.h"
#include "bench_support.h"
#include "feed_generator.h"
#include "platform/services.h"
#include "plugin/instances.h"
#include "plugin/library_unload.h"
#include "plugin/news_cycle.h"

using namespace vardel;

namespace {

constexpr char kDefaultTemplate[] = "<title>%l<link>";
constexpr char kFreestyleTemplate[] = "<pubDate> <title> (<category Line#:2;>)%b";

int repetitions = 5;

// The best of the repetitions, in milliseconds.
double BestMs(const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

struct Figures {
    std::size_t items = 0;
    std::size_t bytes = 0;
    double parse = 0, firstTen = 0, allDefault = 0, allFreestyle = 0, allDefaultEntities = 0,
           allFreestyleEntities = 0;
};

double Extract(std::int32_t instance, const char* templateText, const std::string& lastLine, int entities) {
    config::InstanceSettings& s = config::SettingsOf(instance);
    s.StartZeile = "1";
    s.EndZeile = lastLine;
    s.FLTHTMLCode = entities;
    return BestMs([&] { plugin::ExtractInstanceText(instance, templateText, "item"); });
}

Figures Measure(std::size_t items, std::int32_t instance) {
    Figures f;
    f.items = items;
    const std::string feed = bench::GenerateRssFeed(items);
    f.bytes = feed.size();

    f.parse = BestMs([&] {
        xmlDocPtr doc = xmlReadMemory(feed.data(), static_cast<int>(feed.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (!doc) std::abort();
        xmlFreeDoc(doc);
    });

    const std::string path =
        (std::filesystem::temp_directory_path() / ("vardel-bench-" + std::to_string(items) + ".xml")).string();
    if (!bench::WriteRssFeed(path, items)) std::abort();
    platform::DocumentRef document = platform::Services().components->CreateXmlDocument();
    document->SetAsync(false);
    document->SetResolveExternals(false);
    if (!document->Load(path)) std::abort();
    std::filesystem::remove(path);
    config::SiteTable()[1].FeedDocument = document;

    const std::string all = std::to_string(items);
    f.firstTen = Extract(instance, kDefaultTemplate, "10", 0);
    f.allDefault = Extract(instance, kDefaultTemplate, all, 0);
    f.allFreestyle = Extract(instance, kFreestyleTemplate, all, 0);
    f.allDefaultEntities = Extract(instance, kDefaultTemplate, all, 1);
    f.allFreestyleEntities = Extract(instance, kFreestyleTemplate, all, 1);
    config::SiteTable()[1].FeedDocument.reset();
    return f;
}

void Print(const Figures& f) {
    std::printf("%zu items, %.1f MB\n", f.items, f.bytes / 1e6);
    std::printf("  bare libxml2 parse                        %9.2f ms\n", f.parse);
    std::printf("  items 1-10, default template              %9.3f ms  %7.3f %% of the parse (goal < 1 %%)\n",
                f.firstTen, 100 * f.firstTen / f.parse);
    std::printf("  all items, default template               %9.3f ms  %7.3f x the parse (goal <= 0.3)\n",
                f.allDefault, f.allDefault / f.parse);
    std::printf("  all items, three-field Freestyle          %9.3f ms  %7.3f x the parse (goal <= 0.3)\n",
                f.allFreestyle, f.allFreestyle / f.parse);
    std::printf("  all items, default, entity filter         %9.3f ms  %7.3f x the parse\n", f.allDefaultEntities,
                f.allDefaultEntities / f.parse);
    std::printf("  all items, Freestyle, entity filter       %9.3f ms  %7.3f x the parse\n", f.allFreestyleEntities,
                f.allFreestyleEntities / f.parse);
}

// ---- hostile feeds ----------------------------------------------------------------

constexpr int kHostileItems = 32767;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long StatusKilobytes(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kilobytes = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') kilobytes = std::atol(line + length + 1);
    }
    std::fclose(status);
    return kilobytes;
}

// Sets the process's peak resident memory back to what is resident now.
bool ResetPeakMemory() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear) return false;
    const bool written = std::fputs("5", clear) >= 0;
    return std::fclose(clear) == 0 && written;
}

struct ChildOutcome {
    double cpu = -1;             // processor seconds of the measured part
    long grownKilobytes = -1;    // its peak resident memory above what was resident before it
};


std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string Words(std::size_t length) {
    std::string text;
    while (text.size() < length) text += "Meldung mit etwas Text ";
    return text.substr(0, length);
}

// A feed of kHostileItems items; item(i) gives the elements of item i.
std::string HostileFeed(const std::function<std::string(int)>& item) {
    std::string xml = "<rss><channel>";
    for (int i = 1; i <= kHostileItems; ++i) xml += "<item>" + item(i) + "</item>";
    return xml + "</channel></rss>";
}

std::string Element(const std::string& name, std::string_view text) {
    return "<" + name + ">" + Escaped(text) + "</" + name + ">";
}

struct HostileCase {
    const char* name;
    std::string templateText;
    int entities;
    std::function<std::string(int)> item;
};

void HostileRow(std::int32_t instance, const HostileCase& c) {
    const bench::ChildRun<ChildOutcome> run = bench::InChild<ChildOutcome>([&] {
        {
            const std::string xml = HostileFeed(c.item);
            platform::DocumentRef document = platform::Services().components->CreateXmlDocument();
            document->SetAsync(false);
            document->SetResolveExternals(false);
            if (!document->LoadXml(xml)) std::abort();
            config::SiteTable()[1].FeedDocument = document;
        }
        config::InstanceSettings& s = config::SettingsOf(instance);
        s.StartZeile = "1";
        s.EndZeile = std::to_string(kHostileItems);
        s.FLTHTMLCode = c.entities;
        // An extraction that ran away ends in std::bad_alloc, not in swapping.
        const rlimit addressSpace{4ul << 30, 4ul << 30};
        setrlimit(RLIMIT_AS, &addressSpace);
        ChildOutcome outcome;
        const long before = ResetPeakMemory() ? StatusKilobytes("VmRSS") : -1;
        const double start = CpuSeconds();
        plugin::ExtractInstanceText(instance, c.templateText, "item");
        outcome.cpu = CpuSeconds() - start;
        if (before >= 0) outcome.grownKilobytes = StatusKilobytes("VmHWM") - before;
        return outcome;
    });
    if (!run.returned) {
        std::printf("  %-52s FAILED: the child ended without a result\n", c.name);
        return;
    }
    std::printf("  %-52s %8.3f s %7.2f MiB above the parsed feed (%6.1f MiB peak)\n", c.name, run.result.cpu,
                run.result.grownKilobytes / 1024.0, run.peakKilobytes / 1024.0);
}

void HostileFeeds(std::int32_t instance) {
    std::printf("hostile feeds, %d items, lines 1 to %d: processor time of the extraction, peak memory\n",
                kHostileItems, kHostileItems);
    // Several fields, each value long and holding its own marker twice.
    const auto threeDoubling = [](int i) {
        const std::string n = std::to_string(i);
        return Element("title", n + ": " + Words(300) + "<title><title>") +
               Element("description", "<description>" + Words(300) + "<description>") +
               Element("category", Words(300) + "<category>" + n + "<category>");
    };
    // The first value is long; every value keeps "<a>" at the output's start, and the
    // field "<a" (no element has that name) removes the copies of it that follow a "<".
    const auto frontMarker = [](int i) { return Element("a", "<a>" + (i == 1 ? std::string(30000, '<') : "")); };
    std::string manyPairs;
    for (int i = 0; i < 12; ++i) manyPairs += "<a><<a>";
    // "<a>" grows at the start with every item; 61 more fields (a template of 186
    // bytes), whose markers are only in the item's own copy, search the whole
    // output after every such rewrite.
    std::string manyFields = "<a>";
    for (const char* name = "bcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"; *name; ++name)
        manyFields += std::string("<") + *name + ">";
    const auto growingFront = [](int i) { return Element("a", "<a>" + (i == 1 ? std::string(30000, '<') : "<")); };

    const HostileCase cases[] = {
        {"titles doubling, default template", "<title>%l<link>", 0,
         [](int i) {
             return Element("title", std::to_string(i) + ":<title><title>") +
                    Element("link", "http://double.example/" + std::to_string(i));
         }},
        {"titles doubling, default template, entity filter", "<title>%l<link>", 1,
         [](int i) {
             return Element("title", std::to_string(i) + ":<title><title>") +
                    Element("link", "http://double.example/" + std::to_string(i));
         }},
        {"three fields doubling, 300-byte values", "<title> <description> <category>%b", 0, threeDoubling},
        {"three fields doubling, 300-byte values, entity filter", "<title> <description> <category>%b", 1,
         threeDoubling},
        {"a marker kept at the start, 24 fields", manyPairs + "<", 0, frontMarker},
        {"a marker kept at the start, 24 fields, entity filter", manyPairs + "<", 1, frontMarker},
        {"a growing start, 61 fields searching behind it", manyFields, 1, growingFront},
    };
    for (const HostileCase& c : cases) HostileRow(instance, c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) repetitions = std::max(1, std::atoi(argv[1]));

    const std::int32_t instance = plugin::StartInstance(nullptr);
    config::SiteTable().resize(2);
    config::SiteTable()[1].Name.Assign("Bench");
    config::SettingsOf(instance).SiteIndex = 1;
    // First, while this process is small: a child starts with its parent's peak.
    HostileFeeds(instance);

    const Figures small = Measure(1000, instance);
    const Figures large = Measure(20000, instance);
    Print(small);
    Print(large);
    std::printf("20,000 / 1,000 items (goal <= 25):\n");
    std::printf("  bare parse                                %9.2f\n", large.parse / small.parse);
    std::printf("  all items, default template               %9.2f\n", large.allDefault / small.allDefault);
    std::printf("  all items, three-field Freestyle          %9.2f\n", large.allFreestyle / small.allFreestyle);
    std::printf("  all items, default, entity filter         %9.2f\n",
                large.allDefaultEntities / small.allDefaultEntities);
    std::printf("  all items, Freestyle, entity filter       %9.2f\n",
                large.allFreestyleEntities / small.allFreestyleEntities);
    plugin::ReleaseAll();
    return 0;
}
