// The Linux profile layer's own promises beyond the Windows functions: edits keep
// every other byte of a hand-formatted file, unsafe names and values are refused,
// and files are replaced atomically (a failed save leaves the old file).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/linux/atomic_file.h"
#include "platform/linux/linux_layer.h"
#include "support/fakes.h"

namespace vardel::testing {
namespace {

namespace ini = platform::ini;
using platform::linux_layer::FailNextReplacementAt;
using platform::linux_layer::ReplaceStep;

// One row of the edit table: the text before, the call to make, and the exact text expected after.
// The test picks the call by sectionWrite alone: true runs WriteSection with lines, false runs
// WriteString with key and value, and the fields of the other call stay empty.
struct Edit {
    const char* name;
    std::string before;
    std::string section;
    std::string key;                 // WriteString when lines is empty and key is set
    std::string value;
    std::vector<std::string> lines;  // WriteSection otherwise
    bool sectionWrite;
    std::string after;
};

// A profile formatted by hand, with CRLF line ends, comments, indentation, blanks around '=',
// mixed case and blank lines between sections. Cases build their expected text from it with
// Replaced, so only the edited line may differ.
const std::string kHandMade =
    "; Host profile, edited by hand\r\n"
    "\r\n"
    "[Meter1]\r\n"
    "    SiteName   =  Heise   \r\n"
    "\tRefreshrate=5\r\n"
    "; the template below is long\r\n"
    "Template = <title>%l<link>\r\n"
    "\r\n"
    "\r\n"
    "[DLF]\r\n"
    "; sites in use\r\n"
    "Heise=1\r\n"
    "IsDLF = 1\r\n"
    "\r\n"
    "[Other]\r\n"
    "k=v\r\n";

// Replaces only the first occurrence. If from is not found, it records a test failure and returns
// the text unchanged, so a mistyped case fails instead of expecting its own input.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Test names carry the case's name; the parameter itself is shown as that name too.
void PrintTo(const Edit& e, std::ostream* os) { *os << e.name; }

class IniEditTest : public ::testing::TestWithParam<Edit> {};

// The edits work on a string in memory with no file involved. The call must report success, and
// the result must match byte for byte.
TEST_P(IniEditTest, ChangesOnlyWhatItMust) {
    const Edit& e = GetParam();
    std::string text = e.before;
    const bool ok = e.sectionWrite ? ini::WriteSection(text, e.section, e.lines)
                                   : ini::WriteString(text, e.section, e.key, e.value);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, e.after);
}

// Section and key lookup ignores case: "meter1" finds [Meter1], and the written key keeps the
// file's spelling "SiteName". For example, with "[A]\nk=1", appending m gives "[A]\nk=1\nm=2\n",
// because a line end is added to the unterminated last line first. The last lambda names each test
// after its case, so case names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Edits, IniEditTest,
    ::testing::Values(
        Edit{"ReplaceKeepsIndentationKeySpellingAndEveryOtherLine", kHandMade, "meter1", "sitename", "Golem", {},
             false, Replaced(kHandMade, "    SiteName   =  Heise   \r\n", "    SiteName=Golem\r\n")},
        Edit{"AppendGoesAfterTheLastEntryBeforeBlankLines", kHandMade, "Meter1", "RS", "x", {}, false,
             Replaced(kHandMade, "<link>\r\n", "<link>\r\nRS=x\r\n")},
        Edit{"NewSectionAtTheEndWithTheFilesLineEnds", kHandMade, "lastDL", "Heise", " 46000.5034722222", {},
             false, kHandMade + "\r\n[lastDL]\r\nHeise= 46000.5034722222\r\n"},
        Edit{"LeadingBlankOfAValueIsWrittenAsGiven", "[lastDL]\na= 46000.5\n", "LASTDL", "A", " 46001.25", {},
             false, "[lastDL]\na= 46001.25\n"},
        Edit{"LastLineWithoutLineEndReplaced", "[A]\nk=1", "A", "k", "2", {}, false, "[A]\nk=2"},
        Edit{"LastLineWithoutLineEndGetsOneBeforeAnAppendedKey", "[A]\nk=1", "A", "m", "2", {}, false,
             "[A]\nk=1\nm=2\n"},
        Edit{"NewSectionAfterALastLineWithoutLineEnd", "[A]\r\nk=1", "N", "x", "y", {}, false,
             "[A]\r\nk=1\r\n\r\n[N]\r\nx=y\r\n"},
        Edit{"NewSectionAfterATrailingBlankLine", "[A]\nk=1\n\n", "N", "x", "y", {}, false,
             "[A]\nk=1\n\n[N]\nx=y\n"},
        Edit{"EmptyTextGetsLineFeeds", "", "S", "k", "v", {}, false, "[S]\nk=v\n"},
        Edit{"SectionWithoutEntriesGetsTheKeyAfterItsHeader", "[A]\n; note\n\n[B]\n", "a", "k", "v", {}, false,
             "[A]\nk=v\n; note\n\n[B]\n"},
        Edit{"FirstOfTwoEqualKeysAndSections", "[S]\nk=1\nk=2\n[s]\nk=3\n", "S", "K", "9", {}, false,
             "[S]\nk=9\nk=2\n[s]\nk=3\n"},
        Edit{"NamesAreTrimmedForLookupAndWriting", "[S]\n", " S\t", "  k ", "v", {}, false, "[S]\nk=v\n"},
        Edit{"ByteOrderMarkStays", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "2", {}, false, "\xEF\xBB\xBF[A]\nk=2\n"},
        Edit{"CommentedOutKeyIsNoKey", "[A]\n;k=1\n", "A", "k", "2", {}, false, "[A]\nk=2\n;k=1\n"},
        Edit{"CarriageReturnsAloneStayTheLineEnds", "[A]\rk=1\r[B]\rm=1", "A", "n", "2", {}, false,
             "[A]\rk=1\rn=2\r[B]\rm=1"},
        Edit{"MixedLineEndsEachKept", "[A]\r\nk=1\rm=1\n", "a", "m", "2", {}, false, "[A]\r\nk=1\rm=2\n"},
        Edit{"SectionRewriteKeepsCommentsAndBlankLines", kHandMade, "dlf", "", "", {"Golem=1", "IsDLF=0"}, true,
             Replaced(kHandMade, "Heise=1\r\nIsDLF = 1\r\n", "Golem=1\r\nIsDLF=0\r\n")},
        Edit{"EmptySectionRewriteLeavesTheHeader", "[DLF]\nold=1\nIsDLF=1\n[X]\nk=1\n", "DLF", "", "", {}, true,
             "[DLF]\n[X]\nk=1\n"},
        Edit{"EmptySectionRewriteOfAMissingSectionChangesNothing", "[X]\nk=1\n", "DLF", "", "", {}, true,
             "[X]\nk=1\n"},
        Edit{"SectionRewriteOfAMissingSectionAppendsIt", "[X]\nk=1\n", "DLF", "", "", {"a=1"}, true,
             "[X]\nk=1\n\n[DLF]\na=1\n"},
        Edit{"SectionRewriteOfAHeaderWithoutLineEnd", "[A]\nk=1\n[DLF]", "DLF", "", "", {"x=1"}, true,
             "[A]\nk=1\n[DLF]\nx=1\n"},
        Edit{"SectionRewriteOnlyTouchesTheFirstOfEqualSections", "[D]\na=1\n[d]\nb=2\n", "D", "", "", {"c=3"},
             true, "[D]\nc=3\n[d]\nb=2\n"}),
    [](const ::testing::TestParamInfo<Edit>& info) { return std::string(info.param.name); });

