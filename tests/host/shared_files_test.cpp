// newsmeter's files layer: the site list and the host profile read as the
// plug-in reads them in every encoding and with every line end, written back in
// their own; names that would read back as something else; the stamps that go
// and move with their site; what is no file; the lock, which a writer never
// goes without and waits for a bounded time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/files/host_profile.h"
#include "host/files/profile_file.h"
#include "host/files/shared_file.h"
#include "host/files/site_list.h"
#include "host/files/site_list_file.h"
#include "platform/ini_file.h"
#include "support/fakes.h"
#include "text/code_page.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/linux/atomic_file.h"
#include "platform/linux/linux_layer.h"
#endif

namespace newsmeter {
namespace {

using vardel::testing::TempFolder;
namespace ini = vardel::platform::ini;

const vardel::text::CodePage kUtf8 = vardel::text::CodePage::Utf8();

// A site list's text in an encoding and with a line end, as other tools leave it.
struct Encoding {
    const char* name;
    ini::FileEncoding encoding;
    const char* lineEnd;
};

const Encoding kEncodings[] = {
    {"LF", ini::FileEncoding::Plain, "\n"},           {"CR LF", ini::FileEncoding::Plain, "\r\n"},
    {"CR", ini::FileEncoding::Plain, "\r"},           {"UTF-8 with BOM", ini::FileEncoding::Utf8, "\r\n"},
    {"UTF-16LE", ini::FileEncoding::Utf16LE, "\r\n"}, {"UTF-16BE", ini::FileEncoding::Utf16BE, "\n"},
    {"UTF-16LE, CR", ini::FileEncoding::Utf16LE, "\r"},
};

std::string Lines(const std::vector<std::string>& lines, const char* end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

std::string DecodedFile(const std::string& path, ini::FileEncoding& encoding) {
    std::string bytes, text;
    const SharedFileRead read = ReadSharedFile(path, "the file", kMaxProfileBytes);
    encoding = ini::DecodeFile(read.bytes, text);
    return text;
}

std::vector<std::string> Names(const SiteList& list) {
    std::vector<std::string> names;
    for (const Site& site : list.Sites()) names.push_back(site.name);
    return names;
}

// Every edit of the site list, in each encoding: what newsmeter lists is what
// the plug-in reads, and the file keeps its encoding, its line ends and every
// line the edits did not touch.
TEST(SiteListFileTest, ReadAndWrittenAsThePluginReadsItInEveryEncoding) {
    const vardel::text::ScopedAnsiCodePage plugin(kUtf8);
    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.name);
        TempFolder folder;
        const std::string original = Lines({"; meine Seiten", "[Sites]", "Stadt = https://stadt.example/rss",
                                            "S\xC3\xBC" "d=feeds/sued.xml", "Alt=https://alt.example/", "",
                                            "[lastDL]", "Stadt= 46000.5", "Alt= 45000", "[LastDLAddress]",
                                            "Alt=https://alt.example/"},
                                           e.lineEnd);
        folder.Write("plugins/Vardel/Vardel2.ini", "");
        const std::string path = folder.File("plugins/Vardel/Vardel2.ini");
        ASSERT_EQ(ReplaceSharedFile(path, ini::EncodeFile(original, e.encoding), "the site list"), "");

        SiteListFile file(folder.Path(), kUtf8);
        ASSERT_EQ(file.Read(), "");
        EXPECT_EQ(Names(file.List()), (std::vector<std::string>{"Stadt", "S\xC3\xBC" "d", "Alt"}));
        EXPECT_EQ(file.List().Sites()[0].address, "https://stadt.example/rss");

        const ChangeOutcome outcome = file.Change([](SiteList& list) {
            list.Add("Neu", "https://neu.example/");
            list.Remove(list.Find("ALT"));
            list.Rename(list.Find("stadt"), "Stadt Nord");
            return std::string();
        });
        ASSERT_EQ(outcome.result, ChangeResult::Done) << outcome.message;

        ini::FileEncoding written = ini::FileEncoding::Plain;
        const std::string text = DecodedFile(path, written);
        EXPECT_EQ(written, e.encoding);
        EXPECT_EQ(text, Lines({"; meine Seiten", "[Sites]", "Stadt Nord = https://stadt.example/rss",
                               "S\xC3\xBC" "d=feeds/sued.xml", "Neu=https://neu.example/", "", "[lastDL]",
                               "Stadt Nord= 46000.5", "[LastDLAddress]"},
                              e.lineEnd));
#if !defined(_WIN32)
        // The plug-in's own profile layer sees the same sites and stamps.
        auto& store = vardel::platform::linux_layer::IniProfileStore();
        EXPECT_EQ(store.ReadSection("Sites", path),
                  (std::vector<std::string>{"Stadt Nord=https://stadt.example/rss", "S\xC3\xBC" "d=feeds/sued.xml",
                                            "Neu=https://neu.example/"}));
        EXPECT_EQ(store.ReadString("LastDL", "Stadt Nord", "", 256, path), "46000.5");
        EXPECT_EQ(store.ReadString("LastDL", "Alt", "none", 256, path), "none");
#endif
    }
}

// A list without a section "Sites" gets one; a later section of the same name
// (which the plug-in ignores) gets nothing.
TEST(SiteListTest, NewSitesGoIntoTheFirstSitesSection) {
    EXPECT_EQ(SiteList("").Text(), "");
    SiteList empty("");
    empty.Add("A", "a.xml");
    EXPECT_EQ(empty.Text(), "[Sites]\r\nA=a.xml\r\n");

    SiteList other("[Other]\nkeep=me");
    other.Add("A", "a.xml");
    EXPECT_EQ(other.Text(), "[Other]\nkeep=me\n\n[Sites]\nA=a.xml\n");

    SiteList twice("[sites]\nA=a.xml\n[Other]\n[Sites]\nB=b.xml\n");
    EXPECT_EQ(Names(twice), (std::vector<std::string>{"A"}));
    twice.Add("C", "c.xml");
    EXPECT_EQ(twice.Text(), "[sites]\nA=a.xml\nC=c.xml\n[Other]\n[Sites]\nB=b.xml\n");

    SiteList lastLine("[Sites]\nA=a.xml");
    lastLine.Add("B", "b.xml");
    EXPECT_EQ(lastLine.Text(), "[Sites]\nA=a.xml\nB=b.xml\n");
}

// Names the plug-in would read as another name, another site or a section.
TEST(SiteListTest, NamesThatWouldReadBackAsSomethingElseAreRefused) {
    const SiteList list("[Sites]\nStadt=s.xml\n");
    const struct {
        std::string name;
        const char* said;
    } refused[] = {
        {"\v[x]", "control character"},       {"\f[lastDL]", "control character"},
        {"a\tb", "control character"},        {"a\rb", "control character"},
        {"a\nb", "control character"},        {std::string("a\0b", 3), "control character"},
        {"a\x7F", "control character"},       {"x=y", "\"=\""},
        {";Kommentar", "start"},              {"[Abschnitt]", "start"},
        {"  ", "needs a name"},               {std::string(101, 'x'), "at most 100"},
        {"STADT", "already"},                 {" stadt ", "already"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(list.WhyNotAName(c.name).find(c.said), std::string::npos) << list.WhyNotAName(c.name);
    }
    for (const std::string& fine : {std::string("Stadt S\xC3\xBC" "d"), std::string("a,b"), std::string("x]"),
                                    std::string("a;b"), std::string(100, 'x')})
        EXPECT_EQ(list.WhyNotAName(fine), "") << fine;
    EXPECT_EQ(list.WhyNotAName("stadt", 0), "");  // its own name, in other letters

    EXPECT_NE(SiteList::WhyNotAnAddress("https://x/" + std::string(246, 'a')).find("at most 255"), std::string::npos);
    EXPECT_EQ(SiteList::WhyNotAnAddress("https://x/" + std::string(245, 'a')), "");
    EXPECT_NE(SiteList::WhyNotAnAddress("https://x/\va"), "");
    EXPECT_NE(SiteList::WhyNotAnAddress(""), "");
}

TEST(HostProfileTest, MeterNamesThatBreakTheProfileAreRefused) {
    const struct {
        const char* name;
        const char* said;
    } refused[] = {
        {"a,b", "\",\""},          {"x\vy", "control character"}, {"x\ty", "control character"},
        {"[x", "\"[\""},            {"x]", "\"[\""},               {"a=b", "\"[\""},
        {";x", "\";\""},            {"DLF", "sections of their own"}, {"NewsMeter", "sections of their own"},
        {" x", "blanks"},          {"", "needs a name"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(WhyNotAMeterName(c.name).find(c.said), std::string::npos) << WhyNotAMeterName(c.name);
    }
    for (const char* fine : {"Schlagzeile", "S\xC3\xBC" "d", "a;b", "x y"}) EXPECT_EQ(WhyNotAMeterName(fine), "") << fine;
}

// A site's stamps (its download stamp and the address it was made for) go
// with it and move with it; a new site never takes an earlier site's stamps.
TEST(SiteListTest, StampsGoAndMoveWithTheirSite) {
    const std::string text =
        "[Sites]\nA=a.xml\nB=b.xml\n[lastDL]\nA= 1\nB= 2\nC= 3\nc= 4\n[LastDLAddress]\nA=a.xml\nC=old.xml\n";
    SiteList list(text);
    list.Remove(list.Find("a"));
    EXPECT_EQ(list.Text(), "[Sites]\nB=b.xml\n[lastDL]\nB= 2\nC= 3\nc= 4\n[LastDLAddress]\nC=old.xml\n");
    list.Add("C", "new.xml");  // every stamp under C, in any letter case, was an earlier site's
    EXPECT_EQ(list.Text(), "[Sites]\nB=b.xml\nC=new.xml\n[lastDL]\nB= 2\n[LastDLAddress]\n");

    SiteList renamed(text);
    renamed.Rename(renamed.Find("A"), "C");  // C's old stamps go, A's move
    EXPECT_EQ(renamed.Text(), "[Sites]\nC=a.xml\nB=b.xml\n[lastDL]\nC= 1\nB= 2\n[LastDLAddress]\nC=a.xml\n");
    renamed.Rename(renamed.Find("c"), "c");  // the same name in other letters keeps them
    EXPECT_EQ(renamed.Text(), "[Sites]\nc=a.xml\nB=b.xml\n[lastDL]\nc= 1\nB= 2\n[LastDLAddress]\nc=a.xml\n");
    EXPECT_EQ(renamed.Find("C"), 0);
    EXPECT_TRUE(renamed.HasAddress("a.xml"));
    EXPECT_FALSE(renamed.HasAddress("old.xml"));
}

// A new address goes into the site's own line, whatever shape the line has,
// and takes the stamps of the old address with it.
TEST(SiteListTest, ANewAddressKeepsTheLineAndTakesTheOldStamps) {
    const struct {
        const char* text;
        const char* site;
        const char* expected;
    } cases[] = {
        {"[Sites]\r\nA = a.xml \r\nB=b.xml\r\n", "a", "[Sites]\r\nA = new.xml\r\nB=b.xml\r\n"},
        {"[Sites]\nA\nB=b.xml\n", "A", "[Sites]\nA=new.xml\nB=b.xml\n"},  // a site without address
        {"[Sites]\rA=a.xml\rB=b.xml", "B", "[Sites]\rA=a.xml\rB=new.xml"},  // CR alone, no last line end
        {"[Sites]\nA==x\n", "A", "[Sites]\nA=new.xml\n"},                      // "=" in the old address
        {"[Sites]\nA=a.xml\nB=b.xml\n[lastDL]\nA= 1\nB= 2\n[LastDLAddress]\nA=a.xml\nB=b.xml\n", "A",
         "[Sites]\nA=new.xml\nB=b.xml\n[lastDL]\nB= 2\n[LastDLAddress]\nB=b.xml\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SiteList list(c.text);
        list.SetAddress(list.Find(c.site), "new.xml");
        EXPECT_EQ(list.Text(), c.expected);
        EXPECT_TRUE(list.HasAddress("new.xml"));
        EXPECT_EQ(list.Sites()[static_cast<std::size_t>(list.Find(c.site))].address, "new.xml");
    }

    // With the other edits of one change: a site added, then set; set, then renamed.
    SiteList list("[Sites]\nA=a.xml\n");
    list.Add("C", "c.xml");
    list.SetAddress(list.Find("C"), "d.xml");
    list.SetAddress(list.Find("A"), "b.xml");
    list.Rename(list.Find("A"), "B");
    EXPECT_EQ(list.Text(), "[Sites]\nB=b.xml\nC=d.xml\n");
    EXPECT_FALSE(list.HasAddress("a.xml"));
}

// A meter renamed or removed: every section line of its name, in any letter
// case; comments, blank lines and the other sections stay as they are.
TEST(HostProfileTest, SectionsRenamedAndRemovedKeepEveryOtherLine) {
    TempFolder folder;
    const std::string path = folder.File("newsmeter.ini");
    const std::string text =
        "; Meter\r\n[A]\r\nSiteName=x\r\n; about B\r\n  [b]  \r\nk=v\r\nbare\r\n\r\n[C]\r\nk=1\r\n[B]\r\nk=2\r\n";
    const vardel::text::CodePage cp1252 = vardel::text::CodePage::Windows1252();
    const auto changed = [&](const std::function<std::string(HostProfile&)>& edit) {
        EXPECT_EQ(ReplaceSharedFile(path, text, "the host profile"), "");
        HostProfile profile(path, cp1252);
        EXPECT_EQ(profile.Read(), "");
        const ChangeOutcome outcome = profile.Change(edit);
        EXPECT_NE(outcome.result, ChangeResult::Failed) << outcome.message;
        ini::FileEncoding encoding = ini::FileEncoding::Plain;
        return DecodedFile(path, encoding);
    };
    EXPECT_EQ(changed([](HostProfile& p) { return p.RenameSection("B", "Gr\xFCn") ? "" : "no"; }),
              "; Meter\r\n[A]\r\nSiteName=x\r\n; about B\r\n  [Gr\xFCn]\r\nk=v\r\nbare\r\n\r\n[C]\r\nk=1\r\n"
              "[Gr\xFCn]\r\nk=2\r\n");
    EXPECT_EQ(changed([](HostProfile& p) {
                  p.RemoveSection("b");
                  return "";
              }),
              "; Meter\r\n[A]\r\nSiteName=x\r\n; about B\r\n\r\n[C]\r\nk=1\r\n");
    for (const char* unfit : {"x]y", "x[", "a\nb"})
        EXPECT_EQ(changed([&](HostProfile& p) { return p.RenameSection("A", unfit) ? "" : "refused"; }), text)
            << unfit;
}

// A Unicode profile takes the plug-in's texts converted, and keeps its mark.
TEST(HostProfileTest, AUnicodeProfileTakesTheNewMeterInItsEncoding) {
    TempFolder folder;
    const std::string path = folder.File("newsmeter.ini");
    ASSERT_EQ(ReplaceSharedFile(path, ini::EncodeFile("[Alt]\r\nSiteName=S\xC3\xBC" "d\r\n", ini::FileEncoding::Utf16LE),
                                "the host profile"),
              "");
    const vardel::text::CodePage cp1252 = vardel::text::CodePage::Windows1252();
    HostProfile profile(path, cp1252);
    ASSERT_EQ(profile.Read(), "");
    EXPECT_EQ(profile.Value("Alt", "SiteName"), "S\xFC" "d");  // in the plug-in's code page
    const ChangeOutcome outcome = profile.Change([](HostProfile& p) {
        return p.Set("Neu", "SiteName", "Gr\xFCn") ? std::string() : std::string("no");
    });
    ASSERT_EQ(outcome.result, ChangeResult::Done) << outcome.message;
    ini::FileEncoding written = ini::FileEncoding::Plain;
    EXPECT_EQ(DecodedFile(path, written), "[Alt]\r\nSiteName=S\xC3\xBC" "d\r\n\r\n[Neu]\r\nSiteName=Gr\xC3\xBCn\r\n");
    EXPECT_EQ(written, ini::FileEncoding::Utf16LE);
    EXPECT_EQ(profile.Meters(), (std::vector<std::string>{"Alt", "Neu"}));
}

#if !defined(_WIN32)
// What is no regular file, or larger than any such file, is refused at once
// with a message that names it; nothing waits on a FIFO.
TEST(SharedFileTest, WhatIsNoFileIsRefusedAtOnceAndSaid) {
    TempFolder folder;
    const std::string fifo = folder.File("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    folder.Write("large.ini", std::string(2000, 'x'));
    const struct {
        std::string path;
        std::uint64_t maxBytes;
        FileState state;
        const char* said;
    } cases[] = {
        {fifo, kMaxProfileBytes, FileState::Refused, "is a FIFO, not a file"},
        {"/dev/zero", kMaxProfileBytes, FileState::Refused, "is a character device, not a file"},
        {folder.Path(), kMaxProfileBytes, FileState::Refused, "is a folder, not a file"},
        {folder.File("large.ini"), 1999, FileState::Refused, "is larger than 1999 bytes"},
        {folder.File("missing.ini"), kMaxProfileBytes, FileState::Missing, "there is no site list"},
        {folder.File("large.ini/x"), kMaxProfileBytes, FileState::Missing, "there is no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const SharedFileRead read = ReadSharedFile(c.path, "the site list", c.maxBytes);
        EXPECT_EQ(read.state, c.state);
        EXPECT_NE(read.problem.find(c.said), std::string::npos) << read.problem;
        EXPECT_NE(read.problem.find(c.path), std::string::npos) << read.problem;
        EXPECT_TRUE(read.bytes.empty());
    }
    // A profile-format file in place of a FIFO is never written either.
    ProfileFile file(fifo, "the host profile", kUtf8);
    const ChangeOutcome outcome = ChangeProfileFile(file, [](ProfileFile& f) {
        f.Text() = "[x]\n";
        return std::string();
    });
    EXPECT_EQ(outcome.result, ChangeResult::Failed);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A run reads the host profile and the site list at several steps and keeps
// the texts it read by file version: every change between two reads is seen,
// also one that keeps the size, one that puts the old times back and one made
// at once after the first read, within the resolution of the file times.
TEST(ProfileTextTest, EveryChangeBetweenTwoReadsIsSeen) {
    const std::string before = "[Sites]\nA=one\n";
    const std::string after = "[Sites]\nA=two\n";
    const auto rewriteInPlace = [&](const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, after.data(), after.size()), static_cast<ssize_t>(after.size()));
        close(fd);
    };
    const struct {
        const char* change;
        bool settled;  // the first read comes when the file's times are old enough to tell versions apart
        std::function<void(const std::string&)> make;
        FileState state;
    } cases[] = {
        {"replaced through a new file of the same size", true,
         [&](const std::string& path) {
             ASSERT_TRUE(vardel::platform::linux_layer::ReplaceFileContent(path, after));
         },
         FileState::Read},
        {"rewritten in place, same size", true, rewriteInPlace, FileState::Read},
        {"rewritten in place, same size, old times put back", true,
         [&](const std::string& path) {
             struct stat st {};
             ASSERT_EQ(stat(path.c_str(), &st), 0);
             rewriteInPlace(path);
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         FileState::Read},
        {"rewritten in place at once after the read", false, rewriteInPlace, FileState::Read},
        {"removed", true, [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }, FileState::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        TempFolder folder;
        folder.Write("Vardel2.ini", before);
        const std::string path = folder.File("Vardel2.ini");
        if (c.settled) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_EQ(ReadProfileText(path, "the site list", kUtf8).text, before);
        ASSERT_EQ(ReadProfileText(path, "the site list", kUtf8).text, before);
        c.make(path);
        const ProfileText read = ReadProfileText(path, "the site list", kUtf8);
        EXPECT_EQ(read.state, c.state);
        EXPECT_EQ(read.text, c.state == FileState::Read ? after : std::string());
    }
}

TEST(SharedFileTest, AWriteThatFailsSaysWhy) {
    TempFolder folder;
    folder.Write("list.ini", "[Sites]\n");
    const std::string path = folder.File("list.ini");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(ReplaceSharedFile(path, "x", "the site list"),
              "cannot write the site list " + path + " (Permission denied)");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    vardel::platform::linux_layer::FailNextReplacementAt(vardel::platform::linux_layer::ReplaceStep::Write);
    EXPECT_EQ(ReplaceSharedFile(path, "x", "the site list"),
              "cannot write the site list " + path + " (Input/output error)");
    EXPECT_EQ(folder.Read("list.ini"), "[Sites]\n");
}

// Another process holds the folder's lock: a change waits as long as it says,
// then fails with a message and writes nothing; once the lock is free, a
// change made after a read of its own keeps what the other process wrote.
TEST(SharedFileTest, AChangeNeverGoesAheadWithoutTheLockAndKeepsWhatOthersWrote) {
    TempFolder folder;
    SiteListFile file(folder.Path(), kUtf8);
    folder.Write("plugins/Vardel/Vardel2.ini", "[Sites]\nA=a.xml\n");
    ASSERT_EQ(file.Read(), "");  // read before the other process's change

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const vardel::platform::linux_layer::FolderLock lock(file.Path());
        std::string text = "[Sites]\nA=a.xml\nExtra=e.xml\n";
        (void)!vardel::platform::linux_layer::ReplaceFileContent(file.Path(), text);
        (void)!write(ready[1], "x", 1);
        usleep(1500 * 1000);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const auto add = [](SiteList& list) {
        list.Add("B", "b.xml");
        return std::string();
    };
    const auto started = std::chrono::steady_clock::now();
    const ChangeOutcome locked = file.Change(add, std::chrono::milliseconds(200));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(locked.result, ChangeResult::Failed);
    EXPECT_NE(locked.message.find("another program holds the lock"), std::string::npos) << locked.message;
    EXPECT_NE(locked.message.find("(waited 0.2 s)"), std::string::npos) << locked.message;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_EQ(folder.Read("plugins/Vardel/Vardel2.ini"), "[Sites]\nA=a.xml\nExtra=e.xml\n");

    const ChangeOutcome done = file.Change(add, std::chrono::seconds(30));
    EXPECT_EQ(done.result, ChangeResult::Done) << done.message;
    EXPECT_EQ(folder.Read("plugins/Vardel/Vardel2.ini"), "[Sites]\nA=a.xml\nExtra=e.xml\nB=b.xml\n");
    int status = 0;
    waitpid(holder, &status, 0);
    close(ready[0]);
    close(ready[1]);
}
#endif

}  // namespace
}  // namespace newsmeter
