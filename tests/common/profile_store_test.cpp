// Profile (INI) files through platform::Services().profiles. The same table runs
// natively against our own layer and under Wine against the Windows functions, so
// both must read and write the files alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/services.h"
#include "support/fakes.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vardel::testing {
namespace {

// Dereferences the service set's profile store on every call, so each test reads and writes
// through whichever store the services hold when the test runs.
platform::ProfileStore& Profiles() { return *platform::Services().profiles; }

// Wine's ntdll exports wine_get_version and the Windows one does not, so finding that export tells
// the two apart; off Windows the answer is false at compile time.
bool RunningUnderWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// A hand-made file with the awkward cases: blanks around keys and values, quotes,
// a value holding "=", lines without "=", a comment, duplicate keys and a
// duplicate section, CR LF line ends.
const std::string kSites =
    "; comment\r\n"
    "[Sites]\r\n"
    " a = x \r\n"
    "b=y=z\r\n"
    "=noname\r\n"
    "lineonly\r\n"
    "A=dup\r\n"
    "  q = \"quoted\" \r\n"
    "q2='single'\r\n"
    "q3=\"unbalanced\r\n"
    "q4 = ' in ' \r\n"
    "\tt1\t=\tv\t\r\n"
    "empty=\r\n"
    "\r\n"
    "[ sites ]\r\n"
    "c=later\r\n"
    "[Other]\r\n"
    "k=v\r\n";

// Line feeds only, no line end after the last line, a section name with "]".
const std::string kPlain = "[S]\nk=v1\nk=v2\n\n[S]\nk=v3\n[b]x]\nk=2\n[Last] trailing\nm=1";

// Carriage returns alone end the lines too.
const std::string kCrOnly = "[Sites]\ra=x\rb=y\r[Other]\rk=v\r";

// Unicode files, told by their byte order mark: the values come in the plug-in's
// code page (here Windows-1252: "\xE4" for U+00E4, "\x80" for U+20AC, "?" for a
// character it lacks).
std::string Utf16(const std::u16string& text, bool bigEndian) {
    // Starts with the byte order mark for the chosen order, then writes each code unit as two
    // bytes, high byte first only for big-endian; for example U+20AC becomes 0x20 0xAC big-endian
    // and 0xAC 0x20 little-endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}
// A small file with a plain value, two characters the code page holds and one it lacks, followed
// by a second section, so every encoding below is checked against the same expectations.
const std::u16string kUnicodeText = u"[Sites]\r\na=x\r\nb=\u00E4\u20AC\r\nu=\u4E2D\r\n[Other]\r\nk=v\r\n";
const std::string kUtf16LittleEndian = Utf16(kUnicodeText, false);
const std::string kUtf16BigEndian = Utf16(kUnicodeText, true);
// The same text as kUnicodeText, spelled out byte by byte after the three-byte UTF-8 mark, so it
// lines up with the two UTF-16 files.
const std::string kUtf8WithMark = "\xEF\xBB\xBF[Sites]\r\na=x\r\nb=\xC3\xA4\xE2\x82\xAC\r\nu=\xE4\xB8\xAD\r\n[Other]\r\nk=v\r\n";

// One read case. bufferSize counts characters including the terminator, so the result holds at
// most bufferSize - 1 of them: 3 gives "y=" from "y=z", 4 gives "def" from "default", and 1 gives
// nothing.
struct Read {
    const char* name;
    const std::string* file;
    const char* section;
    const char* key;
    const char* defaultValue;
    std::size_t bufferSize;
    const char* expected;
};

// The case's name stands for it in test names and messages.
void PrintTo(const Read& r, std::ostream* os) { *os << r.name; }

// Parameterised over Read, so each case runs as its own test.
class ProfileReadTest : public ::testing::TestWithParam<Read> {};

// Each case writes its file into a fresh temporary folder, so no case sees another's file or
// writes.
TEST_P(ProfileReadTest, ReadsAsWindowsDoes) {
    const Read& r = GetParam();
    TempFolder folder;
    folder.Write("t.ini", *r.file);
    EXPECT_EQ(Profiles().ReadString(r.section, r.key, r.defaultValue, r.bufferSize, folder.File("t.ini")),
              r.expected);
}

// The last argument names each instantiated test after the case's name field, so names must stay
// unique and valid identifiers. Worked case: "[ sites ]" matches "sites" once trimmed, yet key c
// under it gives the default, because only the first matching section is searched.
INSTANTIATE_TEST_SUITE_P(
    Keys, ProfileReadTest,
    ::testing::Values(
        Read{"KeyAndValueTrimmed", &kSites, "Sites", "a", "def", 1000, "x"},
        Read{"SectionAndKeyIgnoreCase", &kSites, "SITES", "A", "def", 1000, "x"},
        Read{"NamesAskedWithBlanks", &kSites, " sites ", " a ", "def", 1000, "x"},
        Read{"ValueIsAllAfterTheFirstEquals", &kSites, "sites", "b", "def", 1000, "y=z"},
        Read{"EmptyKey", &kSites, "sites", "", "def", 1000, "noname"},
        Read{"DoubleQuotesRemoved", &kSites, "sites", "q", "def", 1000, "quoted"},
        Read{"SingleQuotesRemoved", &kSites, "sites", "q2", "def", 1000, "single"},
        Read{"UnbalancedQuoteKept", &kSites, "sites", "q3", "def", 1000, "\"unbalanced"},
        Read{"BlanksInsideQuotesKept", &kSites, "sites", "q4", "def", 1000, " in "},
        Read{"TabsAreBlanks", &kSites, "sites", "t1", "def", 1000, "v"},
        Read{"EmptyValueIsNoDefault", &kSites, "sites", "empty", "def", 1000, ""},
        Read{"LineWithoutEqualsIsNoKey", &kSites, "sites", "lineonly", "def", 1000, "def"},
        Read{"SecondOfEqualSectionsIsNotRead", &kSites, "sites", "c", "def", 1000, "def"},
        Read{"OtherSection", &kSites, "other", "k", "def", 1000, "v"},
        Read{"MissingSection", &kSites, "none", "k", "def", 1000, "def"},
        Read{"DefaultLosesTrailingBlanksOnly", &kSites, "sites", "none", " def  ", 1000, " def"},
        Read{"ValueCutToTheBuffer", &kSites, "sites", "b", "def", 3, "y="},
        Read{"DefaultCutToTheBuffer", &kSites, "sites", "none", "default", 4, "def"},
        Read{"BufferOfOneGivesNothing", &kSites, "sites", "a", "def", 1, ""},
        Read{"FirstOfTwoEqualKeys", &kPlain, "S", "k", "def", 1000, "v1"},
        Read{"LastLineWithoutLineEnd", &kPlain, "last", "m", "def", 1000, "1"},
        Read{"SectionNameEndsAtTheLastBracket", &kPlain, "b]x", "k", "def", 1000, "2"},
        Read{"CarriageReturnEndsALine", &kCrOnly, "sites", "b", "def", 1000, "y"},
        Read{"CarriageReturnEndsASectionLine", &kCrOnly, "other", "k", "def", 1000, "v"},
        Read{"Utf16LittleEndian", &kUtf16LittleEndian, "sites", "b", "def", 1000, "\xE4\x80"},
        Read{"Utf16LittleEndianLastSection", &kUtf16LittleEndian, "other", "k", "def", 1000, "v"},
        Read{"Utf16CharacterTheCodePageLacks", &kUtf16LittleEndian, "sites", "u", "def", 1000, "?"},
        Read{"Utf16BigEndian", &kUtf16BigEndian, "sites", "b", "def", 1000, "\xE4\x80"},
        Read{"Utf8WithItsMark", &kUtf8WithMark, "sites", "b", "def", 1000, "\xE4\x80"},
        Read{"Utf8WithItsMarkFirstSection", &kUtf8WithMark, "sites", "a", "def", 1000, "x"}),
    [](const ::testing::TestParamInfo<Read>& info) { return std::string(info.param.name); });

// A missing file is no error: the string read falls back to the default, and the section read
// gives an empty list.
TEST(ProfileStoreTest, MissingFileGivesTheDefault) {
    TempFolder folder;
    EXPECT_EQ(Profiles().ReadString("S", "k", "def", 256, folder.File("none.ini")), "def");
    EXPECT_TRUE(Profiles().ReadSection("S", folder.File("none.ini")).empty());
}

// The section read returns every line of the first matching section, including lines without "="
// and the empty key, with blanks around keys and values removed but quotes kept. "s" matches
// nothing because names compare whole, and the second [S] of kPlain, holding k=v3, is left out.
TEST(ProfileStoreTest, SectionReadGivesEveryLineTrimmedWithoutComments) {
    TempFolder folder;
    folder.Write("t.ini", kSites);
    const std::vector<std::string> expected = {"a=x",         "b=y=z",         "=noname",   "lineonly",
                                               "A=dup",       "q=\"quoted\"",  "q2='single'", "q3=\"unbalanced",
                                               "q4=' in '",   "t1=v",          "empty="};
    EXPECT_EQ(Profiles().ReadSection("SITES", folder.File("t.ini")), expected);
    EXPECT_EQ(Profiles().ReadSection("s", folder.File("t.ini")), std::vector<std::string>{});

    folder.Write("p.ini", kPlain);
    EXPECT_EQ(Profiles().ReadSection("S", folder.File("p.ini")), (std::vector<std::string>{"k=v1", "k=v2"}));
}

// Three thousand lines of about forty bytes each make a section of well over 100 KB, so a store
// that reads sections into a fixed-size buffer would lose the tail and fail the comparison.
TEST(ProfileStoreTest, LongSectionIsReadWhole) {
    TempFolder folder;
    std::string file = "[Sites]\r\n";
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        expected.push_back("site" + std::to_string(i) + "=http://example.com/feeds/" + std::to_string(i) + ".rss");
        file += expected.back() + "\r\n";
    }
    folder.Write("t.ini", file);
    EXPECT_EQ(Profiles().ReadSection("Sites", folder.File("t.ini")), expected);
}

// Counts the section lines of name in the raw file, ignoring case and blanks.
int SectionLines(const std::string& text, const std::string& name) {
    // Drops every space from the text and lowers the case of both the text and the wanted header,
    // then counts matches; "[ sites ]" folds to "[sites]". Tabs are not dropped, and the search
    // restarts one character past each match.
    std::string folded, wanted = "[" + name + "]";
    for (char c : text)
        if (c != ' ') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](char c) { return std::tolower(c); });
    int n = 0;
    for (std::size_t at = folded.find(wanted); at != std::string::npos; at = folded.find(wanted, at + 1)) ++n;
    return n;
}

