// Whole-file reads and atomic replacement of a file's content, so that a crash,
// a full disk or any other failure during a save leaves either the old file or
// the new one, never a cut one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <string>
#include <string_view>

namespace vardel::platform::linux_layer {

enum class ReadOutcome { Read, Missing, Failed, TooLarge };

// Reads the whole file. Missing: there is no such file (content empty); Failed:
// it exists but cannot be read (content empty); TooLarge: it has more than
// maxBytes, and nothing of it was read (content empty).
ReadOutcome ReadWholeFile(const std::string& path, std::string& content,
                          std::uint64_t maxBytes = UINT64_MAX);

// Why a read came to Failed: the system's error number of the step that failed,
// or, for a path that names something other than a regular file, its type
// (the S_IFMT bits of its mode: a FIFO, a device, a folder, a socket).
struct ReadFailure {
    int error = 0;
    unsigned fileType = 0;
};
ReadOutcome ReadWholeFile(const std::string& path, std::string& content, std::uint64_t maxBytes,
                          ReadFailure& failure);
// The rest of the open regular file fd, whose size was size when looked at, as
// ReadWholeFile reads it; the descriptor stays open.
ReadOutcome ReadOpenFile(int fd, std::uint64_t size, std::uint64_t maxBytes, std::string& content,
                         ReadFailure& failure);

// What tells one version of a file from another: a write through a new file
// changes the inode, a write in place the size or the times. Times have the
// granularity of the system's coarse clock, so a file changed in place twice
// within a few milliseconds may keep its times: see IsRacy.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    // The version of the file at path; false when it cannot be looked at.
    static bool Of(const std::string& path, FileVersion& version);
    // The version a status of the file (stat, fstat) tells.
    static FileVersion Of(const struct stat& status);
    bool operator==(const FileVersion& other) const;
};

// File times come from a clock that may lag by a tick (at most 10 ms). A version
// read less than a safe margin after its last change could be followed by another
// change with the very same times: what was read of such a version is to be
// confirmed by reading the file again until the version is older.
bool IsRacy(const FileVersion& version, const timespec& readAt);

// How far a replacement goes to survive a crash of the system.
enum class Durability {
    // The new content and the rename are flushed to disk before the answer: after
    // a power loss the file holds the old content or the new one.
    Synced,
    // The new content is flushed before the rename, the rename is not: after a
    // power loss the file holds the old content or the new one, never a mixture,
    // and the change itself may be lost. One flush instead of two, for files
    // that change often and whose last change costs little when lost (the
    // download stamps of the site list).
    ContentSynced,
    // Nothing is flushed: a reader still sees the old file or the new one, but
    // after a power loss the file may be empty or hold zeros. For files that can
    // be made again (the HTTP cache, whose entries are checked when read; feed
    // copies; newsmeter's fetch record), where the flushes would cost more than
    // the rest of the write.
    Unsynced,
};

// Writes content to a new file in the same folder (flushed to disk unless
// Unsynced), then renames it over path, so a reader sees the old file or the new
// one, never a mixture.
// A symbolic link at path is replaced, never the file it points to; an existing
// file's permissions are kept; a read-only file (no write permission at all, or
// none for this process) is left alone and the answer is false. Temporary files
// of writers that were killed are removed. False when any step fails, with
// errno that of the failed step; the old file is then unchanged and no
// temporary file is left behind.
bool ReplaceFileContent(const std::string& path, std::string_view content,
                        Durability durability = Durability::Synced);

// An exclusive lock on the folder of path, taken by every writer of this layer
// that reads a file, changes it and replaces it, so that two processes changing
// one file one after the other both keep their change. The plug-in's writers
// wait five seconds for it and then go ahead unlocked; a writer that must never
// write unlocked waits as long as it says and asks Held().
class FolderLock {
public:
    explicit FolderLock(const std::string& path, std::chrono::milliseconds wait = std::chrono::seconds(5));
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // Why the lock is not held: the system's error number of opening or locking
    // the folder, or EWOULDBLOCK when another process held it all the time.
    int Error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Fault injection for tests: the next ReplaceFileContent fails at this step, as
// if its system call had failed.
enum class ReplaceStep { None, CreateTemporary, Write, Sync, Close, Rename };
void FailNextReplacementAt(ReplaceStep step);

}  // namespace vardel::platform::linux_layer
