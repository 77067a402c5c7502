// How newsmeter reads and writes a file: the files it shares with the plug-in
// (the site list, the host profile, feed copies), the OPML lists it imports and
// its own fetch record.
//
// - A read never waits on the file: it is opened without blocking, and only a
//   regular file is read (a FIFO, a device, a folder or a socket by that name is
//   refused at once), up to a size no such file reaches; anything else is
//   refused with a message that names the file and why.
// - A write replaces the file whole in one step (a new file beside it, renamed
//   over it), so a reader or a kill at any moment sees the old file or the new
//   one; it fails with a message that names the file and the system's reason.
// - A change (read, edit, write) is made under the lock the plug-in takes for its
//   own changes of its files: the lock of the file's folder on Linux, a lock of
//   the file's name on Windows. A writer waits for it at most kLockWait and then
//   gives up with a message; it never writes without it, and holds it only for
//   one read and one write.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace newsmeter {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// The largest site list or host profile newsmeter reads. The plug-in's most
// sites (32,767), with names and addresses at their longest, their download
// stamps and the addresses of the stamps, take 27 MB.
inline constexpr std::uint64_t kMaxProfileBytes = 32 * kMiB;

// How long a writer waits for the lock of a file's folder.
inline constexpr std::chrono::seconds kLockWait{10};

enum class FileState {
    Read,     // bytes hold the whole file
    Missing,  // there is no such file (problem says so)
    Refused,  // it cannot be read, is no regular file or is too large (problem says which)
};

struct SharedFileRead {
    FileState state = FileState::Missing;
    std::string bytes;
    std::string problem;  // "the site list /f/plugins/Vardel/Vardel2.ini is a FIFO, not a file"
};

// Reads the whole file at path, at most maxBytes of it. what names the file in
// the problem ("the site list").
SharedFileRead ReadSharedFile(const std::string& path, std::string_view what, std::uint64_t maxBytes);

// "there is no site list PATH" for what "the site list".
std::string MissingFile(std::string_view what, const std::string& path);

// How far a replacement goes to survive a crash of the system (a reader sees
// the old file or the new one either way).
enum class WriteSafety {
    Flushed,    // on disk before the answer: after a power loss, the old file or the new one
    Unflushed,  // after a power loss possibly empty: for newsmeter's own records, which can be made anew
};

// Replaces the file at path with bytes in one step. "" when done, else the
// problem: "cannot write the site list PATH (No space left on device)".
std::string ReplaceSharedFile(const std::string& path, std::string_view bytes, std::string_view what,
                              WriteSafety safety = WriteSafety::Flushed);

// Removes the file at path; a missing file is no problem. "" or the problem.
std::string RemoveSharedFile(const std::string& path, std::string_view what);

// The lock that writers of the file at path take, held from construction until
// destruction when Held().
class SharedFileLock {
public:
    SharedFileLock(const std::string& path, std::string_view what,
                   std::chrono::milliseconds wait = std::chrono::milliseconds(kLockWait));
    ~SharedFileLock();
    SharedFileLock(const SharedFileLock&) = delete;
    SharedFileLock& operator=(const SharedFileLock&) = delete;

    bool Held() const;
    // Why it is not held: "another program holds the lock of the folder F of the
    // site list (waited 10 s)"; "" when held.
    const std::string& Problem() const { return problem_; }

private:
    struct Lock;
    std::unique_ptr<Lock> lock_;
    std::string problem_;
};

// "10 s", "0.2 s": a wait as messages say it.
std::string WaitText(std::chrono::milliseconds wait);

}  // namespace newsmeter
