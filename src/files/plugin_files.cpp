#include "files/plugin_files.h"

namespace vardel::files {
namespace {

constexpr std::string_view kPluginFolder = "plugins\\Vardel\\";
constexpr std::string_view kSiteListName = "Vardel2.ini";
constexpr std::string_view kFeedCopyExtension = ".xml";

std::string& Folder() {
    // Never destroyed: the library's unload empties it (ReleaseHostFolder).
    static std::string& folder = *new std::string;
    return folder;
}

}  // namespace

const std::string& HostFolder() { return Folder(); }

void SetHostFolder(std::string_view folder) { Folder().assign(folder); }

void ReleaseHostFolder() { std::string().swap(Folder()); }

std::string SiteListPath() {
    std::string path = Folder();
    path += kPluginFolder;
    path += kSiteListName;
    return path;
}

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsWindowsDeviceName(std::string_view name) {
    // The device is named by what stands before the first dot, trailing blanks
    // ignored.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string upper;
    for (char c : name) upper += AsciiUpper(c);
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (upper == device) return true;
    return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

bool IsFeedCopyName(std::string_view trimmedSiteName) {
    return trimmedSiteName.find_first_of("\\/:") == std::string_view::npos &&
           trimmedSiteName.find("..") == std::string_view::npos && !IsWindowsDeviceName(trimmedSiteName);
}

std::string FeedCopyPath(std::string_view trimmedSiteName) {
    if (!IsFeedCopyName(trimmedSiteName)) return {};
    std::string path = Folder();
    path += kPluginFolder;
    path += trimmedSiteName;
    path += kFeedCopyExtension;
    return path;
}

}  // namespace vardel::files