// Each case would not read back as written: a CR or LF in a value, key or section name, or a key
// that would parse as a comment (";k"), a header ("[k]") or a split at '=' ("a=b"). Each call must
// return false and leave the text as it was.
TEST(IniFileTest, RefusesWhatWouldNotReadBack) {
    const std::string before = "[A]\nk=1\n";
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    for (const Case& c : {Case{"A", "k", "two\r\nlines"}, Case{"A", "k", "cut\nhere"}, Case{"A", "k\n", "1"},
                          Case{"A\rB", "k", "1"}, Case{"A", ";k", "1"}, Case{"A", "[k]", "1"},
                          Case{"A", "a=b", "1"}}) {
        std::string text = before;
        EXPECT_FALSE(ini::WriteString(text, c.section, c.key, c.value)) << c.key << " / " << c.value;
        EXPECT_EQ(text, before);
    }
    // WriteSection refuses the whole list when any one line holds a line end, and refuses a
    // section name that holds one.
    std::string text = before;
    EXPECT_FALSE(ini::WriteSection(text, "A", {"a=1", "b=2\nc=3"}));
    EXPECT_FALSE(ini::WriteSection(text, "A\n", {"a=1"}));
    EXPECT_EQ(text, before);
}

// Through the store, on real files.
class ProfileFileTest : public ::testing::Test {
protected:
    // The store is the process-wide one from IniProfileStore, held by reference; each test gets
    // its own temporary folder.
    platform::ProfileStore& store = platform::linux_layer::IniProfileStore();
    TempFolder folder;