// "B" matches the existing "b" regardless of case and takes its place, a new key goes into the
// existing [Other], and a missing section is appended. The header counts afterwards show that no
// section was duplicated.
TEST(ProfileStoreTest, WritesReplaceTheFirstKeyOrAppend) {
    TempFolder folder;
    folder.Write("t.ini", kSites);
    const std::string f = folder.File("t.ini");
    platform::ProfileStore& p = Profiles();

    EXPECT_TRUE(p.WriteString("SITES", "B", "NEW", f));  // an existing key, other case
    EXPECT_TRUE(p.WriteString("Other", "new key", "v2", f));
    EXPECT_TRUE(p.WriteString("Fresh", "k", "v3", f));  // a new section

    EXPECT_EQ(p.ReadString("Sites", "b", "def", 1000, f), "NEW");
    EXPECT_EQ(p.ReadString("other", "NEW KEY", "def", 1000, f), "v2");
    EXPECT_EQ(p.ReadString("other", "k", "def", 1000, f), "v");
    EXPECT_EQ(p.ReadString("fresh", "k", "def", 1000, f), "v3");
    // Still eleven lines: the write to B replaced b's line instead of adding a new one.
    EXPECT_EQ(p.ReadSection("Sites", f).size(), 11u);
    EXPECT_EQ(p.ReadString("Sites", "a", "def", 1000, f), "x");
    const std::string raw = folder.Read("t.ini");
    EXPECT_EQ(SectionLines(raw, "other"), 1);
    EXPECT_EQ(SectionLines(raw, "fresh"), 1);
}

