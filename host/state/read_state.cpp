/*
 * Keeps, for each host folder, which feed items were marked read: each item is a hash of its
 * SiteKey and identity, with the site's key and the last day it was known in its feed. MarkRead,
 * MarkUnread and KeepCurrent change a ReadItems in memory and return whether anything changed.
 * ReadRecord stores it as one file per host folder under the state folder: a header line naming
 * the folder, then one tab-separated "read" line per item. Update reads the file under the
 * folder's lock, runs the caller's change on it, and replaces the file only when the change says
 * so.
 */
#include "host/state/read_state.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "host/files/shared_file.h"
#include "host/state/fetch_status.h"
#include "host/state/record_lines.h"
#include "host/state/seen_items.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace newsmeter {
namespace {

// ParseReadState takes a record only when its first line is exactly this header and the host
// folder's field; anything else gives nullopt.
constexpr std::string_view kHeader = "newsmeter read 1";
constexpr std::string_view kSuffix = ".read";
constexpr std::string_view kWhat = "the record of read items";
constexpr std::string_view kItemLine = "read";
// A record larger than this is no record of ours.
constexpr std::uint64_t kMostBytes = 4 << 20;

// Leaves at most kReadItemsKept items: those last known in their feeds longest
// ago go first.
void Bound(ReadItems& read) {
    if (read.items.size() <= kReadItemsKept) return;
    std::vector<std::pair<std::int64_t, std::string>> byDay;
    byDay.reserve(read.items.size());
    for (const auto& [hash, mark] : read.items) byDay.emplace_back(mark.day, hash);
    // Pairs sort by day, then by hash, so among items of one day the lower hashes go first; with
    // three items over kReadItemsKept, the three earliest pairs are erased.
    std::sort(byDay.begin(), byDay.end());
    for (std::size_t i = 0; i + kReadItemsKept < byDay.size(); ++i) read.items.erase(byDay[i].second);
}

}  // namespace

// SiteKey makes " News" and "news" one site; the newline keeps the site apart from the identity.
std::string ReadItemHash(std::string_view site, std::string_view identity) {
    return HashName(SiteKey(site) + "\n" + std::string(identity));
}

bool IsRead(const ReadItems& read, std::string_view site, std::string_view identity) {
    // An item with no identity never counts as read.
    return !identity.empty() && read.items.count(ReadItemHash(site, identity)) != 0;
}

bool MarkRead(ReadItems& read, std::string_view site, std::string_view identity, std::int64_t day) {
    if (identity.empty()) return false;
    // A new item or a later day is a change and triggers Bound; the same or an earlier day leaves
    // the mark as it is and returns false.
    const auto [at, added] = read.items.emplace(ReadItemHash(site, identity), ReadMark{SiteKey(site), day});
    if (!added) {
        if (at->second.day >= day) return false;
        at->second.day = day;
    }
    Bound(read);
    return true;
}

bool MarkUnread(ReadItems& read, std::string_view site, std::string_view identity) {
    return !identity.empty() && read.items.erase(ReadItemHash(site, identity)) != 0;
}

// Marks of other sites are untouched; this site's marks still in the feed move up to day, and
// marks gone longer than kReadForgetDays are dropped.
bool KeepCurrent(ReadItems& read, std::string_view site, const std::vector<std::string>& identities,
                 std::int64_t day) {
    std::set<std::string> present;
    for (const std::string& identity : identities)
        if (!identity.empty()) present.insert(ReadItemHash(site, identity));
    const std::string key = SiteKey(site);
    bool changed = false;
    for (auto at = read.items.begin(); at != read.items.end();) {
        ReadMark& mark = at->second;
        if (mark.site != key) {
            ++at;
        } else if (present.count(at->first)) {
            // Compared before the day is raised, so the result only reports a day that moved
            // forward.
            changed = changed || mark.day < day;
            mark.day = std::max(mark.day, day);
            ++at;
        } else if (day - mark.day > kReadForgetDays) {
            at = read.items.erase(at);
            changed = true;
        } else {
            ++at;
        }
    }
    return changed;
}

// Floor division: -1 gives (-1 - 86399) / 86400 = -1, as does -86400, while 0 to 86399 give day 0.
std::int64_t DayOf(std::int64_t seconds) { return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400; }

