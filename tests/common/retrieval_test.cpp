// Feed retrieval and feed copies against scripted components: the exact calls,
// their arguments and order, the outcomes, stamps, copies and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/instance_settings.h"
#include "config/site_table.h"
#include "feed/retrieval.h"
#include "files/plugin_files.h"
#include "plugin/instances.h"
#include "support/fake_components.h"
#include "support/fakes.h"
#include "timeutil/timestamp.h"

namespace vardel::testing {
namespace {

using Calls = CallList;
using platform::MessageIcon;

constexpr char kAddress[] = "http://news.example/feed.xml";

// Each test starts with a three-element site table whose element 0 stays unused, so sites 1 and 2
// are the only valid numbers. Site 1 has a blank-padded name, the feed address, a 5-minute refresh
// and an installed `previous` document. Site 2 has a name but no address.
class RetrievalTest : public PluginTest {
protected:
    // `scope_` is declared after `components`, so `components` is already constructed when its
    // address is handed over here; reordering the members would pass an unconstructed factory.
    RetrievalTest() : scope_(WithComponents(&components)) {
        // `IsDLF` is global and selects the mode: 0 is the download-only mode and 1 is the
        // disk-copy mode in the test names below. The destructor resets it so one test's mode
        // never leaks into the next.
        config::IsDLF = 0;
        host.folder = folder.Path();
        // `StartInstance` runs after `host.folder` is set, so the instance forms its site list and
        // copy paths below the temporary folder.
        StartInstance();
        folder.Write("plugins/Vardel/Vardel2.ini", std::string("[Sites]\nHeise=") + kAddress + "\n");
        auto& sites = config::SiteTable();
        // Site numbers start at 1. With three elements, 0 and 3 fall outside the table, as the
        // last test checks.
        sites.resize(3);
        // The blanks are trimmed when the copy path is formed, giving `Heise.xml`.
        sites[1].Name.Assign("  Heise  ");
        sites[1].Address.Assign(kAddress);
        sites[1].RefreshMinutes = 5;
        sites[2].Name.Assign("Other");
        // A document installed earlier, to tell "kept" from "replaced".
        previous = components.CreateXmlDocument();
        sites[1].FeedDocument = previous;
        // Creating `previous` was itself recorded as a call. Clearing the log lets every test
        // compare the exact call list from its own first step.
        components.ClearCalls();
    }
    ~RetrievalTest() override { config::IsDLF = 0; }

    static platform::ServiceSet WithComponents(platform::ComponentFactory* factory) {
        platform::ServiceSet s;
        s.components = factory;
        return s;
    }

    // There is no bounds check here; `n` must lie within the table the fixture sized.
    config::SiteEntry& Site(int n) { return config::SiteTable()[static_cast<std::size_t>(n)]; }
    // This is the path as the retrieval code forms it, with backslashes, whatever the platform.
    std::string CopyPath() const { return folder.Path() + "plugins\\Vardel\\Heise.xml"; }
    // The copy's path as a message shows it: the file as the system names it.
    std::string ShownCopyPath() const {
#ifdef _WIN32
        return CopyPath();
#else
        return folder.Path() + "plugins/Vardel/Heise.xml";
#endif
    }
    // This is the value a stamping download must leave in `LastDownload`: today's day serial plus
    // the hold-off.
    double ExpectedStamp() const { return timeutil::DaySerialNow() + timeutil::kDownloadHoldOff; }
    // This compares references, not content, so a reload of equal XML still counts as replaced.
    bool KeptPrevious() { return Site(1).FeedDocument == previous; }