    // Names only, no paths; the failure tests use this to show that no temporary file is left next
    // to p.ini.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// Backslashes in the part after the folder reach the same file as the slash path does. A file the
// store creates gets bare LF line ends, and the value's leading blank is written as given.
TEST_F(ProfileFileTest, NewFileUsesLineFeedsAndBackslashPathsWork) {
    const std::string windowsPath = folder.Path() + "plugins\\Vardel\\Vardel2.ini";
    std::filesystem::create_directories(folder.File("plugins/Vardel"));
    EXPECT_TRUE(store.WriteString("lastDL", "Heise", " 46000.5034722222", windowsPath));
    EXPECT_EQ(folder.Read("plugins/Vardel/Vardel2.ini"), "[lastDL]\nHeise= 46000.5034722222\n");
}

// For each step of the replacement in turn, FailNextReplacementAt makes that step fail once. The
// save must return false, p.ini must keep its old bytes including CRLF and the comment, and only
// p.ini may remain in the folder.
TEST_F(ProfileFileTest, EveryFailedStepLeavesTheOldFileAndNoTemporaryFile) {
    const std::string old = "; hand-made\r\n[A]\r\nk=1\r\n";
    for (ReplaceStep step :
         {ReplaceStep::CreateTemporary, ReplaceStep::Write, ReplaceStep::Sync, ReplaceStep::Close, ReplaceStep::Rename}) {
        folder.Write("p.ini", old);
        FailNextReplacementAt(step);
        EXPECT_FALSE(store.WriteString("A", "k", "2", folder.File("p.ini"))) << static_cast<int>(step);
        EXPECT_EQ(folder.Read("p.ini"), old) << static_cast<int>(step);
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"p.ini"}) << static_cast<int>(step);
    }
    // The same fault injection applies to WriteSection: a failed rename keeps the old text.
    FailNextReplacementAt(ReplaceStep::Rename);
    EXPECT_FALSE(store.WriteSection("A", {}, folder.File("p.ini")));
    EXPECT_EQ(folder.Read("p.ini"), old);
    // The fault is spent: the next save works.
    EXPECT_TRUE(store.WriteString("A", "k", "2", folder.File("p.ini")));
    EXPECT_EQ(folder.Read("p.ini"), "; hand-made\r\n[A]\r\nk=2\r\n");
}

// A first save that fails while writing creates neither the profile nor a temporary file.
TEST_F(ProfileFileTest, FailedCreationOfANewFileLeavesNothing) {
    FailNextReplacementAt(ReplaceStep::Write);
    EXPECT_FALSE(store.WriteString("S", "k", "v", folder.File("new.ini")));
    EXPECT_TRUE(FolderEntries().empty());
}

// The store does not create missing folders, so both calls fail and the temporary folder stays
// empty.
TEST_F(ProfileFileTest, MissingFolderFailsAndCreatesNothing) {
    EXPECT_FALSE(store.WriteString("S", "k", "v", folder.File("missing/new.ini")));
    EXPECT_FALSE(store.WriteSection("S", {"k=v"}, folder.File("missing/new.ini")));
    EXPECT_TRUE(FolderEntries().empty());
}

// With a directory at the profile's path, a read falls back to the default and a write fails
// without replacing the directory.
TEST_F(ProfileFileTest, UnreadableFileIsNeverOverwritten) {
    std::filesystem::create_directories(folder.File("dir.ini"));
    EXPECT_EQ(store.ReadString("S", "k", "def", 100, folder.File("dir.ini")), "def");
    EXPECT_FALSE(store.WriteString("S", "k", "v", folder.File("dir.ini")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("dir.ini")));
}

// Writing the value already there ("a"/"K" matches [A] k=1 regardless of case) and emptying a
// missing section both leave the text the same. The store reports success without replacing the
// file, and the unchanged inode shows that no new file was renamed over it.
TEST_F(ProfileFileTest, UnchangedTextIsNotRewritten) {
    folder.Write("p.ini", "[A]\nk=1\n");
    struct stat before {}, after {};
    ASSERT_EQ(stat(folder.File("p.ini").c_str(), &before), 0);
    EXPECT_TRUE(store.WriteString("a", "K", "1", folder.File("p.ini")));
    EXPECT_TRUE(store.WriteSection("missing", {}, folder.File("p.ini")));
    ASSERT_EQ(stat(folder.File("p.ini").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    // An empty list for a missing file creates nothing.
    EXPECT_TRUE(store.WriteSection("DLF", {}, folder.File("none.ini")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("none.ini")));
}

// Reads gather a file's keys once per version of the file; a file rewritten in
// place at once, with the same size and the same modification time, is read anew
// (on file systems with coarse change times only its content tells).
TEST_F(ProfileFileTest, ReadsSeeEveryChangeOfTheFile) {
    // On each pass the file gets a new value of the same length and the same fixed modification
    // time. Both ReadString and ReadSection must return the new value, so the store cannot rely on
    // size and time alone to know the file is unchanged.
    const std::string f = folder.File("p.ini");
    for (const char* value : {"1", "2", "3"}) {
        folder.Write("p.ini", std::string("[A]\nk=") + value + "\n");
        // Same size, same modification time: only the content tells.
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
        EXPECT_EQ(store.ReadString("A", "k", "", 100, f), value);
        EXPECT_EQ(store.ReadSection("A", f), std::vector<std::string>{std::string("k=") + value});
    }
    // A value written through the store is read back at once. After the file is removed, the
    // default is returned rather than a remembered value.
    EXPECT_TRUE(store.WriteString("A", "k", "4", f));
    EXPECT_EQ(store.ReadString("A", "k", "", 100, f), "4");
    std::filesystem::remove(f);
    EXPECT_EQ(store.ReadString("A", "k", "gone", 100, f), "gone");
}

}  // namespace
}  // namespace vardel::testing
