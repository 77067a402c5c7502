// The Linux layer's HTTP cache on its own: entries that read back exactly or not
// at all, the size bound, the hold-off of Retry-After and the HTTP dates it names,
// and where the cache lives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/linux/http_cache.h"
#include "platform/linux/http_freshness.h"
#include "support/cache_folder.h"

namespace vardel::testing {
namespace {

using platform::linux_layer::CachedResponse;
using platform::linux_layer::HttpCache;
using platform::linux_layer::HttpCacheFolder;
using platform::linux_layer::kMaxRetryAfterSeconds;
using platform::linux_layer::ParseHttpDate;
using platform::linux_layer::RetryAfterUntil;
using platform::linux_layer::BackOffSeconds;
using platform::linux_layer::FreshnessOf;
using platform::linux_layer::kMaxFreshSeconds;
using platform::linux_layer::kMaxHeuristicSeconds;

// The address most tests store under. Its "feed.xml" text is also what the damaged-file test
// rewrites to make the entry name another address.
constexpr char kUrl[] = "http://news.example/feed.xml";
constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15 08:00:00 UTC

// Builds an entry that carries a body. It sets hasBody so Find hands the body back, and leaves
// every other field at CachedResponse's own defaults, so each test sets only the fields it checks.
CachedResponse Response(std::string body, std::string etag = "\"v1\"", std::string lastModified = "") {
    CachedResponse response;
    response.etag = std::move(etag);
    response.lastModified = std::move(lastModified);
    response.hasBody = true;
    response.body = std::move(body);
    return response;
}

// Reads a whole file as raw bytes. The tests use it to measure an entry file's size and to take a
// copy they can damage.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// ru_maxrss is the peak resident size of the process so far, in kilobytes on Linux. It only ever
// grows, so the difference between two readings shows how far a call pushed the peak.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The checksum an entry's body line names (64-bit FNV-1a, in hex).
std::string BodyChecksum(std::string_view body) {
    // Each byte is XORed in and then multiplied. The unsigned type makes the product wrap modulo
    // 2^64 rather than overflow.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : body) hash = (hash ^ c) * 0x100000001b3u;
    // Sixteen hex digits plus the terminator. %016llx pads with zeros, so the text is always
    // exactly sixteen characters.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next line reads it. The trunc flag lets shorter bytes replace a longer file whole.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each call to Cache() builds a new HttpCache on the same folder. A value that a second object
// finds must therefore have come from disk, not from memory held by the first.
class HttpCacheTest : public ::testing::Test {
protected:
    HttpCache Cache(std::uint64_t maxBytes = platform::linux_layer::kHttpCacheMaxBytes) {
        // The clock lambda reads the member now each time the cache asks for the time, so a test
        // can move the clock after the cache is built.
        return HttpCache(home.CacheFolder(), maxBytes, [this] { return now; });
    }

    FreshCacheHome home;
    // Starts at kNow. The Touch checks compare usedAt against now - 60 and rely on this value.
    std::int64_t now = kNow;
};

TEST_F(HttpCacheTest, EntryReadsBackInAFreshCacheObject) {
    // The explicit length keeps the NUL byte in the body, where a plain char* constructor would
    // stop at it. The body also holds CR, LF and 0xFF, so any text-mode handling of the entry
    // would show up as a mismatch.
    CachedResponse response = Response(std::string("<rss>\0\r\n\xFF</rss>", 13), "W/\"abc\"", "Tue, 15 Nov 1994 12:45:26 GMT");
    response.retryUntil = kNow + 60;
    ASSERT_TRUE(Cache().Store(kUrl, response));

    // Find runs on a second cache object, so this checks the entry on disk.
    const std::optional<CachedResponse> found = Cache().Find(kUrl);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->body, response.body);
    EXPECT_EQ(found->etag, "W/\"abc\"");
    EXPECT_EQ(found->lastModified, "Tue, 15 Nov 1994 12:45:26 GMT");
    EXPECT_EQ(found->retryUntil, kNow + 60);
    // An address never stored gives no entry rather than kUrl's.
    EXPECT_FALSE(Cache().Find("http://news.example/other.xml"));

    // The freshness, the back-off and a gone address read back too.
    response.waitStatus = 429;
    response.backOffSteps = 3;
    response.freshUntil = kNow + 300;
    response.revalidate = true;
    response.goneSince = kNow - 5;
    // This Store overwrites the same address, so every field read back below comes from the second
    // write.
    ASSERT_TRUE(Cache().Store(kUrl, response));
    const std::optional<CachedResponse> again = Cache().Find(kUrl);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->waitStatus, 429);
    EXPECT_EQ(again->backOffSteps, 3);
    EXPECT_EQ(again->freshUntil, kNow + 300);
    EXPECT_TRUE(again->revalidate);
    EXPECT_EQ(again->goneSince, kNow - 5);
    EXPECT_EQ(again->body, response.body);