// The file is created when missing, with CR LF line ends on Windows and LF elsewhere, but a
// missing folder is not created: the write fails and a later read still gives the default.
TEST(ProfileStoreTest, WriteCreatesAMissingFileButNoFolder) {
    TempFolder folder;
    EXPECT_TRUE(Profiles().WriteString("S", "k", "v", folder.File("new.ini")));
    EXPECT_EQ(Profiles().ReadString("s", "K", "def", 1000, folder.File("new.ini")), "v");
#ifdef _WIN32
    EXPECT_EQ(folder.Read("new.ini"), "[S]\r\nk=v\r\n");
#else
    EXPECT_EQ(folder.Read("new.ini"), "[S]\nk=v\n");
#endif
    // Reuses the last character of the folder path as the separator, which assumes Path() ends in
    // one, so the nested path is built the same way on either platform.
    const std::string nested = folder.Path() + "missing" + folder.Path().substr(folder.Path().size() - 1) + "x.ini";
    EXPECT_FALSE(Profiles().WriteString("S", "k", "v", nested));
    EXPECT_EQ(Profiles().ReadString("S", "k", "def", 1000, nested), "def");
}

TEST(ProfileStoreTest, StampValueKeepsItsLeadingBlank) {
    TempFolder folder;
    const std::string f = folder.File("Vardel2.ini");
    folder.Write("Vardel2.ini", "[Sites]\r\nHeise=http://example.com/rss\r\n");
    // The read trims the blank whichever store wrote it, so only the raw file shows the difference
    // checked below.
    EXPECT_TRUE(Profiles().WriteString("lastDL", "Heise", " 46000.5034722222", f));
    EXPECT_EQ(Profiles().ReadString("LastDL", "heise", "", 256, f), "46000.5034722222");
    const std::string raw = folder.Read("Vardel2.ini");
    if (RunningUnderWine()) {
        // Wine drops the leading blank of a written value; Windows writes the value
        // as given, as our own layer does.
        EXPECT_NE(raw.find("Heise=46000.5034722222"), std::string::npos) << raw;
    } else {
        EXPECT_NE(raw.find("Heise= 46000.5034722222"), std::string::npos) << raw;
    }
}