    FakeComponents components;
    TempFolder folder;
    platform::DocumentRef previous;

private:
    platform::ScopedServices scope_;
};

// Every successful load is checked against this text through `XmlOf`.
const std::string kFeed = OneItemFeed("Eins", "http://news.example/1");

TEST_F(RetrievalTest, FeedCopyPathJoinsFolderAndBlankTrimmedName) {
    EXPECT_EQ(feed::FeedCopyPath(1), folder.Path() + "plugins\\Vardel\\Heise.xml");
    EXPECT_EQ(feed::FeedCopyPath(2), folder.Path() + "plugins\\Vardel\\Other.xml");
    // With no trailing backslash on the host folder, the result runs straight into `plugins`;
    // nothing inserts a separator.
    files::SetHostFolder("C:\\Host");  // joined without a separator
    EXPECT_EQ(feed::FeedCopyPath(1), "C:\\Hostplugins\\Vardel\\Heise.xml");
    files::SetHostFolder("");
    // An empty host folder yields a relative path.
    EXPECT_EQ(feed::FeedCopyPath(1), "plugins\\Vardel\\Heise.xml");
}

// A name that could reach outside the plug-in's folder names no copy: nothing is
// read or written for it, and the user is told once, whichever operation comes
// first; the download itself still counts.
TEST_F(RetrievalTest, SiteNameWithAPathKeepsNoCopy) {
    config::IsDLF = 1;
    // The refused names are parent references, either slash, drive colons and device names in any
    // case. Device names stay refused with an extension or with a blank before the dot, and blanks
    // around a name do not help.
    for (const char* name : {"..", "a/b", "a\\b", "..\\..\\x", " ../x ", "C:x", "a:b", "CON", "nul", "Com1.alt",
                             "LPT9", "aux .x", "prn"}) {
        SCOPED_TRACE(name);
        Site(2).Name.Assign(name);
        Site(2).Address.Assign(kAddress);
        // `CopyRefusalShown` limits the message to once per site. Resetting it per name gives each
        // name its own single message.
        Site(2).CopyRefusalShown = false;
        messageBox.shown.clear();
        EXPECT_EQ(feed::FeedCopyPath(2), "");
        components.ClearCalls();
        feed::LoadFeedCopy(2);
        // A refused copy load makes no component call at all, not even creating a document.
        EXPECT_TRUE(components.calls().empty());
        components.world().resources[kAddress] = FakeResource::Feed(kFeed);
        EXPECT_TRUE(feed::DownloadFeed(2));
        EXPECT_EQ(components.calls(), DirectLoadCalls(1, kAddress)) << "no SAVE";
        // The download still stamps the site even though no copy was written.
        EXPECT_DOUBLE_EQ(Site(2).LastDownload, ExpectedStamp());
        // There is one message across both the copy load and the download: the second operation
        // finds the flag already set.
        ASSERT_EQ(messageBox.shown.size(), 1u);
        EXPECT_EQ(messageBox.shown[0].caption, "Vardel2");
    }
    EXPECT_TRUE(components.world().saved.empty());
    // These names only resemble refused ones: dots at either end, COM0, COM10, LPT with no digit,
    // and device words with extra letters.
    for (const std::string fine : {"a.b", ".hidden", "x.", "COM0", "COM10", "CONSOLE", "NULL", "Xcon", "LPT"}) {
        Site(2).Name.Assign(fine);
        EXPECT_EQ(feed::FeedCopyPath(2), folder.Path() + "plugins\\Vardel\\" + fine + ".xml");
    }
}

TEST_F(RetrievalTest, DirectLoadInDownloadOnlyModeInstallsWithoutCopyOrStamp) {
    components.world().resources[kAddress] = FakeResource::Feed(kFeed);
    EXPECT_TRUE(feed::DownloadFeed(1));
    EXPECT_EQ(components.calls(), DirectLoadCalls(1, kAddress));
    EXPECT_EQ(FakeComponents::XmlOf(Site(1).FeedDocument), kFeed);
    // The site table must hold the only reference. A count above 1 means retrieval kept its own
    // copy of the document.
    EXPECT_EQ(Site(1).FeedDocument.use_count(), 1) << "the local reference must be released";
    EXPECT_TRUE(components.world().saved.empty());
    // Download-only mode never stamps, so the next due check sees no download.
    EXPECT_EQ(Site(1).LastDownload, 0.0);
    EXPECT_TRUE(messageBox.shown.empty());
}

TEST_F(RetrievalTest, DirectLoadInDiskCopyModeSavesTheCopyThenStamps) {
    config::IsDLF = 1;
    components.world().resources[kAddress] = FakeResource::Feed(kFeed);
    EXPECT_TRUE(feed::DownloadFeed(1));
    // The SAVE goes to document #1, the one the direct load filled, and comes after all load
    // calls.
    EXPECT_EQ(components.calls(), DirectLoadCalls(1, kAddress) + Calls{"#1 SAVE " + CopyPath()});
    EXPECT_EQ(components.world().saved[CopyPath()], kFeed);
    EXPECT_EQ(FakeComponents::XmlOf(Site(1).FeedDocument), kFeed);
    EXPECT_DOUBLE_EQ(Site(1).LastDownload, ExpectedStamp());
    // The stamp is persisted under the trimmed name in the site list file, not only in memory.
    EXPECT_NE(platform::Services().profiles->ReadString("LastDL", "Heise", "", 256, files::SiteListPath()), "");
}

TEST_F(RetrievalTest, FailedSaveStillInstallsAndStamps) {
    config::IsDLF = 1;
    components.world().resources[kAddress] = FakeResource::Feed(kFeed);
    // A failed save is silent: the document is still installed, the result is still true and the
    // stamp is still written.
    components.world().saveFails = true;
    EXPECT_TRUE(feed::DownloadFeed(1));
    EXPECT_EQ(FakeComponents::XmlOf(Site(1).FeedDocument), kFeed);
    EXPECT_DOUBLE_EQ(Site(1).LastDownload, ExpectedStamp());
    EXPECT_TRUE(messageBox.shown.empty());
}

// Resource-not-found: no HTTP request; disk-copy mode stamps the site.
TEST_F(RetrievalTest, UnreachableAddressSkipsTheHttpRequest) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        config::IsDLF = mode;
        Site(1).LastDownload = 0;
        components.ClearCalls();
        // Not-found takes the path with no HTTP fallback, and the result is false. In disk-copy
        // mode the site is stamped anyway, so it waits out the hold-off before the next try.
        components.world().resources[kAddress] =
            FakeResource::Error(platform::kResourceNotFound, "The system cannot locate the resource specified.\r\n");
        EXPECT_FALSE(feed::DownloadFeed(1));
        EXPECT_EQ(components.calls(), DirectLoadCalls(1, kAddress));
        EXPECT_TRUE(KeptPrevious());
        if (mode == 1)
            EXPECT_DOUBLE_EQ(Site(1).LastDownload, ExpectedStamp());
        else
            EXPECT_EQ(Site(1).LastDownload, 0.0);
    }
}

