// The places of a host folder: the host profile newsmeter reads by default, and
// the plug-in's folder with its site list.
#pragma once

#include <filesystem>
#include <string>

namespace newsmeter {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif
// The host profile in the host folder, unless --profile names another.
constexpr char kDefaultProfile[] = "newsmeter.ini";

// The plug-in's folder in a host folder (its site list and feed copies), and the
// site list there.
std::filesystem::path PluginFolderIn(const std::filesystem::path& hostFolder);
std::filesystem::path SiteListIn(const std::filesystem::path& hostFolder);

// The host folder of a command given none: $XDG_CONFIG_HOME/newsmeter, or
// ~/.config/newsmeter when XDG_CONFIG_HOME is unset or not absolute
// (%APPDATA%\newsmeter on Windows); "" when there is no home to put it in.
std::string DefaultHostFolder();
bool IsDefaultHostFolder(const std::string& folder);

// "" when the host folder is there, else why it cannot be used: for the default
// folder that nothing is set up yet, and how to start.
std::string WhyNoHostFolder(const std::string& folder);

}  // namespace newsmeter