    // Where the feed moved to, read back whole and from the head alone.
    response.movedTo = "https://news.example/new/feed.xml";
    ASSERT_TRUE(Cache().Store(kUrl, response));
    EXPECT_EQ(Cache().Find(kUrl)->movedTo, response.movedTo);
    // MovedAddressOf takes only the address and no cache object, yet gives the stored movedTo. For
    // an address with no entry it gives an empty string.
    EXPECT_EQ(platform::linux_layer::MovedAddressOf(kUrl), response.movedTo);
    EXPECT_EQ(platform::linux_layer::MovedAddressOf("http://news.example/other.xml"), "");
    // The body's own freshness fields, beside where it moved to.
    response.cacheControl = "no-cache, max-age=0";
    response.pragma = "no-cache";
    response.expires = "0";
    ASSERT_TRUE(Cache().Store(kUrl, response));
    const std::optional<CachedResponse> fields = Cache().Find(kUrl);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->cacheControl, "no-cache, max-age=0");
    EXPECT_EQ(fields->pragma, "no-cache");
    EXPECT_EQ(fields->expires, "0");
    EXPECT_EQ(platform::linux_layer::MovedAddressOf(kUrl), response.movedTo);
    // The entry is written one field per line, so a line break inside a value would end the field
    // early and let the rest read as a line of its own. Store must return false instead.
    response.cacheControl = "no-cache\nbody 0";
    EXPECT_FALSE(Cache().Store(kUrl, response)) << "a line break in a field";
    // Cleared so that the next Store can fail only because of the address.
    response.cacheControl.clear();
    response.movedTo = "https://news.example/\nbody 0";
    EXPECT_FALSE(Cache().Store(kUrl, response)) << "a line break in an address";

