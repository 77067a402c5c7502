#include "host/files/host_profile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace newsmeter {
namespace {

std::string_view TrimBlanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// A value of any length: the reader cuts to a buffer size as the Windows calls do.

}  // namespace

std::vector<std::string> MeterSections(const ProfileIndex& profile) {
    std::vector<std::string> meters;
    const std::string listed = profile.ReadString("newsmeter", "meters", "", kWholeValue);
    if (!listed.empty()) {
        std::string_view rest = listed;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string_view name = TrimBlanks(rest.substr(0, comma));
            if (!name.empty()) meters.emplace_back(name);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        return meters;
    }
    for (const std::string& name : profile.SectionNames())
        if (!SameSectionName(name, "newsmeter") && !SameSectionName(name, "DLF")) meters.push_back(name);
    return meters;
}

bool SameSectionName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool ReadProfileFile(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    vardel::platform::linux_layer::ini::DecodeFile(s.str(), content);
    return true;
}

std::string SiteListProblem(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return "there is no site list " + path;
    errno = 0;
    if (std::ifstream(path, std::ios::binary)) return "";
    const int error = errno;
    return "the site list " + path + " cannot be read" + (error ? std::string(" (") + std::strerror(error) + ")" : "");
}

}  // namespace newsmeter
