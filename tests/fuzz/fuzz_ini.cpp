// Fuzzes the INI reader and its edits: no crash, no read out of bounds; an
// entry written into any text reads back as it does from a text of that entry
// alone, and every other section reads as before; a file's text encoded again
// in its own encoding decodes to the same text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/ini_file.h"

namespace ini = vardel::platform::ini;

namespace {

constexpr std::size_t kBuffer = 1 << 20;

// The name a section is written under (a name is cut at a NUL and trimmed, as
// the Windows functions take it), as the reader reads it back.
std::string WrittenName(const std::string& section) {
    std::string alone;
    if (!ini::WriteString(alone, section, "k", "v")) return section;
    const ini::Index index(alone);
    return index.SectionNames().empty() ? section : index.SectionNames().front();
}

// Every section of before except the edited one reads the same in after.
void OtherSectionsKept(const std::string& before, const std::string& after, const std::string& section) {
    const std::string edited = WrittenName(section);
    const ini::Index was(before);
    const ini::Index is(after);
    for (const std::string& name : was.SectionNames()) {
        // Callers name sections by C strings: a name with a NUL is never asked for.
        if (ini::SameName(name, edited) || name.find('\0') != std::string::npos) continue;
        FUZZ_REQUIRE(is.HasSection(name) == was.HasSection(name));
        FUZZ_REQUIRE(was.ReadSection(name) == is.ReadSection(name));
    }
}

void CheckWriteString(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value) {
    std::string edited = text;
    if (!ini::WriteString(edited, section, key, value)) {
        FUZZ_REQUIRE(edited == text);
        return;
    }
    std::string alone;
    FUZZ_REQUIRE(ini::WriteString(alone, section, key, value));
    FUZZ_REQUIRE(ini::ReadString(edited, section, key, "\x01", kBuffer) ==
                 ini::ReadString(alone, section, key, "\x01", kBuffer));
    OtherSectionsKept(text, edited, section);
}

// Whether a line reads as a section line: the section's lines are written as
// given, as the Windows functions write them, so such a line starts a section.
bool StartsASection(const std::string& line) {
    const std::vector<ini::TextLine> lines = ini::Lines(line);
    return !lines.empty() && lines.front().kind == ini::LineKind::Section;
}

void CheckWriteSection(const std::string& text, const std::string& section, const std::vector<std::string>& lines) {
    std::string edited = text;
    if (!ini::WriteSection(edited, section, lines)) {
        FUZZ_REQUIRE(edited == text);
        return;
    }
    for (const std::string& line : lines)
        if (StartsASection(line.substr(0, line.find('\0')))) return;
    OtherSectionsKept(text, edited, section);
}

void CheckEncodings(const std::string& bytes) {
    std::string text;
    const ini::FileEncoding encoding = ini::DecodeFile(bytes, text);
    std::string again;
    FUZZ_REQUIRE(ini::DecodeFile(ini::EncodeFile(text, encoding), again) == encoding);
    FUZZ_REQUIRE(again == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(32);
    const std::string key = input.ConsumeRandomLengthString(32);
    const std::string value = input.ConsumeRandomLengthString(64);
    std::vector<std::string> lines;
    for (int i = input.ConsumeIntegralInRange(0, 3); i > 0; --i) lines.push_back(input.ConsumeRandomLengthString(32));
    const std::string text = input.ConsumeRemainingBytesAsString();

    CheckEncodings(text);
    std::string decoded;
    ini::DecodeFile(text, decoded);
    for (const ini::TextLine& line : ini::Lines(decoded)) FUZZ_REQUIRE(!line.whole.empty());
    CheckWriteString(decoded, section, key, value);
    CheckWriteSection(decoded, section, lines);
    return 0;
}
