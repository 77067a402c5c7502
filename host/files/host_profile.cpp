/*
 * Lists a host profile's meters, checks meter names and edits the profile text held by a
 * ProfileFile. Reads go through an index that is built lazily from the plug-in code page text and
 * kept in index_. Every method that reads afresh or edits the text drops that index first, so the
 * next Index() rebuilds it. Names and values arrive in the plug-in's code page and pass through
 * file_.In before they enter the reader's text. Change runs an edit through ChangeProfileFile, so
 * the edit works on a fresh read under the lock.
 */
#include "host/files/host_profile.h"

#include "text/text.h"

namespace newsmeter {
namespace {

}  // namespace

std::vector<std::string> MeterSections(const ProfileIndex& profile) {
    std::vector<std::string> meters;
    // kWholeValue keeps a long meter list from being cut to the reader's buffer size.
    const std::string listed = profile.ReadString("newsmeter", "meters", "", kWholeValue);
    if (!listed.empty()) {
        std::string_view rest = listed;
        // Splits on commas, trims blanks and tabs around each piece and drops empty pieces: " a,
        // ,b" gives a and b.
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string_view name = vardel::text::TrimBlanksAndTabs(rest.substr(0, comma));
            if (!name.empty()) meters.emplace_back(name);
            // When no comma is left, rest becomes empty, which ends the loop after the last piece.
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        // A non-empty list that holds only commas and blanks gives no meters; it does not fall
        // back to the sections.
        return meters;
    }
    // The meters come in the order that SectionNames gives.
    for (const std::string& name : profile.SectionNames())
        if (!SameSectionName(name, "newsmeter") && !SameSectionName(name, "DLF")) meters.push_back(name);
    return meters;
}

bool SameSectionName(std::string_view a, std::string_view b) { return ini::SameName(a, b); }

std::string WhyNotAMeterName(std::string_view name) {
    if (name.empty()) return "a meter needs a name";
    // Only spaces are tested here; a tab at either end is caught by the control-character test
    // below.
    if (name.front() == ' ' || name.back() == ' ') return "a meter's name has no blanks at its start or end";
    if (HasControlCharacter(name))
        return "a meter's name cannot hold a control character (a tab, a line break, a vertical tab, ...)";
    if (name.find_first_of("[]=") != std::string_view::npos)
        return "a meter's name cannot hold \"[\", \"]\" or \"=\" (they break its section line)";
    if (name.find(',') != std::string_view::npos)
        return "a meter's name cannot hold \",\" (it separates the meters in [newsmeter] meters=)";
    if (name.front() == ';') return "a meter's name cannot start with \";\" (a comment)";
    if (SameSectionName(name, "DLF") || SameSectionName(name, "newsmeter"))
        return "DLF and newsmeter are sections of their own, not meters";
    return {};
}

HostProfile::HostProfile(std::string path, const vardel::text::CodePage& codePage)
    : file_(std::move(path), "the host profile", codePage) {}

std::string HostProfile::Read() {
    // The index is dropped before the read, so a failed read never leaves an index of the old text
    // behind.
    index_.reset();
    return file_.Read();
}

const ProfileIndex& HostProfile::Index() const {
    // Index is const, but it fills the mutable cache on first use after each reset.
    if (!index_) index_.emplace(file_.PluginText());
    return *index_;
}

bool HostProfile::Set(std::string_view section, std::string_view key, std::string_view value) {
    index_.reset();
    // The section, key and value are converted to the file's form, so a Unicode file gets them in
    // UTF-8.
    return ini::WriteString(file_.Text(), file_.In(section), file_.In(key), file_.In(value));
}

bool HostProfile::SetSection(std::string_view section, const std::vector<std::string>& lines) {
    index_.reset();
    std::vector<std::string> inFile;
    for (const std::string& line : lines) inFile.push_back(file_.In(line));
    return ini::WriteSection(file_.Text(), file_.In(section), inFile);
}

bool HostProfile::RenameSection(std::string_view section, std::string_view newName) {
    const std::string name = file_.In(newName);
    // The new name is checked in the file's form before anything is reset, so a refused rename
    // leaves both the text and the cache as they were.
    if (HasControlCharacter(name) || name.find_first_of("[]") != std::string::npos) return false;
    index_.reset();
    const std::string wanted = file_.In(section);
    std::string text;
    for (const ini::TextLine& line : ini::Lines(file_.Text())) {
        // Each matching section line is rebuilt from its original prefix, any text before "[", the
        // new bracketed name and its own line end; anything after the old "]" is not copied.
        if (line.kind == ini::LineKind::Section && ini::SameName(line.name, wanted)) {
            // A byte order mark and the blanks before the line stay.
            text += line.whole.substr(0, static_cast<std::size_t>(line.content.data() - line.whole.data()));
            text += line.content.substr(0, line.content.find('['));
            text += "[" + name + "]";
            text += line.end;
        } else {
            text += line.whole;
        }
    }
    file_.Text() = std::move(text);
    return true;
}

void HostProfile::RemoveSection(std::string_view section) {
    index_.reset();
    const std::string wanted = file_.In(section);
    std::string text;
    bool inside = false;
    for (const ini::TextLine& line : ini::Lines(file_.Text())) {
        // inside flips at every section line, so it marks the run of lines that follows a matching
        // section line.
        if (line.kind == ini::LineKind::Section) inside = ini::SameName(line.name, wanted);
        // Comment and blank lines are not in this list, so they are kept even inside a removed
        // section.
        const bool taken = inside && (line.kind == ini::LineKind::Section || line.kind == ini::LineKind::Entry ||
                                      line.kind == ini::LineKind::Bare);
        if (!taken) text += line.whole;
    }
    file_.Text() = std::move(text);
}

ChangeOutcome HostProfile::Change(const std::function<std::string(HostProfile&)>& edit,
                                  std::chrono::milliseconds wait) {
    return ChangeProfileFile(
        file_,
        [&](ProfileFile&) {
            // ChangeProfileFile reads the file afresh before it calls the edit, so an index built
            // earlier would show the old text.
            index_.reset();
            return edit(*this);
        },
        wait);
}

}  // namespace newsmeter
