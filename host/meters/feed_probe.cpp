/*
 * Runs a short-lived plug-in instance on a scratch profile. ProbeText writes a [DLF] section and a
 * [probe] section, holding the site, the refresh rate and the given keys, to a randomly named file
 * in the temporary folder. It loads that section, takes the news text once, shuts the instance
 * down and removes the file. HasAtomEntriesOnly compares two such probes of one site.
 */
#include "host/meters/feed_probe.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "host/meters/meter_text.h"

namespace fs = std::filesystem;

namespace newsmeter {

std::string ProbeText(PluginLibrary& plugin, const HostWindow& window, const ProbeSettings& settings,
                      const std::string& keys) {
    std::error_code ec;
    std::random_device random;
    // Two random numbers make the file name. A missing temporary folder gives an empty result, as
    // does a failed write, and callers cannot tell either from a meter that shows nothing.
    const fs::path file = fs::temp_directory_path(ec) /
                          ("newsmeter-probe-" + std::to_string(random()) + std::to_string(random()) + ".ini");
    if (ec) return {};
    {
        // The stream closes at the end of this block, before the plug-in reads the file.
        std::ofstream out(file, std::ios::binary);
        out << "[DLF]\nIsDLF=" << settings.isDlf << "\n[probe]\nSiteName=" << settings.site
            << "\nRefreshrate=" << settings.refresh << "\n" << keys;
        if (!out) return {};
    }
    const std::int32_t instance = plugin.dllstartup(window.Handle(), 0);
    plugin.src_load_settings(instance, file.string().c_str(), "probe");
    const char* text = plugin.news(instance);
    std::string shown = text ? text : "";
    plugin.dllshutdown(instance);
    fs::remove(file, ec);
    return shown;
}

bool HasAtomEntriesOnly(PluginLibrary& plugin, const HostWindow& window, const ProbeSettings& settings) {
    // The Freestyle probe first: in a new process it is the one that fetches.
    const std::string entries =
        ProbeText(plugin, window, settings, "SiteType=1004\nKeyNode=entry\nTemplate=<title>\n");
    if (!HasText(entries)) return false;
    // The News probe runs only when the Freestyle probe showed text. The answer is true when the
    // first shows something and the second shows nothing.
    const std::string items = ProbeText(plugin, window, settings, "SiteType=1003\nStyle=0\n");
    return !HasText(items);
}

}  // namespace newsmeter