    // A hold-off without a body, and the folder is the user's alone.
    CachedResponse waiting;
    // A hold-off with no body must still be kept, and it reads back with hasBody false.
    waiting.retryUntil = kNow + 5;
    ASSERT_TRUE(Cache().Store("http://news.example/other.xml", waiting));
    const std::optional<CachedResponse> other = Cache().Find("http://news.example/other.xml");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->hasBody);
    struct stat st {};
    // The folder was made by the first Store. Permission bits of 0700 let only its owner list,
    // read or write it.
    ASSERT_EQ(stat(home.CacheFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Entries written before the freshness fields were kept still read.
TEST_F(HttpCacheTest, EntryOfTheFormatBeforeTheFreshnessFieldsReads) {
    const std::string file = std::string("vardel-http-cache 1\nurl ") + kUrl +
                             "\netag \"v1\"\nlast-modified Mon, 02 Mar 2026 08:00:00 GMT\nretry-until 0\n"
                             "fresh-until 1800000300\nrevalidate 1\nmoved-to https://news.example/new.xml\n"
                             "body 6 " + BodyChecksum("<rss/>") + "\n\n<rss/>";
    // WriteBytes cannot create the folder, so a real Store comes first and its file is then
    // overwritten.
    ASSERT_TRUE(Cache().Store(kUrl, Response("x")));  // makes the folder
    WriteBytes(Cache().FileOf(kUrl), file);
    const std::optional<CachedResponse> found = Cache().Find(kUrl);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->body, "<rss/>");
    EXPECT_EQ(found->freshUntil, 1800000300);
    EXPECT_TRUE(found->revalidate);
    EXPECT_EQ(found->movedTo, "https://news.example/new.xml");
    EXPECT_EQ(found->cacheControl, "");
}

TEST_F(HttpCacheTest, FileThatDoesNotReadBackExactlyIsNoEntry) {
    // The good bytes are written by the cache itself. Every case below damages a copy of them in
    // one way.
    const std::string good = [&] {
        EXPECT_TRUE(Cache().Store(kUrl, Response("<rss>Inhalt</rss>")));
        return FileBytes(Cache().FileOf(kUrl));
    }();
    // The body is the last part of the file, so it starts this many bytes before the end.
    const std::size_t bodyAt = good.size() - std::string("<rss>Inhalt</rss>").size();
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string flipped = good;
    // Offset 6 of "<rss>Inhalt</rss>" is the 'n'. Changing it keeps the length, so only the
    // checksum can reveal the change.
    flipped[bodyAt + 6] = 'i';
    std::string otherUrl = good;
    // The file stays at kUrl's path but its url line names another address. Find must compare the
    // stored address, not just open the file at that path.
    otherUrl.replace(otherUrl.find("feed.xml"), 8, "feed.xmm");
    const Case cases[] = {
        {"empty", ""},
        {"cut in the body", good.substr(0, good.size() - 3)},
        {"cut in the head", good.substr(0, 40)},
        {"a byte of the body changed", flipped},
        {"a byte more", good + "x"},
        {"another address with the same hash", otherUrl},
        {"another format", "vardel-http-cache 2" + good.substr(good.find('\n'))},
        {"not an entry at all", "<rss>Inhalt</rss>"},
    };
    // Each case overwrites the same file, and SCOPED_TRACE puts the case's name on any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Cache().FileOf(kUrl), c.bytes);
        EXPECT_FALSE(Cache().Find(kUrl));
    }
    // The next store replaces what was there.
    ASSERT_TRUE(Cache().Store(kUrl, Response("<rss>Neu</rss>")));
    ASSERT_TRUE(Cache().Find(kUrl));
    EXPECT_EQ(Cache().Find(kUrl)->body, "<rss>Neu</rss>");
}

// An entry file larger than any entry can be (a damaged one, or one made to
// hurt) is no entry, and is not read: checked by its size before anything else.
TEST_F(HttpCacheTest, FileLargerThanAnyEntryIsNotRead) {
    using platform::linux_layer::kMaxEntryBytes;
    // A 16 MiB body is kept. kMaxEntryBytes therefore has to leave room for such a body plus its
    // head lines.
    ASSERT_TRUE(Cache().Store(kUrl, Response(std::string(16u * 1024u * 1024u, 'x'))));
    EXPECT_TRUE(Cache().Find(kUrl)) << "the largest body a response may have is kept";

    const std::string path = Cache().FileOf(kUrl);
    // Two sizes are tried: one byte over the limit, and 1 GiB.
    for (const std::uint64_t size : {kMaxEntryBytes + 1, std::uint64_t{1} << 30}) {
        SCOPED_TRACE(size);
        // truncate extends the file with a hole. It reads back as zeros but takes no disk blocks,
        // so the test can make a huge file cheaply.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);  // sparse: no disk
        const long before = PeakKilobytes();
        EXPECT_FALSE(Cache().Find(kUrl));
        // Reading either file whole would raise the peak by about its size. A rise of less than 8
        // MiB (8 * 1024 kilobytes) shows neither was loaded.
        EXPECT_LT(PeakKilobytes() - before, 8 * 1024) << "kilobytes read";
    }
}

