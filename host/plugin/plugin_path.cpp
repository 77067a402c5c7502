/*
 * Finds the plug-in's shared library. A path that was asked for is made canonical and used as
 * given. Otherwise ProgramFolder finds the running program's folder, PluginCandidates turns it
 * into places to try, and LocatePlugin takes the first place that holds a regular file. When
 * nothing is found, why names every place that was tried.
 */
#include "host/plugin/plugin_path.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace newsmeter {
namespace {

#if defined(_WIN32)
constexpr char kLibraryName[] = "Vardel2.dll";
#else
constexpr char kLibraryName[] = "Vardel2.so";
#endif
// The installed plug-in's folder relative to the installed program's, as the
// install step lays them out.
#ifndef NEWSMETER_PLUGIN_FROM_PROGRAM
#define NEWSMETER_PLUGIN_FROM_PROGRAM "../lib/vardel"
#endif

}  // namespace

// The executable's own path comes first (GetModuleFileNameA, or /proc/self/exe), so a program
// started through a symlink or PATH still yields its real folder. argv0 is used only when that
// fails, made absolute against the current folder.
std::string ProgramFolder(const char* argv0) {
    std::error_code ec;
#if defined(_WIN32)
    char buffer[MAX_PATH] = {};
    if (GetModuleFileNameA(nullptr, buffer, MAX_PATH)) return fs::path(buffer).parent_path().string();
#else
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.parent_path().string();
#endif
    const fs::path given = fs::absolute(argv0 ? argv0 : "", ec);
    return ec ? std::string() : given.parent_path().string();
}

std::vector<std::string> PluginCandidates(const std::string& programFolder) {
    std::vector<std::string> candidates;
    if (!programFolder.empty()) {
        const fs::path program(programFolder);
        candidates.push_back((program / kLibraryName).string());
        // lexically_normal folds the "..": a program folder of /usr/bin gives
        // /usr/lib/vardel/Vardel2.so.
        candidates.push_back((program / NEWSMETER_PLUGIN_FROM_PROGRAM / kLibraryName).lexically_normal().string());
    }
    return candidates;
}

std::string LocatePlugin(const std::string& asked, const char* argv0, std::string& why) {
    std::error_code ec;
    if (!asked.empty()) {
        // canonical fails on a missing path and resolves symlinks; is_regular_file then rejects a
        // folder.
        const fs::path path = fs::canonical(asked, ec);
        if (ec || !fs::is_regular_file(path, ec)) {
            why = "the plug-in " + asked + " does not exist or is no file (--library PATH)";
            return {};
        }
        return path.string();
    }
    const std::vector<std::string> candidates = PluginCandidates(ProgramFolder(argv0));
    if (candidates.empty()) {
        why = std::string("cannot tell the program's folder, where the plug-in ") + kLibraryName +
              " is looked for (use --library PATH)";
        return {};
    }
    std::string places;
    // Each candidate that fails is added to places in order, so the message lists all of them.
    for (const std::string& candidate : candidates) {
        const fs::path path = fs::canonical(candidate, ec);
        if (!ec && fs::is_regular_file(path, ec)) return path.string();
        places += (places.empty() ? "" : ", ") + candidate;
    }
    why = std::string("the plug-in ") + kLibraryName + " is neither beside the program nor where an install puts it: " +
          "looked for " + places + " (use --library PATH)";
    return {};
}

}  // namespace newsmeter
