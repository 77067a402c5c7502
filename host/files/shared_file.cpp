/*
 * Reads, replaces and removes the files that newsmeter shares with the plug-in, and takes the lock
 * that guards them. On Linux this goes through linux_layer; on Windows it uses Win32 calls and
 * windows_layer. Each function returns a FileState or an empty string on success, and otherwise an
 * English message that names the file by what and path. Reads cap the size at maxBytes and tell a
 * missing file apart from a refused one. Writes replace the whole file. SharedFileLock holds its
 * lock for its lifetime and keeps a problem text when the lock could not be had.
 */
#include "host/files/shared_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "platform/windows/file_replacement.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/atomic_file.h"
#endif

namespace newsmeter {
namespace {

std::string Named(std::string_view what, const std::string& path) { return std::string(what) + " " + path; }

std::string SizeText(std::uint64_t bytes) {
    // A size that is a whole number of kMiB is shown as that many MiB; any other size is shown as
    // a count of bytes.
    if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string TooLarge(std::string_view what, const std::string& path, std::uint64_t maxBytes) {
    return Named(what, path) + " is larger than " + SizeText(maxBytes) + ", more than any such file holds; not read";
}

}  // namespace

std::string MissingFile(std::string_view what, const std::string& path) {
    // A leading "the " is dropped, so "the site list" gives "there is no site list PATH".
    if (what.substr(0, 4) == "the ") what.remove_prefix(4);
    return "there is no " + std::string(what) + " " + path;
}

std::string WaitText(std::chrono::milliseconds wait) {
    const auto ms = wait.count();
    // A whole number of seconds prints without decimals: 2000 ms gives "2 s", while 1500 ms gives
    // "1.5 s".
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

#if !defined(_WIN32)
namespace linux_layer = vardel::platform::linux_layer;

namespace {

const char* KindOf(unsigned fileType) {
    switch (fileType) {
        case S_IFIFO: return "a FIFO";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        case S_IFDIR: return "a folder";
        case S_IFSOCK: return "a socket";
        default: return "something other than a file";
    }
}

// An error of 0 adds no parenthesis, so the message simply ends after the file name.
std::string Reason(int error) { return error ? std::string(" (") + std::strerror(error) + ")" : std::string(); }

}  // namespace

SharedFileRead ReadSharedFile(const std::string& path, std::string_view what, std::uint64_t maxBytes) {
    SharedFileRead read;
    linux_layer::ReadFailure failure;
    switch (linux_layer::ReadWholeFile(path, read.bytes, maxBytes, failure)) {
        case linux_layer::ReadOutcome::Read: read.state = FileState::Read; break;
        case linux_layer::ReadOutcome::Missing:
            read.state = FileState::Missing;
            read.problem = MissingFile(what, path);
            break;
        case linux_layer::ReadOutcome::TooLarge:
            read.state = FileState::Refused;
            read.problem = TooLarge(what, path, maxBytes);
            break;
        case linux_layer::ReadOutcome::Failed:
            read.state = FileState::Refused;
            // A non-zero fileType means the path is not a regular file, and the message names its
            // kind instead of an errno.
            read.problem = failure.fileType ? Named(what, path) + " is " + KindOf(failure.fileType) + ", not a file"
                                            : "cannot read " + Named(what, path) + Reason(failure.error);
            break;
    }
    return read;
}

std::string ReplaceSharedFile(const std::string& path, std::string_view bytes, std::string_view what,
                              WriteSafety safety) {
    // errno is cleared so that a failure which sets none gives no reason rather than one left over
    // from an earlier call.
    errno = 0;
    // Flushed asks the layer to sync the new content before the replacement; Unflushed skips the
    // sync.
    const auto durability =
        safety == WriteSafety::Flushed ? linux_layer::Durability::Synced : linux_layer::Durability::Unsynced;
    if (linux_layer::ReplaceFileContent(path, bytes, durability)) return {};
    return "cannot write " + Named(what, path) + Reason(errno);
}

std::string RemoveSharedFile(const std::string& path, std::string_view what) {
    // A file that is already gone counts as removed.
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return "cannot remove " + Named(what, path) + Reason(errno);
}

struct SharedFileLock::Lock {
    Lock(const std::string& path, std::chrono::milliseconds wait) : folder(path, wait) {}
    linux_layer::FolderLock folder;
};

SharedFileLock::SharedFileLock(const std::string& path, std::string_view what, std::chrono::milliseconds wait)
    : lock_(std::make_unique<Lock>(path, wait)) {
    if (lock_->folder.Held()) return;
    const std::size_t slash = path.rfind('/');
    // The folder named in the message: "a/b/f" gives "a/b", "/f" gives "/", and "f" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // EWOULDBLOCK means the lock stayed taken for the whole wait; any other error is a failure to
    // lock at all.
    if (lock_->folder.Error() == EWOULDBLOCK)
        problem_ = "another program holds the lock of the folder " + folder + " of " + std::string(what) +
                   " (waited " + WaitText(wait) + ")";
    else
        problem_ = "cannot lock the folder " + folder + " of " + std::string(what) + Reason(lock_->folder.Error());
}

bool SharedFileLock::Held() const { return lock_->folder.Held(); }

#else
namespace windows_layer = vardel::platform::windows_layer;

namespace {

std::string Reason(DWORD error) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof text, nullptr);
    // FormatMessageA returns the number of characters it wrote, or 0 when it finds no text, which
    // leads to an empty reason below.
    std::string reason(text, n);
    // The trailing line break and period are trimmed so the text fits inside the parentheses.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? std::string() : " (" + reason + ")";
}

}  // namespace

SharedFileRead ReadSharedFile(const std::string& path, std::string_view what, std::uint64_t maxBytes) {
    SharedFileRead read;
    // The state starts as Refused, so every exit below that does not set Read or Missing reports a
    // refusal.
    read.state = FileState::Refused;
    // The share flags let other programs keep reading, writing or deleting the file while it is
    // open here.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            read.state = FileState::Missing;
            read.problem = MissingFile(what, path);
        } else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            read.problem = Named(what, path) + " is a folder, not a file";
        } else {
            read.problem = "cannot read " + Named(what, path) + Reason(error);
        }
        return read;
    }
    LARGE_INTEGER size{};
    // Only disk files pass; pipes, consoles and devices are refused before any read.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        read.problem = Named(what, path) + " is a device or pipe, not a file";
    } else if (!GetFileSizeEx(file, &size)) {
        read.problem = "cannot read " + Named(what, path) + Reason(GetLastError());
    } else if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
        read.problem = TooLarge(what, path, maxBytes);
    } else {
        char buffer[65536];
        DWORD n = 0;
        bool ok = true;
        // The loop ends at end of file (n is 0), on a failed read, or when the next chunk would
        // pass maxBytes.
        while ((ok = ReadFile(file, buffer, sizeof buffer, &n, nullptr) != FALSE) && n > 0) {
            if (read.bytes.size() + n > maxBytes) break;
            read.bytes.append(buffer, n);
        }
        if (!ok) {
            read.problem = "cannot read " + Named(what, path) + Reason(GetLastError());
            read.bytes.clear();
        } else if (n > 0) {
            read.problem = TooLarge(what, path, maxBytes);
            read.bytes.clear();
        } else {
            read.state = FileState::Read;
        }
    }
    CloseHandle(file);
    return read;
}