TEST_F(HttpCacheTest, SizeBoundRemovesTheEntriesUsedLeastRecently) {
    const std::string body(1000, 'x');
    // Every address here has the same length, so every entry has this same file size. "a" is
    // stored through a default cache into the same folder and counts toward the bound below.
    const std::uint64_t entrySize = [&] {
        EXPECT_TRUE(Cache().Store("http://a.example/", Response(body)));
        return FileBytes(Cache().FileOf("http://a.example/")).size();
    }();
    // A bound of three and a half entries: three fit and a fourth must push one out. For example,
    // with entrySize 1100 the bound is 3850; four entries make 4400, and removing one leaves 3300.
    HttpCache cache = Cache(3 * entrySize + entrySize / 2);
    const auto setUsed = [&](const char* url, std::int64_t seconds) {
        // Sets both the access and the modification time to the given second. The tests below show
        // that the cache reads an entry's usedAt from these times.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, cache.FileOf(url).c_str(), times, 0), 0);
    };
    ASSERT_TRUE(cache.Store("http://b.example/", Response(body)));
    ASSERT_TRUE(cache.Store("http://c.example/", Response(body)));
    // The order of use, oldest first, becomes a (1000), c (2000), b (3000).
    setUsed("http://a.example/", 1000);
    setUsed("http://b.example/", 3000);
    setUsed("http://c.example/", 2000);

    // Storing d makes four entries, over the bound, so a, the oldest, goes.
    ASSERT_TRUE(cache.Store("http://d.example/", Response(body)));
    EXPECT_FALSE(cache.Find("http://a.example/")) << "the least recently used goes";
    EXPECT_TRUE(cache.Find("http://b.example/"));
    EXPECT_TRUE(cache.Find("http://c.example/"));
    EXPECT_TRUE(cache.Find("http://d.example/"));

    // Touch counts as use: c now outlives b. An entry marked used within the
    // hour is not marked again (nothing is written for an answer that changes
    // nothing).
    setUsed("http://d.example/", 4000);
    // After d is moved to 4000, c is touched with its own usedAt of 2000. That is more than an
    // hour before now, so Touch marks c used now, newer than b.
    cache.Touch("http://c.example/", cache.Find("http://c.example/")->usedAt);
    setUsed("http://d.example/", now - 60);
    // d's usedAt is within the hour of now, so Touch writes nothing and usedAt stays at now - 60.
    cache.Touch("http://d.example/", now - 60);
    EXPECT_EQ(cache.Find("http://d.example/")->usedAt, now - 60) << "marked again within the hour";
    // d is moved back to 4000, leaving b (3000) as the oldest. Storing e therefore removes b and
    // keeps c.
    setUsed("http://d.example/", 4000);
    ASSERT_TRUE(cache.Store("http://e.example/", Response(body)));
    EXPECT_FALSE(cache.Find("http://b.example/"));
    EXPECT_TRUE(cache.Find("http://c.example/"));

    // An entry larger than the whole bound is not kept, and removes nothing.
    EXPECT_FALSE(cache.Store("http://big.example/", Response(std::string(4 * entrySize, 'y'))));
    EXPECT_FALSE(cache.Find("http://big.example/"));
    EXPECT_TRUE(cache.Find("http://e.example/"));
}

TEST_F(HttpCacheTest, TemporaryFilesOfKilledWritersAreRemovedAtTheNextStore) {
    HttpCache cache = Cache();
    ASSERT_TRUE(cache.Store(kUrl, Response("<rss/>")));
    // Temporary files are named after the entry path with a dotted number pair and ".tmp".
    const std::string stale = cache.FileOf(kUrl) + ".4711.1.tmp";
    const std::string recent = cache.FileOf(kUrl) + ".4712.1.tmp";
    const std::string foreign = home.CacheFolder() + "/notes.txt";
    for (const std::string& path : {stale, recent, foreign}) WriteBytes(path, "half");
    // The stale temporary file and the foreign file get old times; the recent one keeps the time
    // it was just written.
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, foreign.c_str(), old, 0), 0);

    // Storing any address sweeps the folder. Only a temporary file that is both named like one and
    // old is removed.
    ASSERT_TRUE(cache.Store("http://other.example/", Response("<rss/>")));
    struct stat st {};
    EXPECT_NE(stat(stale.c_str(), &st), 0) << "a writer killed an hour ago left it";
    EXPECT_EQ(stat(recent.c_str(), &st), 0) << "another process may be writing it now";
    EXPECT_EQ(stat(foreign.c_str(), &st), 0) << "not a file of the cache";
}

