// The places of a host folder: the host profile newsmeter reads by default, and
// the plug-in's folder with its site list.
#pragma once

#include <filesystem>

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

}  // namespace newsmeter
