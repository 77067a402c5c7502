#include "host/files/host_folder.h"

namespace fs = std::filesystem;

namespace newsmeter {

fs::path PluginFolderIn(const fs::path& hostFolder) { return hostFolder / "plugins" / "Vardel"; }

fs::path SiteListIn(const fs::path& hostFolder) { return PluginFolderIn(hostFolder) / "Vardel2.ini"; }

}  // namespace newsmeter
