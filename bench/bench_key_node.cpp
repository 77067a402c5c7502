// Key nodes other than plain child steps against "channel/item", on a generated
// feed of 3,000 items: the extraction of one news cycle (the feed already loaded),
// with the entity filter on, so that every pass of the line range runs.
//
// Rows: lines 1-3000 and 1-32767 with the default template, for "channel/item",
// "//item", "/rss/channel/item", "channel//item" and "channel/item[guid]"; the
// same feed split into two channels (where "//item" selects by position per
// channel); and the search selection (an attribute no item has, so every item is
// read) by "item", "channel/item" and "//item". The forms run alternately, round
// by round; each row shows the median and the spread (lowest to highest) of its
// rounds, and its ratio to the "channel/item" row of its group, in processor time
// of the thread (the machine is shared: elapsed time mostly shows the others'
// work) and, for comparison, elapsed time.
//
// Usage: bench_key_node [rounds] [items] [key node ...]
// (default 7 rounds, 3000 items, every row; with key nodes, only their rows)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/site_table.h"
#include "feed_generator.h"
#include "platform/components.h"
#include "platform/services.h"
#include "plugin/instances.h"
#include "plugin/library_unload.h"
#include "plugin/news_cycle.h"

using namespace vardel;

namespace {

struct Row {
    const char* group;
    const char* keyNode;
    const char* startLine;
    const char* endLine;
    bool twoChannels;
};

platform::DocumentRef LoadFeed(const std::string& text) {
    const std::string path = (std::filesystem::temp_directory_path() / "vardel-bench-key-node.xml").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    platform::DocumentRef document = platform::Services().components->CreateXmlDocument();
    document->SetAsync(false);
    document->SetResolveExternals(false);
    if (!document->Load(path)) {
        std::fprintf(stderr, "cannot load the generated feed\n");
        std::exit(1);
    }
    std::filesystem::remove(path);
    return document;
}

// The feed with a second channel that starts halfway through the items.
std::string SplitIntoTwoChannels(std::string feed, std::size_t items) {
    const std::string marker = "<title>Meldung " + std::to_string(items / 2 + 1) + ":";
    const std::size_t title = feed.find(marker);
    const std::size_t item = title == std::string::npos ? title : feed.rfind("<item>", title);
    if (item == std::string::npos) std::abort();
    feed.insert(item, "</channel>\n  <channel>\n    <title>Zweiter Kanal</title>\n");
    return feed;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::size_t items = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3000;

    const std::string feed = bench::GenerateRssFeed(items);
    const platform::DocumentRef oneChannel = LoadFeed(feed);
    const platform::DocumentRef twoChannels = LoadFeed(SplitIntoTwoChannels(feed, items));

    const std::int32_t instance = plugin::StartInstance(nullptr);
    config::SiteTable().resize(2);
    config::SiteTable()[1].Name.Assign("Bench");
    config::InstanceSettings& s = config::SettingsOf(instance);
    s.SiteIndex = 1;
    s.FLTHTMLCode = 1;

    const std::string all = std::to_string(items);
    const std::vector<Row> rows = {
        {"lines 1 to the last", "channel/item", "1", all.c_str(), false},
        {"lines 1 to the last", "//item", "1", all.c_str(), false},
        {"lines 1-32767", "channel/item", "1", "32767", false},
        {"lines 1-32767", "//item", "1", "32767", false},
        {"lines 1-32767", "/rss/channel/item", "1", "32767", false},
        {"lines 1-32767", "channel//item", "1", "32767", false},
        {"lines 1-32767", "channel/item[guid]", "1", "32767", false},
        {"two channels, 1-32767", "channel/item", "1", "32767", true},
        {"two channels, 1-32767", "//item", "1", "32767", true},
        {"search selection", "item", "nosuch", "x", false},
        {"search selection", "channel/item", "nosuch", "x", false},
        {"search selection", "//item", "nosuch", "x", false},
    };
    std::vector<bool> wanted(rows.size(), argc <= 3);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int i = 3; i < argc; ++i)
            if (std::string(argv[i]) == rows[r].keyNode) wanted[r] = true;
    std::vector<std::vector<double>> ms(rows.size()), wall(rows.size());
    std::vector<std::string> texts(rows.size());

    for (int round = 0; round < rounds; ++round) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            if (!wanted[r]) continue;
            config::SiteTable()[1].FeedDocument = row.twoChannels ? twoChannels : oneChannel;
            s.StartZeile = row.startLine;
            s.EndZeile = row.endLine;
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuMs();
            plugin::ExtractInstanceText(instance, "<title>%l<link>", row.keyNode);
            ms[r].push_back(ThreadCpuMs() - cpuStart);
            wall[r].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            texts[r] = std::string(plugin::StateOf(instance).Text.View());
        }
    }

    std::printf("%zu items (%.1f MB), entity filter, template \"<title>%%l<link>\", %d rounds\n", items,
                static_cast<double>(feed.size()) / 1e6, rounds);
    std::printf("%-22s %-19s %9s %19s %7s %10s %7s %s\n", "", "key node", "cpu ms", "spread", "ratio", "elapsed",
                "ratio", "same text");
    double base = 0, wallBase = 0;
    std::string baseText;
    const char* group = "";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (!wanted[r]) continue;
        const double median = Median(ms[r]);
        const double wallMedian = Median(wall[r]);
        if (std::string(row.group) != group) {
            group = row.group;
            base = median;
            wallBase = wallMedian;
            baseText = texts[r];
        }
        const auto [low, high] = std::minmax_element(ms[r].begin(), ms[r].end());
        std::printf("%-22s %-19s %9.2f %8.2f - %8.2f %6.2fx %10.2f %6.2fx %s\n", row.group, row.keyNode, median, *low,
                    *high, median / base, wallMedian, wallMedian / wallBase, texts[r] == baseText ? "yes" : "no");
    }
    std::printf("goal: //item within 1.5x of channel/item, lines 1-32767 with the entity filter\n");
    config::SiteTable()[1].FeedDocument.reset();
    plugin::ReleaseAll();
    return 0;
}
