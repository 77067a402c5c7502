#include "host/files/profile_file.h"

#if !defined(_WIN32)
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/linux/atomic_file.h"
#endif

namespace newsmeter {

ProfileFile::ProfileFile(std::string path, std::string what, const vardel::text::CodePage& codePage)
    : path_(std::move(path)), what_(std::move(what)), codePage_(&codePage) {}

std::string ProfileFile::Read() {
    SharedFileRead read = ReadSharedFile(path_, what_, kMaxProfileBytes);
    exists_ = read.state == FileState::Read;
    text_.clear();
    encoding_ = ini::FileEncoding::Plain;
    if (read.state == FileState::Refused) return read.problem;
    if (exists_) encoding_ = ini::DecodeFile(read.bytes, text_);
    return {};
}

std::string ProfileFile::In(std::string_view pluginText) const {
    return encoding_ == ini::FileEncoding::Plain ? std::string(pluginText) : codePage_->ToUtf8(pluginText);
}

std::string ProfileFile::Out(std::string_view fileText) const {
    return encoding_ == ini::FileEncoding::Plain ? std::string(fileText) : codePage_->FromUtf8(fileText);
}

std::string ProfileFile::Write() const { return ReplaceSharedFile(path_, ini::EncodeFile(text_, encoding_), what_); }

#if !defined(_WIN32)
namespace {

namespace linux_layer = vardel::platform::linux_layer;

// The profile texts read last. A run reads the host profile and the site list
// at several of its steps (the session, the fetch-ahead, the meters, the set-up
// review); a file whose version has not changed since is not read and decoded
// again. A version read too soon after its last change to tell the next one by
// its times is always read again (linux_layer::IsRacy).
class RecentTexts {
public:
    // The text read of path in that code page, while the file is that version.
    std::optional<std::string> Find(const std::string& path, const vardel::text::CodePage& codePage,
                                    const linux_layer::FileVersion& version) {
        const std::lock_guard<std::mutex> hold(mutex_);
        for (const Entry& entry : entries_)
            if (entry.path == path && entry.codePage == &codePage && entry.version == version && !entry.racy)
                return entry.text;
        return std::nullopt;
    }

    // The text of path as read after its version was taken at readAt.
    void Keep(const std::string& path, const vardel::text::CodePage& codePage,
              const linux_layer::FileVersion& version, const timespec& readAt, const std::string& text) {
        const std::lock_guard<std::mutex> hold(mutex_);
        std::erase_if(entries_, [&](const Entry& entry) { return entry.path == path; });
        if (entries_.size() == kEntries) entries_.pop_back();
        entries_.push_front({path, &codePage, version, linux_layer::IsRacy(version, readAt), text});
    }

private:
    static constexpr std::size_t kEntries = 4;
    struct Entry {
        std::string path;
        const vardel::text::CodePage* codePage;
        linux_layer::FileVersion version;
        bool racy;
        std::string text;
    };
    std::mutex mutex_;
    std::deque<Entry> entries_;
};

RecentTexts& Recent() {
    static RecentTexts texts;
    return texts;
}

}  // namespace
#endif

ProfileText ReadProfileText(const std::string& path, std::string_view what, const vardel::text::CodePage& codePage) {
    ProfileText read;
#if !defined(_WIN32)
    // The version is taken before the read: a change in between makes the next
    // read find another version and read the file again.
    timespec readAt{};
    clock_gettime(CLOCK_REALTIME, &readAt);
    linux_layer::FileVersion version;
    const bool versioned = linux_layer::FileVersion::Of(path, version);
    if (versioned)
        if (std::optional<std::string> text = Recent().Find(path, codePage, version)) {
            read.state = FileState::Read;
            read.text = std::move(*text);
            return read;
        }
#endif
    ProfileFile file(path, std::string(what), codePage);
    read.problem = file.Read();
    if (!read.problem.empty()) {
        read.state = FileState::Refused;
    } else if (!file.Exists()) {
        read.state = FileState::Missing;
        read.problem = MissingFile(what, path);
    } else {
        read.state = FileState::Read;
        read.text = file.PluginText();
#if !defined(_WIN32)
        if (versioned) Recent().Keep(path, codePage, version, readAt, read.text);
#endif
    }
    return read;
}

ChangeOutcome ChangeProfileFile(ProfileFile& file, const std::function<std::string(ProfileFile&)>& edit,
                                std::chrono::milliseconds wait) {
    const SharedFileLock lock(file.Path(), file.What(), wait);
    if (!lock.Held()) return {ChangeResult::Failed, lock.Problem()};
    if (std::string problem = file.Read(); !problem.empty()) return {ChangeResult::Failed, std::move(problem)};
    const std::string before = file.Text();
    if (std::string refusal = edit(file); !refusal.empty()) return {ChangeResult::Refused, std::move(refusal)};
    if (file.Exists() ? file.Text() == before : file.Text().empty()) return {ChangeResult::Unchanged, {}};
    if (std::string problem = file.Write(); !problem.empty()) return {ChangeResult::Failed, std::move(problem)};
    return {ChangeResult::Done, {}};
}

bool HasControlCharacter(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace newsmeter
