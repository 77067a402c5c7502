// The Linux layer's profile (INI) files: the rules of the Windows private-profile
// functions (ini_file.h). Reads use the sections and keys of the file as it is
// on disk, gathered once per version of the file; every change that alters a
// file replaces it atomically.
//
// A profile is read in the plug-in's code page: its bytes are the plug-in's
// texts as they stand (a value read into a buffer is cut where no character is
// split). Section and key names match with ASCII case folding; the Windows functions
// fold the letters of the system's code page as well, which no name of the
// plug-in needs.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <list>
#include <string>

#include "platform/ini_file.h"
#include "platform/linux/atomic_file.h"
#include "platform/linux/linux_layer.h"
#include "text/code_page.h"

namespace vardel::platform::linux_layer {
namespace {

// The plug-in's texts as a file has them: in UTF-8 for a Unicode file, as they
// are otherwise; and back.
struct FileText {
    bool unicode = false;

    std::string In(std::string_view text) const {
        return unicode ? text::AnsiCodePage().ToUtf8(text) : std::string(text);
    }
    std::string Out(std::string_view text) const {
        return unicode ? text::AnsiCodePage().FromUtf8(text) : std::string(text);
    }
};

// A profile file as it was read: its sections and keys, and how its texts are
// written.
struct ProfileFile {
    ini::Index index;
    FileText text;
};

// The indexes of the files read last (the host profile and the site list).
class IndexCache {
public:
    const ProfileFile& Of(const std::string& path) {
        static const ProfileFile kEmpty;
        FileVersion version;
        // A file that is missing or cannot be read reads as empty.
        if (!FileVersion::Of(path, version)) return kEmpty;
        Entry* entry = Find(path);
        if (entry && entry->version == version && !entry->racy) return entry->profile;

        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::string bytes;
        if (ReadWholeFile(path, bytes) != ReadOutcome::Read) return kEmpty;
        // The version was taken before the read: a change in between only makes
        // the next read gather the file again.
        if (!entry || !(entry->version == version) || entry->bytes != bytes) {
            if (!entry) entry = Add(path);
            std::string text;
            entry->profile.text.unicode = ini::DecodeFile(bytes, text) != ini::FileEncoding::Plain;
            entry->profile.index = ini::Index(text);
            entry->bytes = std::move(bytes);
            entry->version = version;
        }
        entry->racy = IsRacy(version, now);
        return entry->profile;
    }

private:
    static constexpr std::size_t kEntries = 4;
    struct Entry {
        std::string path;
        FileVersion version;
        bool racy = true;
        std::string bytes;
        ProfileFile profile;
    };

    // The entry of path, moved to the front; null when there is none.
    Entry* Find(const std::string& path) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->path != path) continue;
            entries_.splice(entries_.begin(), entries_, it);
            return &entries_.front();
        }
        return nullptr;
    }
    Entry* Add(const std::string& path) {
        entries_.push_front(Entry{path, {}, true, {}, {}});
        if (entries_.size() > kEntries) entries_.pop_back();
        return &entries_.front();
    }

    std::list<Entry> entries_;
};

class IniFileStore final : public ProfileStore {
public:
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue,
                           std::size_t bufferSize, std::string_view file) override {
        if (bufferSize == 0) return {};
        // The text as it stands in the file, in the plug-in's code page; cut as a
        // buffer of that size would hold it, but never inside a character.
        const ProfileFile& profile = cache_.Of(NativePath(file));
        const FileText& t = profile.text;
        std::string value = t.Out(profile.index.ReadString(t.In(section), t.In(key), t.In(defaultValue),
                                                           std::numeric_limits<std::size_t>::max()));
        value.resize(text::FitLength(value, bufferSize - 1));
        return value;
    }

    std::vector<std::string> ReadSection(std::string_view section, std::string_view file) override {
        const ProfileFile& profile = cache_.Of(NativePath(file));
        std::vector<std::string> lines = profile.index.ReadSection(profile.text.In(section));
        if (profile.text.unicode)
            for (std::string& line : lines) line = profile.text.Out(line);
        return lines;
    }

    bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                     std::string_view file) override {
        return Edit(file, [&](std::string& text, const FileText& t) {
            return ini::WriteString(text, t.In(section), t.In(key), t.In(value));
        });
    }

    // Every write replaces the file whole already.
    bool WriteStringReplacingFile(std::string_view section, std::string_view key, std::string_view value,
                                  std::string_view file) override {
        return WriteString(section, key, value, file);
    }

    bool WriteSection(std::string_view section, const std::vector<std::string>& lines,
                      std::string_view file) override {
        return Edit(file, [&](std::string& text, const FileText& t) {
            return ini::WriteSection(text, t.In(section), InFile(t, lines));
        });
    }

    // Every write made to the text, the file replaced once. A write that cannot
    // be made (a value with a line break) is left out, as its own call would
    // change nothing; the others stand.
    bool Apply(const ProfileWrites& writes, std::string_view file) override {
        bool allMade = true;
        const bool stored = Edit(file, [&](std::string& text, const FileText& t) {
            for (const ProfileWrites::Write& w : writes.Writes()) {
                const bool made = w.wholeSection ? ini::WriteSection(text, t.In(w.section), InFile(t, w.lines))
                                                 : ini::WriteString(text, t.In(w.section), t.In(w.key), t.In(w.value));
                allMade = allMade && made;
            }
            return true;
        });
        return stored && allMade;
    }

private:
    // Applies change to the file's text and stores the result. A file that exists
    // but cannot be read is never overwritten; an unchanged text is not written.
    // Another process's change between the read and the write is never lost.
    // A Unicode file (UTF-16 or UTF-8 with its byte order mark) is changed in
    // its text and written back in its encoding, as the Windows functions keep it.
    template <typename Change>
    static bool Edit(std::string_view file, Change change) {
        const std::string path = NativePath(file);
        const FolderLock lock(path);
        std::string bytes;
        const ReadOutcome outcome = ReadWholeFile(path, bytes);
        if (outcome == ReadOutcome::Failed) return false;
        std::string text;
        const ini::FileEncoding encoding = ini::DecodeFile(bytes, text);
        const std::string before = text;
        if (!change(text, FileText{encoding != ini::FileEncoding::Plain})) return false;
        if (outcome == ReadOutcome::Read && text == before) return true;
        if (outcome == ReadOutcome::Missing && text.empty()) return true;
        // A stamp of the site list changes it at every download: one flush, of
        // the content, keeps the file whole after a power loss.
        return ReplaceFileContent(path, ini::EncodeFile(text, encoding), Durability::ContentSynced);
    }

    static std::vector<std::string> InFile(const FileText& t, const std::vector<std::string>& lines) {
        if (!t.unicode) return lines;
        std::vector<std::string> converted;
        for (const std::string& line : lines) converted.push_back(t.In(line));
        return converted;
    }

    IndexCache cache_;
};

}  // namespace

ProfileStore& IniProfileStore() {
    static IniFileStore store;
    return store;
}

}  // namespace vardel::platform::linux_layer
