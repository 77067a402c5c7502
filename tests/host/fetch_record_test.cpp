// The fetch outcomes newsmeter keeps on disk for every run on a host folder:
// what reads back, what belongs to another folder or address, and several
// writers on one record.
#include "host/state/fetch_record.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "support/fakes.h"
#include "vardel/host_window.h"

namespace newsmeter {
namespace {

using vardel::testing::TempFolder;

constexpr char kFolder[] = "/home/u/.config/newsmeter/";

FetchOutcome Outcome(const char* site, std::int32_t kind, std::int32_t status, const char* address,
                     const char* reason, std::int64_t since = 0) {
    return FetchOutcome{kind, status, site, address, reason, since};
}

TEST(FetchRecordText, ReadsBackWhatWasWrittenAndNothingOfAnotherFolder) {
    SiteOutcomes outcomes;
    outcomes["heimatblatt"] =
        Outcome("Heimatblatt", VARDEL_FETCH_HTTP_STATUS, 404, "http://h/rss\tx", "Not Found\r\nreally", 1700000000);
    outcomes["s\xC3\xBC" "dwest"] = Outcome("S\xC3\xBC" "dwest", VARDEL_FETCH_PARSED, 200, "f.xml", "parsed", 5);
    const std::string text = RecordText(kFolder, outcomes);

    const SiteOutcomes read = ParseRecord(text, kFolder);
    ASSERT_EQ(read.size(), 2u);
    const FetchOutcome& failed = read.at("heimatblatt");
    EXPECT_EQ(failed.outcome, VARDEL_FETCH_HTTP_STATUS);
    EXPECT_EQ(failed.httpStatus, 404);
    EXPECT_EQ(failed.since, 1700000000);
    // Tabs and line breaks of the texts would end a field: they are kept as blanks.
    EXPECT_EQ(failed.address, "http://h/rss x");
    EXPECT_EQ(failed.reason, "Not Found  really");
    EXPECT_EQ(read.at("s\xC3\xBC" "dwest").site, "S\xC3\xBC" "dwest");

    EXPECT_TRUE(ParseRecord(text, "/home/u/other/").empty());
}

TEST(FetchRecordText, LinesThatDoNotReadAreLeftOut) {
    const std::string header = std::string("newsmeter fetches 1\t") + kFolder + "\n";
    struct Case {
        const char* name;
        std::string text;
        std::size_t entries;
    };
    const Case cases[] = {
        {"whole", header + "a\t0\t200\t5\tA\tf.xml\tparsed\n", 1},
        {"cut before its line break", header + "a\t0\t200\t5\tA\tf.xml\tpar", 0},
        {"a field missing", header + "a\t0\t200\t5\tA\tparsed\n", 0},
        {"a number that is none", header + "a\t0\t2x0\t5\tA\tf.xml\tparsed\n", 0},
        {"no key", header + "\t0\t200\t5\tA\tf.xml\tparsed\n", 0},
        {"another format", "newsmeter fetches 2\t" + std::string(kFolder) + "\na\t0\t200\t5\tA\tf.xml\tparsed\n", 0},
        {"empty", "", 0},
        {"the good line of two", header + "junk\na\t0\t200\t5\tA\tf.xml\tparsed\n", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseRecord(c.text, kFolder).size(), c.entries) << c.name;
}

TEST(FetchRecordText, AnEntryCountsOnlyForTheAddressItsSiteHasNow) {
    SiteOutcomes kept;
    kept["a"] = Outcome("A", VARDEL_FETCH_HTTP_STATUS, 404, "http://old/rss", "Not Found");
    kept["b"] = Outcome("B", VARDEL_FETCH_HTTP_STATUS, 404, "http://b/rss", "Not Found");
    kept["c"] = Outcome("C", VARDEL_FETCH_HTTP_STATUS, 404, "http://c/rss", "Not Found");
    const std::map<std::string, std::string> addresses = {{"a", "http://new/rss"}, {"b", "http://b/rss"}};
    const SiteOutcomes current = OfCurrentAddresses(kept, addresses);
    EXPECT_EQ(current.size(), 1u);
    EXPECT_EQ(current.count("b"), 1u);  // a's address changed, c is no site any more
}

TEST(FetchRecordText, SiteAddressesAsThePluginReadsTheSiteList) {
    const std::string longAddress = "http://h/" + std::string(300, 'x');
    const auto addresses = SiteAddresses({"Heimatblatt=http://h/rss", "heimatblatt=http://second/rss", "NoAddress",
                                          "Lang=" + longAddress, "Gleich=a=b"},
                                         [](std::string_view s) { return std::string(s); });
    EXPECT_EQ(addresses.at("heimatblatt"), "http://h/rss");  // the first of a name
    EXPECT_EQ(addresses.at("lang"), longAddress.substr(0, 255));
    EXPECT_EQ(addresses.at("gleich"), "a=b");
    EXPECT_EQ(addresses.count("noaddress"), 0u);

    // Without the login: as the record keeps the fetch's address.
    const auto logins = SiteAddresses({"Privat=https://leser:geheim@news.example/feed"},
                                      [](std::string_view s) { return std::string(s); });
    EXPECT_EQ(logins.at("privat"), "https://news.example/feed");
}

TEST(FetchRecordFolder, TheUsersCacheFolder) {
    EXPECT_EQ(RecordFolder("/c", "/h"), "/c/vardel/newsmeter");
    EXPECT_EQ(RecordFolder("relative", "/h"), "/h/.cache/vardel/newsmeter");
    EXPECT_EQ(RecordFolder(nullptr, nullptr), "");
}

#if !defined(_WIN32)
// Two records on one file stand for two runs on one folder.
TEST(FetchRecordFile, EveryRunKeepsTheLatestAttemptAndItsTimeStaysWhileTheOutcomeDoes) {
    TempFolder temp;
    FetchRecord first(temp.Path() + "records", kFolder);
    FetchRecord second(temp.Path() + "records", kFolder);
    ASSERT_TRUE(first.Usable());
    EXPECT_TRUE(first.Read().empty());

    FetchOutcome failed = Outcome("Heimatblatt", VARDEL_FETCH_HTTP_STATUS, 404, "http://h/rss", "Not Found");
    ASSERT_TRUE(first.Keep(failed, 1000));
    EXPECT_EQ(failed.since, 1000);
    FetchOutcome other = Outcome("Techwelt", VARDEL_FETCH_PARSED, 200, "t.xml", "parsed");
    ASSERT_TRUE(second.Keep(other, 1100));

    // The same failure later keeps its first time; both runs' sites stay.
    FetchOutcome again = Outcome(" HEIMATBLATT ", VARDEL_FETCH_HTTP_STATUS, 404, "http://h/rss", "Not Found");
    ASSERT_TRUE(second.Keep(again, 1200));
    EXPECT_EQ(again.since, 1000);
    SiteOutcomes read = first.Read();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.at("heimatblatt").since, 1000);

    // A success of one run is what the other reads next.
    FetchOutcome fixed = Outcome("Heimatblatt", VARDEL_FETCH_PARSED, 200, "http://h/rss", "parsed");
    ASSERT_TRUE(second.Keep(fixed, 1300));
    read = first.Read();
    EXPECT_FALSE(read.at("heimatblatt").Failed());
    EXPECT_EQ(read.at("heimatblatt").since, 1300);

    // A 304 after a 200 is the same outcome: "ok since" the last failure, and
    // the file is not written again.
    struct stat before {};
    ASSERT_EQ(stat(first.File().c_str(), &before), 0);
    FetchOutcome revalidated = Outcome("Heimatblatt", VARDEL_FETCH_PARSED, 304, "http://h/rss", "parsed");
    ASSERT_TRUE(first.Keep(revalidated, 1400));
    EXPECT_EQ(revalidated.since, 1300);
    struct stat after {};
    ASSERT_EQ(stat(first.File().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the record was written for a 304";

    // Another host folder's record is another file.
    EXPECT_NE(FetchRecord(temp.Path() + "records", "/elsewhere/").File(), first.File());
}

TEST(FetchRecordFile, ARecordThatCannotBeWrittenIsNoLongerReliedOn) {
    TempFolder temp;
    temp.Write("records", "a file where the folder would be");
    FetchRecord record(temp.Path() + "records", kFolder);
    FetchOutcome failed = Outcome("Heimatblatt", VARDEL_FETCH_HTTP_STATUS, 404, "http://h/rss", "Not Found");
    EXPECT_FALSE(record.Keep(failed, 1000));
    EXPECT_FALSE(record.Usable());
    EXPECT_FALSE(FetchRecord("", kFolder).Usable());
    EXPECT_NE(record.Problem().find("cannot make the folder"), std::string::npos) << record.Problem();
    EXPECT_NE(FetchRecord("", kFolder).WhyNotKept().find("no cache folder"), std::string::npos);
}

// A record that cannot be read (something else in its place, or larger than
// any record is) is said, and left as it is: writing it anew would lose the
// entries of the other runs.
TEST(FetchRecordFile, ARecordThatCannotBeReadIsSaidAndNotOverwritten) {
    TempFolder temp;
    temp.Write("records/x", "");
    FetchRecord asFolder(temp.Path() + "records", kFolder);
    ASSERT_EQ(mkdir(asFolder.File().c_str(), 0755), 0);
    EXPECT_TRUE(asFolder.Read().empty());
    EXPECT_NE(asFolder.Problem().find("is a folder, not a file"), std::string::npos) << asFolder.Problem();
    FetchOutcome fetch = Outcome("Heimatblatt", VARDEL_FETCH_HTTP_STATUS, 404, "http://h/rss", "Not Found");
    EXPECT_FALSE(asFolder.Keep(fetch, 1000));
    EXPECT_NE(asFolder.ProblemToTell(), "");
    EXPECT_EQ(asFolder.ProblemToTell(), "");  // told once

    FetchRecord large(temp.Path() + "records", "/elsewhere/");
    const std::string junk(kMaxRecordBytes + 1, 'x');
    temp.Write("records/" + large.File().substr(large.File().rfind('/') + 1), junk);
    EXPECT_FALSE(large.Keep(fetch, 1000));
    EXPECT_NE(large.Problem().find("larger than 4 MiB"), std::string::npos) << large.Problem();
    EXPECT_EQ(temp.Read("records/" + large.File().substr(large.File().rfind('/') + 1)).size(), junk.size());

    temp.Write("cache", "a file where the cache folder would be");
    EXPECT_NE(FetchRecord(temp.Path() + "cache/vardel/newsmeter", kFolder).WhyNotKept().find("is no folder"),
              std::string::npos);
    EXPECT_EQ(FetchRecord(temp.Path() + "new/vardel/newsmeter", kFolder).WhyNotKept(), "");
}

// However many sites and however long their texts, a record stays small: the
// latest entries, each text cut.
TEST(FetchRecordFile, TheRecordIsSmallByConstruction) {
    TempFolder temp;
    FetchRecord record(temp.Path() + "records", kFolder);
    SiteOutcomes full;
    for (std::size_t i = 0; i < kMaxRecordEntries; ++i) {
        FetchOutcome fetch = Outcome("", VARDEL_FETCH_TRANSPORT_ERROR, 0, "http://h/rss", "");
        fetch.site = "Site " + std::to_string(i);
        fetch.reason = std::string(3 * kMaxRecordField, 'r');
        fetch.since = 1000 + static_cast<std::int64_t>(i);
        full[SiteKey(fetch.site)] = fetch;
    }
    temp.Write("records/" + record.File().substr(record.File().rfind('/') + 1), RecordText(kFolder, full));
    FetchOutcome latest = Outcome("Neu", VARDEL_FETCH_TRANSPORT_ERROR, 0, "http://h/rss", "refused");
    ASSERT_TRUE(record.Keep(latest, 5000));
    const SiteOutcomes read = record.Read();
    EXPECT_EQ(read.size(), kMaxRecordEntries);
    EXPECT_EQ(read.count("site 0"), 0u);  // the oldest went
    EXPECT_EQ(read.count("neu"), 1u);
    EXPECT_EQ(read.at("site 1").reason.size(), kMaxRecordField);
    const std::string text = temp.Read("records/" + record.File().substr(record.File().rfind('/') + 1));
    EXPECT_LT(text.size(), kMaxRecordEntries * (kMaxRecordField + 200));
}
#endif

}  // namespace
}  // namespace newsmeter
