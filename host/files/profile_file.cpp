#include "host/files/profile_file.h"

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

ProfileText ReadProfileText(const std::string& path, std::string_view what, const vardel::text::CodePage& codePage) {
    ProfileFile file(path, std::string(what), codePage);
    ProfileText read;
    read.problem = file.Read();
    if (!read.problem.empty()) {
        read.state = FileState::Refused;
    } else if (!file.Exists()) {
        read.state = FileState::Missing;
        read.problem = MissingFile(what, path);
    } else {
        read.state = FileState::Read;
        read.text = file.PluginText();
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