// A process finds an entry several times in one fetch, and reads its file once
// while it stays as it was: whatever changed it since, another process or this
// one, the next find gives the entry as it is now.
TEST_F(HttpCacheTest, EntryFoundAgainIsTheOneOnDiskNow) {
    // The two bodies and the two movedTo addresses have equal lengths. Their files are the same
    // size, which the check on file sizes below asserts, so a change cannot be spotted by size.
    CachedResponse before = Response("<rss>Alt</rss>");
    before.movedTo = "https://a.example/feed";
    CachedResponse after = Response("<rss>Neu</rss>");
    after.movedTo = "https://b.example/feed";
    const std::string path = Cache().FileOf(kUrl);
    const std::string afterBytes = [&] {
        EXPECT_TRUE(Cache().Store(kUrl, after));
        return FileBytes(path);
    }();
    std::string damaged = afterBytes;
    // A byte near the end, inside the body, so the head still parses but the checksum fails.
    damaged[damaged.size() - 3] = 'x';
    // Another process's file put in the place of the one read, with the same
    // size and the same modification time.
    const auto putInPlace = [&](const std::string& bytes) {
        struct stat old {};
        ASSERT_EQ(stat(path.c_str(), &old), 0);
        const std::string other = path + ".other";
        WriteBytes(other, bytes);
        const timespec times[2] = {old.st_mtim, old.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
        ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    };
    const struct {
        const char* name;
        std::function<void()> change;
        std::optional<std::string> body;  // of the entry found then
        std::string movedTo;              // as the head alone tells it
    } cases[] = {
        {"another process stored the same size", [&] { putInPlace(afterBytes); }, after.body, after.movedTo},
        // The head still reads, as it always did for a damaged body.
        {"another process left a damaged file", [&] { putInPlace(damaged); }, std::nullopt, after.movedTo},
        {"another process removed it", [&] { std::remove(path.c_str()); }, std::nullopt, ""},
        {"this one stored the same size", [&] { Cache().Store(kUrl, after); }, after.body, after.movedTo},
        {"this one removed it", [&] { Cache().Erase(kUrl); }, std::nullopt, ""},
    };
    // Each case stores before, finds it twice, applies its change, then finds once more. That last
    // find must show the change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Cache().Store(kUrl, before));
        ASSERT_EQ(FileBytes(path).size(), afterBytes.size());
        for (int i = 0; i < 2; ++i) {
            const std::optional<CachedResponse> found = Cache().Find(kUrl);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->body, before.body);
            EXPECT_EQ(platform::linux_layer::MovedAddressOf(kUrl), before.movedTo);
        }
        c.change();
        const std::optional<CachedResponse> found = Cache().Find(kUrl);
        // Wrapping the body in an optional lets a missing entry compare equal to nullopt.
        EXPECT_EQ(found ? std::optional(found->body) : std::nullopt, c.body);
        EXPECT_EQ(platform::linux_layer::MovedAddressOf(kUrl), c.movedTo);
    }

    // Marked as used by this process: the time of use found next is the new one.
    ASSERT_TRUE(Cache().Store(kUrl, before));
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    // With the file time set to 1000, far outside the hour, Touch must write, and a fresh cache
    // object then reads a later usedAt.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    ASSERT_EQ(Cache().Find(kUrl)->usedAt, 1000);
    Cache().Touch(kUrl, 1000);
    EXPECT_GT(Cache().Find(kUrl)->usedAt, 1000);
}

// Fetches on threads of their own find their entries side by side.
TEST_F(HttpCacheTest, ThreadsFindTheirOwnEntries) {
    const std::string urls[] = {"http://a.example/", "http://b.example/"};
    for (const std::string& url : urls) ASSERT_TRUE(Cache().Store(url, Response("<rss>" + url + "</rss>")));
    // Each call of findMany makes 200 finds through new cache objects. allRight stays true only if
    // every one of them gives that address's own body.
    const auto findMany = [&](const std::string& url, bool& allRight) {
        allRight = true;
        for (int i = 0; i < 200; ++i) {
            const std::optional<CachedResponse> found = Cache().Find(url);
            allRight = allRight && found && found->body == "<rss>" + url + "</rss>";
        }
    };
    bool rightA = false, rightB = false;
    // std::ref makes the thread write into rightB rather than a copy. join comes before either
    // flag is read.
    std::thread other(findMany, urls[1], std::ref(rightB));
    findMany(urls[0], rightA);
    other.join();
    EXPECT_TRUE(rightA);
    EXPECT_TRUE(rightB);
}

