/*
 * Replaces a file through a temporary sibling named "<name>.<process id>.<counter>.tmp".
 * Temporaries left by processes that have ended are deleted first; then the caller's writer fills
 * a fresh temporary, and MoveFileEx moves it over the target, retrying briefly while another
 * process holds the target. IsTemporaryNameOf parses those names back to find the owning process,
 * so the naming in TemporaryPath and the parsing must stay in step. FileNameLock serialises
 * writers of one file across processes through a named mutex whose name comes from a hash of the
 * full path.
 */
#include "platform/windows/file_replacement.h"

#include <windows.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace vardel::platform::windows_layer {
namespace {

// Both separators count, so a path written with '/' splits the same way as one with '\\'.
std::string::size_type LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

// The folder keeps its trailing separator so that a found file name can be appended as it is; a
// bare name gives an empty folder, the current one.
std::string FolderOf(const std::string& path) {
    const auto slash = LastSeparator(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const auto slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A process that still runs (or that cannot be asked: another user's) keeps its
// temporary files.
bool ProcessRuns(DWORD process) {
    // A temporary carrying this process's own id is a leftover, so it is reported as not running
    // and deleted.
    if (process == GetCurrentProcessId()) return false;  // saves of ours never overlap
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    // Access denied means the process exists under another account; any other failure to open it
    // is taken to mean it is gone.
    if (!handle) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process that has exited, while its handle is still held somewhere, still gives an exit
    // code, so it counts as gone.
    const bool runs = GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
    CloseHandle(handle);
    return runs;
}

void RemoveLeftOvers(const std::string& path) {
    const std::string folder = FolderOf(path), name = NameOf(path);
    WIN32_FIND_DATAA found{};
    // The wildcard only gathers candidates, and IsTemporaryNameOf then demands the exact pattern:
    // for feeds.xml, the entry "feeds.xml.1234.7.tmp" gives process 1234, while
    // "feeds.xml.old.tmp" is skipped.
    HANDLE search = FindFirstFileA((path + ".*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        unsigned long process = 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsTemporaryNameOf(found.cFileName, name, process))
            continue;
        if (!ProcessRuns(process)) DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// The counter keeps climbing across calls in this process, and any candidate that already exists
// is passed over.
std::string TemporaryPath(const std::string& path) {
    static unsigned counter = 0;
    for (;;) {
        std::string candidate =
            path + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++counter) + ".tmp";
        if (GetFileAttributesA(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) return candidate;
    }
}

// A file that another process holds open cannot be replaced; such a hold (a
// reader, a virus scanner) is mostly brief, so the move is tried a few times
// within a tenth of a second before the old file is kept.
bool MoveOver(const std::string& temporary, const std::string& path) {
    // There are five attempts, 25 ms apart. Only access-denied and sharing violations are retried;
    // any other error gives up at once.
    for (int attempt = 0;; ++attempt) {
        // MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk.
        if (MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if (attempt == 4 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) return false;
        Sleep(25);
    }
}

}  // namespace

// The entry must be name (compared without case in the invariant locale), a dot, digits, a dot,
// digits and ".tmp" (matched with case). The process part has at most 10 digits and must fit in 32
// bits: "a.txt.4294967295.1.tmp" gives 4294967295, while "a.txt.4294967296.1.tmp" fails.
bool IsTemporaryNameOf(const std::string& entry, const std::string& name, unsigned long& process) {
    const std::string_view suffix = ".tmp";
    // The size test leaves at least one character for the middle, which keeps entry[name.size()]
    // and the suffix comparison within bounds.
    if (entry.size() <= name.size() + 1 + suffix.size() ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry.data(), static_cast<int>(name.size()), name.data(),
                       static_cast<int>(name.size())) != CSTR_EQUAL ||
        entry[name.size()] != '.' || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string_view middle(entry.data() + name.size() + 1, entry.size() - name.size() - 1 - suffix.size());
    const std::size_t dot = middle.find('.');
    // Digits must stand on both sides of the dot; those after it are checked but not converted.
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == middle.size() || dot > 10) return false;
    unsigned long long number = 0;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        if (i == dot) continue;
        if (!std::isdigit(static_cast<unsigned char>(middle[i]))) return false;
        if (i < dot) number = number * 10 + static_cast<unsigned>(middle[i] - '0');
    }
    if (number > 0xFFFFFFFFull) return false;
    process = static_cast<unsigned long>(number);
    return true;
}

// A read-only file or a directory at path fails at once with ERROR_ACCESS_DENIED, before any
// temporary is made; a missing path is fine, and the file is then created.
bool ReplaceFileThrough(const std::string& path, const std::function<bool(const std::string& temporary)>& write) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    RemoveLeftOvers(path);
    const std::string temporary = TemporaryPath(path);
    if (write(temporary) && MoveOver(temporary, path)) return true;
    // The last error of the failed write or move is kept across DeleteFileA, which may overwrite
    // it, so the caller sees the real cause.
    const DWORD error = GetLastError();
    DeleteFileA(temporary.c_str());
    SetLastError(error);
    return false;
}

// The full path makes "a.xml" and its absolute form share one lock; a path too long for MAX_PATH
// falls back to the name as given.
FileNameLock::FileNameLock(const std::string& file, unsigned long waitMilliseconds) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(file.c_str(), MAX_PATH, full, nullptr);
    const std::string path = n > 0 && n < MAX_PATH ? std::string(full, n) : file;
    std::uint32_t hash = 2166136261u;  // FNV-1a of the upper-case path
    // Slashes are unified and letters upper-cased before hashing, so paths that differ only in
    // case or separator get the same mutex name.
    for (unsigned char c : path) {
        if (c == '/') c = '\\';
        hash = (hash ^ static_cast<unsigned char>(std::toupper(c))) * 16777619u;
    }
    const std::wstring name = L"Local\\Vardel2-profile-" + std::to_wstring(hash);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) return;
    // WAIT_ABANDONED still grants ownership. On a timeout or a failure, the handle is closed and
    // Held() stays false.
    const DWORD waited = WaitForSingleObject(mutex, waitMilliseconds);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    mutex_ = mutex;
}

// Only a mutex that was won is stored, so a constructor that gave up leaves nothing to release.
FileNameLock::~FileNameLock() {
    if (!mutex_) return;
    ReleaseMutex(static_cast<HANDLE>(mutex_));
    CloseHandle(static_cast<HANDLE>(mutex_));
}

}  // namespace vardel::platform::windows_layer