std::string ReadStateText(std::string_view hostFolder, const ReadItems& read) {
    std::string text = std::string(kHeader) + '\t' + RecordField(hostFolder) + '\n';
    for (const auto& [hash, mark] : read.items)
        text += std::string(kItemLine) + '\t' + hash + '\t' + RecordField(mark.site) + '\t' + std::to_string(mark.day) +
                '\n';
    return text;
}

std::optional<ReadItems> ParseReadState(std::string_view text, std::string_view hostFolder) {
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos) return std::nullopt;
    const std::vector<std::string_view> header = SplitTabs(text.substr(0, firstEnd));
    if (header.size() != 2 || header[0] != kHeader || header[1] != RecordField(hostFolder)) return std::nullopt;
    text.remove_prefix(firstEnd + 1);
    ReadItems read;
    // Only whole lines count: a line without its line break was cut.
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        const std::vector<std::string_view> fields = SplitTabs(text.substr(0, end));
        text.remove_prefix(end + 1);
        std::int64_t day = 0;
        // Lines with the wrong field count, kind, hash or day are skipped; a later line with the
        // same hash replaces an earlier one.
        if (fields.size() == 4 && fields[0] == kItemLine && IsHashName(fields[1]) && ReadInteger(fields[3], day))
            read.items[std::string(fields[1])] = ReadMark{std::string(fields[2]), day};
    }
    // A file holding more items than kReadItemsKept is cut down as it is read.
    Bound(read);
    return read;
}

ReadRecord::ReadRecord(std::string recordFolder, std::string hostFolder) : hostFolder_(std::move(hostFolder)) {
    // With no record folder, file_ stays empty and usable_ false, so reads give nothing and
    // updates keep nothing.
    if (recordFolder.empty()) return;
    file_ = recordFolder + "/" + HashName(hostFolder_) + std::string(kSuffix);
#if !defined(_WIN32)
    // Read state is kept on Linux only, as what was seen is.
    usable_ = true;
#endif
}

ReadRecord ReadRecord::OfUser(std::string hostFolder) {
    return ReadRecord(SeenItemsFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")), std::move(hostFolder));
}

#if !defined(_WIN32)
ReadItems ReadRecord::Read() const {
    problem_.clear();
    if (!usable_) return {};
    const SharedFileRead read = ReadSharedFile(file_, kWhat, kMostBytes);
    // A missing file gives empty items with no problem; only a refused file sets one.
    if (read.state == FileState::Refused) problem_ = read.problem;
    if (read.state != FileState::Read) return {};
    return ParseReadState(read.bytes, hostFolder_).value_or(ReadItems{});
}

bool ReadRecord::Update(const std::function<bool(ReadItems&)>& change) {
    ReadItems read;
    problem_.clear();
    if (!usable_) {
        // The change still runs, on empty items, but nothing is kept and false is returned.
        change(read);
        problem_ = "there is no folder to keep what was read in (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    MakePrivateFolder(file_);
    // Made for its user alone before anything is in it: a replacement keeps the
    // mode of the file it replaces.
    const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The descriptor only makes the file; when it already exists, open fails and that is ignored.
    if (fd >= 0) close(fd);
    // The lock is held until the function returns, so another run cannot write between this read
    // and the replace.
    const SharedFileLock lock(file_, kWhat);
    if (!lock.Held()) {
        problem_ = lock.Problem();
        return false;
    }
    const SharedFileRead file = ReadSharedFile(file_, kWhat, kMostBytes);
    if (file.state == FileState::Refused) {
        // Something else in its place (a FIFO, a file far too large) is left as it is.
        problem_ = file.problem;
        return false;
    }
    if (file.state == FileState::Read) read = ParseReadState(file.bytes, hostFolder_).value_or(ReadItems{});
    // A change that reports nothing changed writes nothing and still counts as success.
    if (!change(read)) return true;
    problem_ = ReplaceSharedFile(file_, ReadStateText(hostFolder_, read), kWhat, WriteSafety::Unflushed);
    if (!problem_.empty()) return false;
    chmod(file_.c_str(), 0600);
    return true;
}
#else
ReadItems ReadRecord::Read() const { return {}; }
// Elsewhere the change runs on empty items and nothing is ever stored.
bool ReadRecord::Update(const std::function<bool(ReadItems&)>& change) {
    ReadItems read;
    change(read);
    problem_ = "read state is kept on Linux only";
    return false;
}
#endif

}  // namespace newsmeter
