// A file in the profile (INI) format that newsmeter shares with the plug-in,
// the site list or the host profile, read and written as the plug-in reads and
// writes it: with the one INI reader of the tree (platform/ini_file.h),
// in the file's own encoding (a byte order mark makes it UTF-16 or UTF-8; the
// reader's text is then UTF-8) and with its own line ends (LF, CR LF or CR).
//
// The plug-in's texts are in its code page; in a Unicode file they stand in
// UTF-8 in the reader's text, so names and values are converted on their way
// in and out, as the plug-in's own profile layer converts them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/files/shared_file.h"
#include "platform/ini_file.h"
#include "text/code_page.h"

namespace newsmeter {

namespace ini = vardel::platform::ini;

class ProfileFile {
public:
    // The file at path; what names it in messages ("the site list"); codePage is
    // the plug-in's.
    ProfileFile(std::string path, std::string what, const vardel::text::CodePage& codePage);

    // Reads the file. A missing file reads as an empty one (Exists() false).
    // "" when read, else the problem (refused files: see ReadSharedFile).
    std::string Read();

    bool Exists() const { return exists_; }
    const std::string& Path() const { return path_; }
    const std::string& What() const { return what_; }
    ini::FileEncoding Encoding() const { return encoding_; }

    // The reader's text of the file, to read and edit with the INI functions.
    const std::string& Text() const { return text_; }
    std::string& Text() { return text_; }
    // The whole text in the plug-in's code page, for reading only: every value
    // and name in it reads as the plug-in reads it.
    std::string PluginText() const { return Out(text_); }

    // A text of the plug-in as it stands in the reader's text, and back.
    std::string In(std::string_view pluginText) const;
    std::string Out(std::string_view fileText) const;

    // Replaces the file with the text in its encoding (UTF-8 with its mark, UTF-16
    // with its mark, or the bytes as they are). "" or the problem. Callers that
    // read and change the file use ChangeProfileFile.
    std::string Write() const;

private:
    std::string path_;
    std::string what_;
    const vardel::text::CodePage* codePage_;
    bool exists_ = false;
    ini::FileEncoding encoding_ = ini::FileEncoding::Plain;
    std::string text_;
};

// The text of a profile-format file in the plug-in's code page, for reading:
// every name and value in it reads as the plug-in reads it.
struct ProfileText {
    FileState state = FileState::Missing;
    std::string text;
    std::string problem;  // Missing and Refused: which file and why
};
ProfileText ReadProfileText(const std::string& path, std::string_view what, const vardel::text::CodePage& codePage);

enum class ChangeResult {
    Done,       // the file was replaced
    Unchanged,  // the edit changed nothing; nothing was written
    Refused,    // the edit refused (message says why); nothing was written
    Failed,     // the lock, the read or the write failed (message says why)
};

struct ChangeOutcome {
    ChangeResult result = ChangeResult::Failed;
    std::string message;
};

// Changes the file under the lock of its folder: waits for the lock (at most
// wait, then Failed), reads the file afresh, lets edit change its text and
// replaces the file when the text changed. edit returns "" to go on or why it
// refuses. A file that exists but cannot be read is never written.
ChangeOutcome ChangeProfileFile(ProfileFile& file, const std::function<std::string(ProfileFile&)>& edit,
                                std::chrono::milliseconds wait = std::chrono::milliseconds(kLockWait));

// Control characters (tabs, line breaks, vertical tabs, form feeds, ...) in a
// name: the reader takes some for blanks and breaks lines at others, so a name
// that holds one reads back as another name, or as a section.
bool HasControlCharacter(std::string_view text);

}  // namespace newsmeter
