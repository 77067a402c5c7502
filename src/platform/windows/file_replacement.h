// Replacing a file whole: the new content is written under a temporary name in
// the same folder and moved over the old file, so that a reader or a crash sees
// the old file or the new one, never a mixture.
#pragma once

#include <functional>
#include <string>

namespace vardel::platform::windows_layer {

// Lets write make the new file at the temporary path it is given (beside path,
// named "<name>.<process>.<count>.tmp"), then moves it over path (MoveFileEx
// with replace; a symbolic link at path is replaced, not its target). A
// read-only file is left alone. Temporary files of earlier writers whose process
// is gone are removed first. False when write or the move fails, or the file is
// read-only; the old file is then unchanged and the temporary file removed.
bool ReplaceFileThrough(const std::string& path, const std::function<bool(const std::string& temporary)>& write);

// A mutex named after the file (its full path, without regard to case), held
// for one change of the file by every writer that reads, changes and replaces
// it. A holder that was killed leaves it abandoned, which the next waiter simply
// takes. The plug-in's writers wait five seconds and then go ahead without it;
// a writer that must never write unlocked waits as long as it says and asks
// Held().
class FileNameLock {
public:
    explicit FileNameLock(const std::string& file, unsigned long waitMilliseconds = 5000);
    ~FileNameLock();
    FileNameLock(const FileNameLock&) = delete;
    FileNameLock& operator=(const FileNameLock&) = delete;

    bool Held() const { return mutex_ != nullptr; }

private:
    void* mutex_ = nullptr;
};

// The temporary files are named so: exposed for the tests.
bool IsTemporaryNameOf(const std::string& entry, const std::string& name, unsigned long& process);

}  // namespace vardel::platform::windows_layer
