// The last fetch outcome of each site of a host folder, kept on disk, so that
// every newsmeter run shows what the last attempt came to, also the runs that
// make none (in disk-copy mode a site is downloaded at most once in five
// minutes, and the runs in between read the copy). newsmeter writes it whenever
// an attempt of its own came to another outcome than the record holds (had the
// feed, or failed and why: a 304 after a 200 is no change), without flushing
// it to disk.
//
// One file per host folder in the user's cache folder:
// $XDG_CACHE_HOME/vardel/newsmeter/<hash of the folder>.fetches (else
// ~/.cache/vardel/...). Its first line names the folder, then one line per site
// with the fields separated by tabs. It is small by construction: each text of
// an entry is cut to kMaxRecordField bytes, it keeps the kMaxRecordEntries
// latest entries, and a file larger than any record can be (kMaxRecordBytes) is
// not read. It is replaced whole (a temporary file,
// then a rename) under a lock of its folder, so that several newsmeter runs on
// one folder (bars that watch, bars that run it every minute) each keep the
// latest attempt and a killed writer leaves the old record. An entry holds the
// address its attempt fetched: when the site list names another address for
// the site since, the entry no longer counts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/state/fetch_status.h"

namespace newsmeter {

// Outcomes by SiteKey.
using SiteOutcomes = std::map<std::string, FetchOutcome>;

inline constexpr std::size_t kMaxRecordField = 512;
inline constexpr std::size_t kMaxRecordEntries = 1000;
inline constexpr std::uint64_t kMaxRecordBytes = 4 * 1024 * 1024;

// The record's text for a host folder, and back. Texts are kept on one line
// each; lines that do not read (another folder's record, a torn or foreign
// file) give nothing.
std::string RecordText(std::string_view hostFolder, const SiteOutcomes& outcomes);
SiteOutcomes ParseRecord(std::string_view text, std::string_view hostFolder);

// Only the outcomes whose address is the one the site list gives their site
// now (addresses by SiteKey); the others belong to an address the site no
// longer has.
SiteOutcomes OfCurrentAddresses(const SiteOutcomes& outcomes, const std::map<std::string, std::string>& addresses);

// The address of each site (by SiteKey, in UTF-8) of the site list's "Sites"
// lines ("name=address", in the plug-in's code page), as the plug-in reads them.
// Addresses come without the login they may carry (WithoutUserinfo), as every
// address newsmeter shows.
std::map<std::string, std::string> SiteAddresses(const std::vector<std::string>& siteLines,
                                                const std::function<std::string(std::string_view)>& toUtf8);

// The folder the records live in for these values of XDG_CACHE_HOME and HOME
// (either may be null); empty when neither names an absolute path.
std::string RecordFolder(const char* xdgCacheHome, const char* home);

class FetchRecord {
public:
    // The record of the host folder (absolute, as newsmeter resolved it) in the
    // given record folder; an empty record folder keeps nothing.
    FetchRecord(std::string recordFolder, std::string hostFolder);
    // The record of the user's cache folder.
    static FetchRecord OfUser(std::string hostFolder);

    // What the record holds; nothing when there is none, or when it cannot be
    // read (Problem() says why).
    SiteOutcomes Read() const;

    // Makes the fetch its site's entry. When the entry already holds the same
    // outcome, it stays as it is and the fetch takes its time (since); otherwise
    // the fetch, with since set to now, replaces it. False when the record
    // cannot be kept (no cache folder, the lock not had, a record that cannot be
    // read, which is then left as it is, a failed write): it then holds nothing
    // this run can rely on, and Problem() says why.
    bool Keep(FetchOutcome& fetch, std::int64_t now);

    bool Usable() const { return usable_; }
    const std::string& File() const { return file_; }

    // Why no run could keep the record now ("" when one could): no cache
    // folder, a file where a folder of its path should be, a folder this
    // process may not write.
    std::string WhyNotKept() const;

    // Why the record could not be read or kept at last; "" when it could.
    const std::string& Problem() const { return problem_; }
    // The problem when it was not told yet, once per record object: callers say
    // it (on standard error) where they may.
    std::string ProblemToTell() const;

private:
    bool Refuse(std::string problem);

    std::string file_;
    std::string hostFolder_;
    bool usable_ = false;
    mutable std::string problem_;
    mutable bool told_ = false;
};

// Seconds since 1970, now.
std::int64_t SecondsNow();

}  // namespace newsmeter
