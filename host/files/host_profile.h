// The host profile: which meters newsmeter shows, and each meter's keys, which
// the plug-in reads itself (src_load_settings with the file and the section).
//
// It is read with the plug-in's own INI reader, in its encoding and with its
// line ends (profile_file.h), so both see the same sections, keys, comments and
// byte order mark; its texts are given in the plug-in's code page, as the plug-in
// reads them. A change is made under the lock the plug-in takes, to the profile
// as it is then, and writes only what it changes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/profile_file.h"
#include "platform/ini_file.h"

namespace newsmeter {

using ProfileIndex = vardel::platform::ini::Index;

// A whole value of a profile key (the reader cuts to a buffer size otherwise).
inline constexpr std::size_t kWholeValue = static_cast<std::size_t>(-1);

// The meters of a host profile, in the order they are shown:
// - the names listed in "meters" of section "newsmeter", separated by commas;
// - otherwise every section except "newsmeter" and the plug-in's own "DLF".
std::vector<std::string> MeterSections(const ProfileIndex& profile);

// Whether two section names are the same for the reader: ASCII letters in either case.
bool SameSectionName(std::string_view a, std::string_view b);

// Why a name cannot be a meter's, or "" when it can: empty, blanks around it, a
// control character, "[", "]" or "=" (which break its section line), "," (which
// splits the list of meters in [newsmeter] meters=), a ";" at its start, or
// the names of the profile's own sections, DLF and newsmeter.
std::string WhyNotAMeterName(std::string_view name);

class HostProfile {
public:
    // The profile at path; codePage is the plug-in's.
    HostProfile(std::string path, const vardel::text::CodePage& codePage);

    // Reads the profile; a missing one reads as empty (Exists() false). "" or the
    // problem.
    std::string Read();
    bool Exists() const { return file_.Exists(); }
    const std::string& Path() const { return file_.Path(); }

    // Its sections and keys, in the plug-in's code page.
    const ProfileIndex& Index() const;
    std::vector<std::string> Meters() const { return MeterSections(Index()); }
    std::string Value(std::string_view section, std::string_view key, std::string_view defaultValue = "") const {
        return Index().ReadString(section, key, defaultValue, kWholeValue);
    }
    // The whole profile in the plug-in's code page.
    std::string PluginText() const { return file_.PluginText(); }

    // Edits of the text (texts in the plug-in's code page): false, with nothing
    // changed, when a name or value would not read back (see ini::WriteString).
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    bool SetSection(std::string_view section, const std::vector<std::string>& lines);
    // Every section line of that name (in any letter case) gets the new name;
    // false, with nothing changed, when the new name would not read back.
    bool RenameSection(std::string_view section, std::string_view newName);
    // Takes out every section of that name: its section line and its entries.
    // Its comments and blank lines stay (they may be the next section's).
    void RemoveSection(std::string_view section);

    // Changes the profile under the lock: edit gets the profile as the file holds
    // it now and returns "" to go on or why it refuses; the file is replaced
    // when the edit changed it.
    ChangeOutcome Change(const std::function<std::string(HostProfile&)>& edit,
                         std::chrono::milliseconds wait = std::chrono::milliseconds(kLockWait));

private:
    ProfileFile file_;
    mutable std::optional<ProfileIndex> index_;
};

}  // namespace newsmeter