TEST_F(HttpCacheTest, HoldOffRunsUntilItsTimeAndNoFurtherThanADay) {
    CachedResponse response;
    const struct {
        std::int64_t until;
        bool heldOff;
    } cases[] = {
        {0, false},
        {kNow - 1, false},
        {kNow, false},
        {kNow + 1, true},
        {kNow + kMaxRetryAfterSeconds, true},
        // Further ahead than any hold-off can be: the clock was set back.
        {kNow + kMaxRetryAfterSeconds + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.until - kNow);
        response.retryUntil = c.until;
        // HeldOff is true only when now < retryUntil <= now + kMaxRetryAfterSeconds. The cases
        // test each side of both ends.
        EXPECT_EQ(response.HeldOff(kNow), c.heldOff);
    }
}

TEST(HttpDates, RetryAfterNamesSecondsOrADate) {
    const struct {
        const char* value;
        std::optional<std::int64_t> until;
    } cases[] = {
        {"120", kNow + 120},
        {"  30\t", kNow + 30},
        {"0", std::nullopt},
        {"99999999999999999999999", kNow + kMaxRetryAfterSeconds},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {"Fri, 15 Jan 2027 08:10:00 GMT", kNow + 600},
        {"Friday, 15-Jan-27 08:10:00 GMT", kNow + 600},
        {"Fri Jan 15 08:10:00 2027", kNow + 600},
        {"Fri, 15 Jan 2027 07:59:59 GMT", std::nullopt},  // already past
        {"Fri, 15 Jan 2077 08:00:00 GMT", kNow + kMaxRetryAfterSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Delay seconds are turned into an absolute time from now, and a date is taken as it
        // stands. For example, "120" gives kNow + 120, and 08:10:00 on kNow's day gives kNow +
        // 600. Zero, past, negative, fractional and empty values give nothing. Anything beyond the
        // cap, including a number too large for any integer, becomes kNow + kMaxRetryAfterSeconds.
        EXPECT_EQ(RetryAfterUntil(c.value, kNow), c.until);
    }
}

TEST(HttpDates, TheThreeFormsAndWhatIsNotADate) {
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599},
        {"Tue, 06-Jan-32 00:00:00 GMT", 1956960000},  // two-digit years up to 69 are 20xx
        {"Sun, 06 Nov 1994 08:49:37 CET", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"06 Nov 1994 08:49:37 GMT", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // All three forms are accepted: the fixed form, the weekday-name form with a two-digit
        // year, and the asctime form with a space-padded day. A zone other than GMT, a missing
        // zone, trailing text, an unknown month, day 32, hour 24, a one-digit day in the fixed
        // form and a missing weekday are all rejected.
        EXPECT_EQ(ParseHttpDate(c.text), c.seconds);
    }
}

TEST(HttpCacheFolderTest, XdgCacheHomeWhenAbsoluteElseTheHomeFolder) {
    // An absolute XDG_CACHE_HOME-style path gets "/vardel" appended. An empty, null or relative
    // one falls back to the home folder's ".cache". When neither path is absolute the result is
    // empty.
    EXPECT_EQ(HttpCacheFolder("/var/cache/me", "/home/me"), "/var/cache/me/vardel");
    EXPECT_EQ(HttpCacheFolder(nullptr, "/home/me"), "/home/me/.cache/vardel");
    EXPECT_EQ(HttpCacheFolder("", "/home/me"), "/home/me/.cache/vardel");
    EXPECT_EQ(HttpCacheFolder("relative/cache", "/home/me"), "/home/me/.cache/vardel");
    EXPECT_EQ(HttpCacheFolder(nullptr, nullptr), "");
    EXPECT_EQ(HttpCacheFolder(nullptr, "relative"), "");
}

}  // namespace
}  // namespace vardel::testing