// An empty list empties the section but keeps its header. Later single writes go under that same
// header instead of a new one, a non-empty list replaces the lines and leaves neighbouring
// sections as they were, and a section that does not exist yet is created.
TEST(ProfileStoreTest, SectionWriteReplacesTheEntries) {
    TempFolder folder;
    folder.Write("h.ini", "[Meter1]\r\nSiteName=a\r\n[DLF]\r\nold=1\r\nIsDLF=1\r\n[Meter2]\r\nSiteName=b\r\n");
    const std::string f = folder.File("h.ini");
    platform::ProfileStore& p = Profiles();

    // Section names match regardless of case here as well: "dlf" empties [DLF].
    EXPECT_TRUE(p.WriteSection("dlf", {}, f));
    EXPECT_TRUE(p.ReadSection("DLF", f).empty());
    EXPECT_EQ(p.ReadString("DLF", "IsDLF", "def", 1000, f), "def");
    EXPECT_EQ(SectionLines(folder.Read("h.ini"), "dlf"), 1) << "the header stays";

    EXPECT_TRUE(p.WriteString("DLF", "a", "1", f));
    EXPECT_TRUE(p.WriteString("DLF", "IsDLF", "0", f));
    EXPECT_EQ(p.ReadSection("DLF", f), (std::vector<std::string>{"a=1", "IsDLF=0"}));
    EXPECT_EQ(SectionLines(folder.Read("h.ini"), "dlf"), 1);

    EXPECT_TRUE(p.WriteSection("DLF", {"x=1", "y=2"}, f));
    EXPECT_EQ(p.ReadSection("DLF", f), (std::vector<std::string>{"x=1", "y=2"}));
    EXPECT_EQ(p.ReadString("Meter1", "SiteName", "", 1000, f), "a");
    EXPECT_EQ(p.ReadString("Meter2", "SiteName", "", 1000, f), "b");

    EXPECT_TRUE(p.WriteSection("New", {"k=v"}, f));
    EXPECT_EQ(p.ReadString("new", "k", "", 1000, f), "v");
}