TEST_F(RetrievalTest, OtherLoadErrorFallsBackToOneHttpRequest) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        config::IsDLF = mode;
        Site(1).FeedDocument = previous;
        Site(1).LastDownload = 0;
        components.ClearCalls();
        components.world().saved.clear();
        // Any other load error gets one HTTP request (#2) whose answer is parsed into a new
        // document (#3). In disk-copy mode, #3 is the one saved.
        components.world().resources[kAddress] = FakeResource::Error(-1072896682, "Invalid at the top level.");
        components.world().responses[kAddress] = kFeed;

        EXPECT_TRUE(feed::DownloadFeed(1));
        Calls expected = DirectLoadCalls(1, kAddress) + HttpRequestCalls(2, kAddress) + ParseResponseCalls(3, kFeed);
        if (mode == 1) expected.push_back("#3 SAVE " + CopyPath());
        EXPECT_EQ(components.calls(), expected);
        EXPECT_EQ(FakeComponents::XmlOf(Site(1).FeedDocument), kFeed);
        EXPECT_EQ(Site(1).FeedDocument.use_count(), 1);
        EXPECT_EQ(components.world().saved.size(), mode == 1 ? 1u : 0u);
        if (mode == 1)
            EXPECT_DOUBLE_EQ(Site(1).LastDownload, ExpectedStamp());
        else
            EXPECT_EQ(Site(1).LastDownload, 0.0);
    }
}