std::string ReplaceSharedFile(const std::string& path, std::string_view bytes, std::string_view what,
                              WriteSafety safety) {
    // The bytes go into a temporary file, which windows_layer then puts in place of path only when
    // this callback returns true.
    const bool done = windows_layer::ReplaceFileThrough(path, [&](const std::string& temporary) {
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        std::string_view rest = bytes;
        bool ok = true;
        while (ok && !rest.empty()) {
            DWORD written = 0;
            // Each write takes at most 1 GiB, so the length always fits in a DWORD.
            const DWORD chunk = rest.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(rest.size());
            ok = WriteFile(file, rest.data(), chunk, &written, nullptr) != FALSE;
            // A write can be partial; only the bytes actually written are dropped, and the loop
            // sends the rest.
            rest.remove_prefix(written);
        }
        ok = ok && (safety == WriteSafety::Unflushed || FlushFileBuffers(file));
        // The error is saved across CloseHandle so that the GetLastError after ReplaceFileThrough
        // sees the write's failure.
        const DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return ok;
    });
    return done ? std::string() : "cannot write " + Named(what, path) + Reason(GetLastError());
}

std::string RemoveSharedFile(const std::string& path, std::string_view what) {
    if (DeleteFileA(path.c_str())) return {};
    const DWORD error = GetLastError();
    // A file that is already gone counts as removed.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return "cannot remove " + Named(what, path) + Reason(error);
}

struct SharedFileLock::Lock {
    Lock(const std::string& path, std::chrono::milliseconds wait)
        : name(path, static_cast<unsigned long>(wait.count())) {}
    windows_layer::FileNameLock name;
};

SharedFileLock::SharedFileLock(const std::string& path, std::string_view what, std::chrono::milliseconds wait)
    : lock_(std::make_unique<Lock>(path, wait)) {
    if (!lock_->name.Held())
        problem_ = "another program holds the lock of " + Named(what, path) + " (waited " + WaitText(wait) + ")";
}

bool SharedFileLock::Held() const { return lock_->name.Held(); }
#endif

// The destructor is defined here, where Lock is complete, so that unique_ptr can delete it.
SharedFileLock::~SharedFileLock() = default;

}  // namespace newsmeter