// A write keeps a Unicode file in its encoding, with every other line as it was
// (the character the code page lacks too); a file of carriage returns reads back.
TEST(ProfileStoreTest, WritesKeepTheFileReadable) {
    // written and kept are raw byte patterns as each encoding stores them. In UTF-16
    // little-endian, "c" is the letter followed by a zero byte, and U+4E2D appears as 0x2D 0x4E.
    const struct {
        const char* name;
        const std::string* file;
        std::string written;  // the new line as the file holds it
        std::string kept;     // a line the code page could not hold
    } cases[] = {
        {"utf-16le", &kUtf16LittleEndian, std::string("c\0=\0\xE4\0z\0", 8), std::string("u\0=\0\x2D\x4E", 6)},
        {"utf-16be", &kUtf16BigEndian, std::string("\0c\0=\0\xE4\0z", 8), std::string("\0u\0=\x4E\x2D", 6)},
        {"utf-8", &kUtf8WithMark, "c=\xC3\xA4z", "u=\xE4\xB8\xAD"},
        {"cr", &kCrOnly, "c=\xE4z", "b=y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.Write("t.ini", *c.file);
        const std::string f = folder.File("t.ini");
        EXPECT_TRUE(Profiles().WriteString("Sites", "c", "\xE4z", f));
        EXPECT_EQ(Profiles().ReadString("sites", "c", "def", 1000, f), "\xE4z");
        EXPECT_EQ(Profiles().ReadString("other", "k", "def", 1000, f), "v");
        EXPECT_EQ(Profiles().ReadSection("Sites", f).back(), "c=\xE4z");
        const std::string raw = folder.Read("t.ini");
        // Only two bytes are compared. They cover the full UTF-16 marks and the start of the UTF-8
        // mark; for the CR-only file they are simply its first two characters.
        EXPECT_EQ(raw.substr(0, 2), c.file->substr(0, 2)) << "the byte order mark stays";
        EXPECT_NE(raw.find(c.written), std::string::npos);
        EXPECT_NE(raw.find(c.kept), std::string::npos);
    }
}

// A batch makes its writes in their order, as the calls one by one would; a write
// that cannot be made leaves the others standing.
TEST(ProfileStoreTest, BatchOfWritesGivesWhatItsCallsGive) {
    // Both files start from the same text. One receives the batch, the other the same writes one
    // call at a time, and the two must end byte for byte equal.
    TempFolder folder;
    const std::string before = "[Meter1]\r\nSiteName=a\r\n[DLF]\r\nold=1\r\nIsDLF=1\r\n";
    folder.Write("one.ini", before);
    folder.Write("batch.ini", before);
    platform::ProfileStore& p = Profiles();

    platform::ProfileWrites writes;
    writes.ReplaceSection("DLF", {});
    writes.WriteString("DLF", "a", "1");
    writes.WriteString("DLF", "IsDLF", "0");
    writes.WriteString("Meter1", "SiteName", "b");
    writes.WriteString("Meter2", "SiteName", "c");
#ifndef _WIN32
    // A value that would not read back: our layer writes none such (Windows
    // writes the line break into the file).
    writes.WriteString("Meter1", "Template", "line\r\nbreak");
#endif
    writes.WriteString("Meter1", "Style", "0");
#ifdef _WIN32
    EXPECT_TRUE(p.Apply(writes, folder.File("batch.ini")));
#else
    // Off Windows the write with a line break is refused, so Apply reports failure as a whole,
    // while the writes around it are still made.
    EXPECT_FALSE(p.Apply(writes, folder.File("batch.ini")));
#endif

    // Replays the batch through single calls, choosing WriteSection or WriteString by the
    // wholeSection flag. The single calls' results go unchecked, because only the final file
    // comparison matters.
    for (const platform::ProfileWrites::Write& w : writes.Writes()) {
        if (w.wholeSection)
            p.WriteSection(w.section, w.lines, folder.File("one.ini"));
        else
            p.WriteString(w.section, w.key, w.value, folder.File("one.ini"));
    }
    EXPECT_EQ(folder.Read("batch.ini"), folder.Read("one.ini"));
    const std::string f = folder.File("batch.ini");
    EXPECT_EQ(p.ReadSection("DLF", f), (std::vector<std::string>{"a=1", "IsDLF=0"}));
    EXPECT_EQ(p.ReadString("Meter1", "SiteName", "", 1000, f), "b");
    // Style comes after the refused Template write in the batch, so reading it back shows the
    // batch carried on past the failure.
    EXPECT_EQ(p.ReadString("Meter1", "Style", "", 1000, f), "0");
    EXPECT_EQ(p.ReadString("Meter2", "SiteName", "", 1000, f), "c");
}

}  // namespace
}  // namespace vardel::testing