// One limit covers the direct load and the fallback together, its request and its
// parse, and no more than the download; the copy load has a limit of its own.
TEST_F(RetrievalTest, DirectLoadAndFallbackShareOneTimeLimit) {
    // `timeLimitsSet` records each limit set: 30 000 before loading and 0 afterwards.
    // `timeLimitAtLoad` shows that the direct load, the request and the parse all ran under that
    // one limit.
    components.world().resources[kAddress] = FakeResource::Error(-1072896682, "Invalid at the top level.");
    components.world().responses[kAddress] = kFeed;
    EXPECT_TRUE(feed::DownloadFeed(1));
    EXPECT_EQ(components.world().timeLimitsSet, (std::vector<std::uint32_t>{30'000, 0}));
    EXPECT_EQ(components.world().timeLimitAtLoad, (std::vector<std::uint32_t>{30'000, 30'000, 30'000}));

    // The copy load is checked separately; it sets and clears its own limit around its single
    // load.
    config::IsDLF = 1;
    components.world().timeLimitsSet.clear();
    components.world().timeLimitAtLoad.clear();
    feed::LoadFeedCopy(1);
    EXPECT_EQ(components.world().timeLimitsSet, (std::vector<std::uint32_t>{30'000, 0}));
    EXPECT_EQ(components.world().timeLimitAtLoad, (std::vector<std::uint32_t>{30'000}));
}

// The answer is not XML either: nothing is installed, saved or stamped.
TEST_F(RetrievalTest, FallbackWithAnAnswerThatIsNotXmlFails) {
    config::IsDLF = 1;
    components.world().resources[kAddress] = FakeResource::Error(-1072896682, "Invalid at the top level.");
    // This answer cannot be parsed. Unlike not-found, a failed fallback stamps nothing even in
    // disk-copy mode, and it shows no message.
    components.world().responses[kAddress] = "Service unavailable";
    EXPECT_FALSE(feed::DownloadFeed(1));
    EXPECT_EQ(components.calls(),
              DirectLoadCalls(1, kAddress) + HttpRequestCalls(2, kAddress) + ParseResponseCalls(3, "Service unavailable"));
    EXPECT_TRUE(KeptPrevious());
    EXPECT_TRUE(components.world().saved.empty());
    EXPECT_EQ(Site(1).LastDownload, 0.0);
    EXPECT_TRUE(messageBox.shown.empty());
}

TEST_F(RetrievalTest, MissingXmlComponentFailsSilently) {
    components.world().xmlAvailable = false;
    EXPECT_FALSE(feed::DownloadFeed(1));
    // Document creation fails before any load is tried, and the download reports nothing to the
    // user.
    EXPECT_EQ(components.calls(), Calls{"new xmldom failed"});

    components.ClearCalls();
    EXPECT_FALSE(feed::HttpFetch(kAddress, 1));
    // `HttpFetch` sends its request first and only then tries to create the document to parse
    // into.
    EXPECT_EQ(components.calls(), HttpRequestCalls(1, kAddress) + Calls{"new xmldom failed"});
    EXPECT_TRUE(KeptPrevious());
    EXPECT_TRUE(messageBox.shown.empty());
}

TEST_F(RetrievalTest, MissingHttpComponentIsReportedAndNothingElseHappens) {
    components.world().httpAvailable = false;
    EXPECT_FALSE(feed::HttpFetch(kAddress, 1));
    // A missing HTTP component is the one failure here the user is told about, with a Stop icon;
    // no XML work follows.
    EXPECT_EQ(components.calls(), Calls{"new xmlhttp failed"});
    ASSERT_EQ(messageBox.shown.size(), 1u);
    EXPECT_EQ(messageBox.shown[0].text, "Komponente ist nicht installiert oder registriert.");
    EXPECT_EQ(messageBox.shown[0].caption, "Abbruch ...");
    EXPECT_EQ(messageBox.shown[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(KeptPrevious());
}

// HttpFetch fetches whatever address it is given, for the site it is given.
TEST_F(RetrievalTest, HttpFetchUsesTheGivenAddress) {
    components.world().responses["http://elsewhere/x"] = kFeed;
    EXPECT_TRUE(feed::HttpFetch("http://elsewhere/x", 2));
    EXPECT_EQ(components.calls(), HttpRequestCalls(1, "http://elsewhere/x") + ParseResponseCalls(2, kFeed));
    // The result lands on the site number given, and site 1 keeps `previous`.
    EXPECT_EQ(FakeComponents::XmlOf(Site(2).FeedDocument), kFeed);
    EXPECT_TRUE(KeptPrevious());
}

// `NextRefreshTick` is tick + minutes·60000 − 10, kept to the low 32 bits. For example, 0xFFFFFFF0
// + 60000 − 10 wraps to 59974, and 5 − 10 becomes 0xFFFFFFFB. With 32767 minutes the product,
// 1966020000, still fits a signed 32-bit int.
TEST_F(RetrievalTest, CopyLoadInstallsAndMovesTheTickStamp) {
    const struct {
        std::uint32_t tick;
        std::int16_t minutes;
        std::uint32_t expected;
    } cases[] = {
        {1000, 5, 1000u + 300000u - 10u},
        {1000, 0, 990},                              // 10 ms in the past
        {0xFFFFFFF0u, 1, 60000u - 16u - 10u},        // past the wrap: low 32 bits
        {5, 0, 0xFFFFFFFBu},                         // below 0: low 32 bits
        {100000, -1, 100000u - 60000u - 10u},        // negative interval
        {0, 32767, 1966020000u - 10u},               // the longest interval
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        components.ClearCalls();
        // The copy is scripted as a resource at its path, so the load reads it without any save
        // first.
        components.world().resources[CopyPath()] = FakeResource::Feed(kFeed);
        Site(1).FeedDocument = previous;
        Site(1).RefreshMinutes = c.minutes;
        clock.tick = c.tick;
        feed::LoadFeedCopy(1);
        EXPECT_EQ(components.calls(), CopyLoadCalls(1, CopyPath()));
        EXPECT_EQ(FakeComponents::XmlOf(Site(1).FeedDocument), kFeed);
        EXPECT_EQ(Site(1).FeedDocument.use_count(), 1);
        EXPECT_EQ(Site(1).NextRefreshTick, c.expected);
    }
    EXPECT_TRUE(messageBox.shown.empty());
    // Only downloads stamp; moving the tick is the copy load's sole scheduling effect.
    EXPECT_EQ(Site(1).LastDownload, 0.0) << "a copy load is no download";
}

TEST_F(RetrievalTest, MissingCopyShowsCodeReasonAndPath) {
    Site(1).NextRefreshTick = 777;
    feed::LoadFeedCopy(1);
    EXPECT_EQ(components.calls(), CopyLoadCalls(1, CopyPath()));
    ASSERT_EQ(messageBox.shown.size(), 1u);
    // The message is `f2--> Nr: `, the code, `\r`, the reason text as given (here with its own
    // `\r\n`), then `\r|` and the path.
    EXPECT_EQ(messageBox.shown[0].text, "f2--> Nr: -2146697210\rThe system cannot locate the object specified.\r\n\r|" +
                                            ShownCopyPath());
    EXPECT_EQ(messageBox.shown[0].caption, "Vardel2");
    EXPECT_EQ(messageBox.shown[0].icon, MessageIcon::None);
    EXPECT_TRUE(KeptPrevious());
    // A failed copy load leaves the schedule untouched.
    EXPECT_EQ(Site(1).NextRefreshTick, 777u);
}

TEST_F(RetrievalTest, BrokenCopyShowsTheParserCode) {
    components.world().resources[CopyPath()] = FakeResource::Error(-1072896659, "End tag 'titel' does not match.");
    feed::LoadFeedCopy(1);
    ASSERT_EQ(messageBox.shown.size(), 1u);
    // A parser error uses the same layout; this reason has no line break of its own, so `\r|`
    // follows it directly.
    EXPECT_EQ(messageBox.shown[0].text, "f2--> Nr: -1072896659\rEnd tag 'titel' does not match.\r|" + ShownCopyPath());
    EXPECT_TRUE(KeptPrevious());
}

TEST_F(RetrievalTest, CopyLoadWithoutXmlComponentShowsF1) {
    components.world().xmlAvailable = false;
    feed::LoadFeedCopy(1);
    EXPECT_EQ(components.calls(), Calls{"new xmldom failed"});
    ASSERT_EQ(messageBox.shown.size(), 1u);
    // Unlike the download, a copy load without the XML component tells the user, with the bare
    // text `f1`.
    EXPECT_EQ(messageBox.shown[0].text, "f1");
    EXPECT_EQ(messageBox.shown[0].caption, "Vardel2");
    EXPECT_EQ(messageBox.shown[0].icon, MessageIcon::None);
    EXPECT_TRUE(KeptPrevious());
}

// A copy saved by a download is what the next copy load reads.
TEST_F(RetrievalTest, SavedCopyIsReadBack) {
    config::IsDLF = 1;
    components.world().resources[kAddress] = FakeResource::Feed(kFeed);
    // No resource is scripted for the copy path, so the copy load can only succeed from what this
    // download saved.
    ASSERT_TRUE(feed::DownloadFeed(1));
    Site(1).FeedDocument = previous;
    feed::LoadFeedCopy(1);
    EXPECT_EQ(FakeComponents::XmlOf(Site(1).FeedDocument), kFeed);
    EXPECT_TRUE(messageBox.shown.empty());
}

// Numbers that name no site touch nothing and call nothing.
TEST_F(RetrievalTest, NumbersOutsideTheSiteTableAreIgnored) {
    // An empty address is scripted to succeed, so a lookup of a blank entry would show up as
    // calls.
    components.world().resources[""] = FakeResource::Feed(kFeed);
    for (int site : {0, -1, 3, 32767, -32768}) {
        SCOPED_TRACE(site);
        // 32767 and −32768 are the `std::int16_t` extremes; 0 and 3 lie just outside the table.
        EXPECT_FALSE(feed::DownloadFeed(static_cast<std::int16_t>(site)));
        EXPECT_FALSE(feed::HttpFetch(kAddress, static_cast<std::int16_t>(site)));
        feed::LoadFeedCopy(site);
    }
    // `LoadFeedCopy` takes a wider number, so a value beyond any 16-bit site is tried as well.
    feed::LoadFeedCopy(1 << 20);
    EXPECT_TRUE(components.calls().empty());
    EXPECT_TRUE(messageBox.shown.empty());
    EXPECT_TRUE(KeptPrevious());
}

}  // namespace
}  // namespace vardel::testing
