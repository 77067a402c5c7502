// Which items of its sites the user has read ("newsmeter read", open), for the
// meters that show only unread items and the unread counts of the bars.
//
// Kept per site and item, whichever meter showed it: of each item read, a hash
// of its site (by SiteKey) and identity (its guid, else its link, else its
// title), the site's key and the day it was last known in its feed. An item is
// forgotten kReadForgetDays after it left its feed, so the record stays small;
// at most kReadItemsKept items all told, the ones longest out of sight going
// first.
//
// One file per host folder in the user's state folder, $XDG_STATE_HOME/newsmeter/
// (else ~/.local/state/newsmeter/), of mode 0600: what someone reads is theirs.
// Its first line names the folder; then a line per item, fields separated by
// tabs. Read, changed and replaced whole under the folder's lock, as the other
// records are (host/files/shared_file.h), so that two runs that mark items at
// once lose neither's marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

inline constexpr std::int64_t kReadForgetDays = 30;
inline constexpr std::size_t kReadItemsKept = 20000;

struct ReadMark {
    std::string site;      // by SiteKey
    std::int64_t day = 0;  // last known in its feed (days since 1970)
};

struct ReadItems {
    std::map<std::string, ReadMark> items;  // by ReadItemHash
};

// The hash an item is kept by: of its site (by SiteKey) and its identity.
std::string ReadItemHash(std::string_view site, std::string_view identity);

// Whether the item of the site with that identity is marked read. An item
// without an identity is never read: nothing tells it from the others.
bool IsRead(const ReadItems& read, std::string_view site, std::string_view identity);

// Marks the item read (on the day given) or unread; true when that changed the
// record.
bool MarkRead(ReadItems& read, std::string_view site, std::string_view identity, std::int64_t day);
bool MarkUnread(ReadItems& read, std::string_view site, std::string_view identity);

// What the site's feed holds on the day given (the identities of its items):
// the read items among them are known there that day, and the site's read
// items that have been out of it for more than kReadForgetDays are forgotten.
// True when that changed the record.
bool KeepCurrent(ReadItems& read, std::string_view site, const std::vector<std::string>& identities,
                 std::int64_t day);

// The day of the seconds since 1970 (UTC).
std::int64_t DayOf(std::int64_t seconds);

// The record's text and back; a text of another host folder, or one that does
// not read, gives nothing.
std::string ReadStateText(std::string_view hostFolder, const ReadItems& read);
std::optional<ReadItems> ParseReadState(std::string_view text, std::string_view hostFolder);

class ReadRecord {
public:
    // The record of the host folder (absolute) in the given folder (that of
    // SeenItemsFolder); an empty folder keeps nothing.
    ReadRecord(std::string recordFolder, std::string hostFolder);
    static ReadRecord OfUser(std::string hostFolder);

    // What the record holds; nothing read yet when there is no record, or it
    // cannot be read (Problem() then says why).
    ReadItems Read() const;
    // Under the lock of the record's folder: reads the record, lets change
    // update what it holds and, when change says it changed it, replaces the
    // record. False when it cannot be kept (Problem() says why).
    bool Update(const std::function<bool(ReadItems&)>& change);

    bool Usable() const { return usable_; }
    const std::string& File() const { return file_; }
    const std::string& Problem() const { return problem_; }

private:
    std::string file_, hostFolder_;
    mutable std::string problem_;
    bool usable_ = false;
};

}  // namespace newsmeter
