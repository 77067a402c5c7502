/*
 * Works out the host folder a command uses when given none, from environment variables, and builds
 * the plug-in folder and site list paths inside any host folder. WhyNoHostFolder checks a folder
 * and says why it cannot be used, with a hint on how to start only for the default folder.
 */
#include "host/files/host_folder.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace newsmeter {
namespace {

// An environment variable's value, or "" when it is unset.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

fs::path PluginFolderIn(const fs::path& hostFolder) { return hostFolder / "plugins" / "Vardel"; }

fs::path SiteListIn(const fs::path& hostFolder) { return PluginFolderIn(hostFolder) / "Vardel2.ini"; }

std::string DefaultHostFolder() {
#if defined(_WIN32)
    const std::string appData = Environment("APPDATA");
    return appData.empty() ? std::string() : (fs::path(appData) / "newsmeter").string();
#else
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    const std::string config = Environment("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts: "/cfg" gives /cfg/newsmeter, while "cfg" falls
    // through to HOME.
    if (!config.empty() && config.front() == '/') return (fs::path(config) / "newsmeter").string();
    const std::string home = Environment("HOME");
    if (home.empty()) return {};
    return (fs::path(home) / ".config" / "newsmeter").string();
#endif
}

bool IsDefaultHostFolder(const std::string& folder) {
    // The empty test keeps "" from matching the "" that DefaultHostFolder returns when there is no
    // home.
    return !folder.empty() && folder == DefaultHostFolder();
}

std::string WhyNoHostFolder(const std::string& folder) {
    std::error_code ec;
    // The error_code overloads report a failed check as false instead of throwing.
    if (fs::is_directory(folder, ec)) return {};
    if (IsDefaultHostFolder(folder) && !fs::exists(folder, ec))
        return "nothing is set up in " + folder +
               " yet: start with newsmeter add ADDRESS (a news site's web page or its feed)";
    return "the host folder " + folder + " does not exist or is no folder";
}

}  // namespace newsmeter