namespace vardel::testing {
namespace {

// kNow as an HTTP date, and this many seconds from it.
std::string DateAt(std::int64_t offset) {
    // Formats kNow plus offset as a fixed-form HTTP date in UTC. gmtime_r writes into a local tm
    // rather than shared storage, and without a setlocale call %a and %b give English names.
    const auto t = static_cast<std::time_t>(kNow + offset);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

TEST(HttpFreshness, LifetimeFromMaxAgeElseExpiresElseAGuessLessTheAge) {
    const std::string now = DateAt(0), hourAgo = DateAt(-3600), dayAgo = DateAt(-86400), inTen = DateAt(600);
    const struct {
        const char* what;
        std::string cacheControl, pragma, expires, date, age, lastModified;
        std::int64_t freshFor;  // 0: revalidated at the next use
        bool revalidate;
    } cases[] = {
        {"nothing said", "", "", "", now, "", "", 0, false},
        {"max-age", "max-age=300", "", "", now, "", "", 300, false},
        {"max-age in any case, quoted", "public, MAX-AGE=\"300\"", "", "", now, "", "", 300, false},
        {"max-age before Expires", "max-age=60", "", inTen, now, "", "", 60, false},
        {"max-age 0", "max-age=0", "", inTen, now, "", "", 0, false},
        {"max-age no number: stale", "max-age=soon", "", inTen, now, "", "", 0, false},
        {"max-age of a year: a day", "max-age=31536000", "", "", now, "", "", kMaxFreshSeconds, false},
        {"max-age beyond any number", "max-age=99999999999999999999999", "", "", now, "", "", kMaxFreshSeconds, false},
        {"less the Age", "max-age=300", "", "", now, "100", "", 200, false},
        {"less the time since Date", "max-age=300", "", "", DateAt(-120), "", "", 180, false},
        {"Age beyond the lifetime", "max-age=300", "", "", now, "301", "", 0, false},
        {"a Date ahead of the clock adds nothing", "max-age=300", "", "", DateAt(3600), "", "", 300, false},
        {"Expires minus Date", "", "", inTen, now, "", "", 600, false},
        {"Expires minus Date, skewed clocks", "", "", DateAt(-3000), DateAt(-3600), "", "", 0, false},
        {"Expires no date: expired", "", "", "0", now, "", "", 0, false},
        {"Expires in the past", "", "", hourAgo, now, "", "", 0, false},
        {"Expires without Date: from now", "", "", inTen, "", "", "", 600, false},
        {"a tenth of the age of Last-Modified", "", "", "", now, "", DateAt(-1000), 100, false},
        {"that guess capped", "", "", "", now, "", dayAgo, kMaxHeuristicSeconds, false},
        {"no guess from a Last-Modified ahead", "", "", "", now, "", inTen, 0, false},
        {"no guess beside an Expires", "", "", "0", now, "", dayAgo, 0, false},
        {"no guess beside max-age", "max-age=0", "", "", now, "", dayAgo, 0, false},
        {"no-cache", "no-cache", "", inTen, now, "", dayAgo, 0, true},
        {"no-cache beside max-age", "max-age=300, no-cache", "", "", now, "", "", 0, true},
        {"no-cache with fields", "no-cache=\"Set-Cookie\", max-age=300", "", "", now, "", "", 0, true},
        {"Pragma no-cache alone", "", "no-cache", inTen, now, "", "", 0, true},
        {"Pragma under Cache-Control", "max-age=300", "no-cache", "", now, "", "", 300, false},
        {"no-store", "no-store, max-age=300", "", "", now, "", "", 0, false},
        {"must-revalidate keeps the lifetime", "max-age=300, must-revalidate", "", "", now, "", "", 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto freshness = FreshnessOf({c.cacheControl, c.pragma, c.expires, c.date, c.age, c.lastModified}, kNow);
        // A freshFor of 0 stands for a freshUntil of 0, meaning stale, not kNow.
        EXPECT_EQ(freshness.freshUntil, c.freshFor == 0 ? 0 : kNow + c.freshFor);
        EXPECT_EQ(freshness.revalidate, c.revalidate);
    }
}

// A 304 updates the stored head field by field: what it does not repeat of
// Cache-Control, Pragma and Expires still holds.
TEST(HttpFreshness, A304KeepsTheStoredFieldsItDoesNotRepeat) {
    using platform::linux_layer::FreshnessOfConfirmed;
    // The 304 brings its own Date, now. A stored Expires ten minutes past that Date therefore
    // gives 600.
    const std::string now = DateAt(0), dayAgo = DateAt(-86400), inTen = DateAt(600);
    const struct {
        const char* what;
        std::string storedCacheControl, storedPragma, storedExpires, storedLastModified;
        std::string cacheControl, expires, lastModified;  // of the 304
        std::int64_t freshFor;
        bool revalidate;
    } cases[] = {
        {"no-cache, not repeated: no guess from Last-Modified", "no-cache", "", "", dayAgo, "", "", "", 0, true},
        {"no-cache repeated", "no-cache", "", "", dayAgo, "no-cache", "", dayAgo, 0, true},
        {"max-age=0, not repeated", "max-age=0", "", "", dayAgo, "", "", "", 0, false},
        {"must-revalidate, not repeated", "max-age=0, must-revalidate", "", "", dayAgo, "", "", dayAgo, 0, true},
        {"Pragma no-cache, not repeated", "", "no-cache", "", dayAgo, "", "", "", 0, true},
        {"max-age, not repeated: renewed", "max-age=300", "", "", "", "", "", "", 300, false},
        {"the 304's max-age replaces the stored one", "max-age=300", "", "", "", "max-age=60", "", "", 60, false},
        {"the 304's max-age replaces a stored no-cache", "no-cache", "", "", "", "max-age=60", "", "", 60, false},
        {"the 304's no-cache replaces a stored max-age", "max-age=300", "", "", dayAgo, "no-cache", "", "", 0, true},
        {"the stored Expires, from the 304's Date", "", "", inTen, "", "", "", "", 600, false},
        {"the 304's Expires replaces the stored one", "", "", inTen, "", "", "0", "", 0, false},
        {"nothing said: the guess from the stored Last-Modified", "", "", "", dayAgo, "", "", "", kMaxHeuristicSeconds,
         false},
        {"the guess from the 304's Last-Modified", "", "", "", dayAgo, "", "", DateAt(-1000), 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto freshness =
            FreshnessOfConfirmed({c.cacheControl, "", c.expires, now, "", c.lastModified},
                                 {c.storedCacheControl, c.storedPragma, c.storedExpires, "", "", c.storedLastModified},
                                 kNow);
        EXPECT_EQ(freshness.freshUntil, c.freshFor == 0 ? 0 : kNow + c.freshFor);
        EXPECT_EQ(freshness.revalidate, c.revalidate);
    }
}

TEST(HttpFreshness, BackOffDoublesFromAMinuteToAnHour) {
    const std::int64_t expected[] = {60, 120, 240, 480, 960, 1920, 3600, 3600};
    // The wait is 60 seconds doubled at each step and capped at 3600. Step 5 gives 1920; step 6
    // would give 3840 and so is capped. A step as large as 1000 still gives 3600.
    for (int step = 0; step < 8; ++step) EXPECT_EQ(BackOffSeconds(step), expected[step]) << step;
    EXPECT_EQ(BackOffSeconds(1000), 3600);
}

TEST_F(HttpCacheTest, FreshBodyServesUntilItsTimeAndNoFurtherThanADay) {
    CachedResponse response = Response("<rss/>");
    const struct {
        std::int64_t until;
        bool hasBody, fresh;
    } cases[] = {
        {0, true, false},
        {kNow, true, false},
        {kNow + 1, true, true},
        {kNow + kMaxFreshSeconds, true, true},
        {kNow + kMaxFreshSeconds + 1, true, false},  // the clock was set back
        {kNow + 60, false, false},                    // nothing to serve
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.until - kNow);
        response.freshUntil = c.until;
        response.hasBody = c.hasBody;
        // Fresh is true only with a body and now < freshUntil <= now + kMaxFreshSeconds. A
        // freshUntil further ahead than that is not trusted.
        EXPECT_EQ(response.Fresh(kNow), c.fresh);
    }
}

}  // namespace
}  // namespace vardel::testing
