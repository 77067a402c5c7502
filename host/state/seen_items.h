// What newsmeter has seen of a meter's items, for the notifications of new ones
// (--notify, --on-new): the sites whose items it has read, and of each item a
// hash of its site and identity with the day it was last seen in the feed. An
// item that left the feed is kept a while, so that a feed which alternates
// between two versions announces nothing again.
//
// One small file per host folder, profile and meter in the user's state folder,
// $XDG_STATE_HOME/newsmeter/ (else ~/.local/state/newsmeter/): it outlives
// restarts and reboots, as what was announced should. Its first line names the
// folder, profile and meter; then a line per site read and per item, fields
// separated by tabs. At most kSeenItemsKept items; replaced whole (a temporary
// file, then a rename). Runs that watch one meter at once (a bar on each of two
// screens) share it: each reads, updates and replaces it under the lock of its
// folder, so each item is announced once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace newsmeter {

inline constexpr std::size_t kSeenItemsKept = 2000;

struct SeenItems {
    std::set<std::string> sites;                // each site read, by SiteKey
    std::map<std::string, std::int64_t> items;  // item hash -> day last seen (days since 1970)
};

// Adds what from holds to into: its sites, and its items with the later of the
// two days each was seen.
void JoinSeen(SeenItems& into, const SeenItems& from);

// The hash an item is kept by: of its site (by SiteKey) and its identity.
std::string SeenItemHash(std::string_view site, std::string_view identity);

// The record's text and back; a text of another folder, profile or meter, or
// one that does not read, gives nothing.
std::string SeenItemsText(std::string_view hostFolder, std::string_view profile, std::string_view meter,
                          const SeenItems& seen);
std::optional<SeenItems> ParseSeenItems(std::string_view text, std::string_view hostFolder, std::string_view profile,
                                        std::string_view meter);

// The folder of the records for these values of XDG_STATE_HOME and HOME (either
// may be null); empty when neither names an absolute path.
std::string SeenItemsFolder(const char* xdgStateHome, const char* home);

// Makes the folder of the record file, for its user alone (the records name
// host folders, meters and what was read), and narrows one an earlier version
// made for everybody to read. Linux only.
void MakePrivateFolder(const std::string& file);

class SeenRecord {
public:
    // The record of the meter of the host folder and profile (both absolute) in
    // the given folder; an empty folder keeps nothing.
    SeenRecord(std::string recordFolder, std::string hostFolder, std::string profile, std::string meter);
    static SeenRecord OfUser(std::string hostFolder, std::string profile, std::string meter);

    // What the record holds; nothing when there is no record yet (or it cannot
    // be read): the meter is seen for the first time.
    std::optional<SeenItems> Read() const;
    // Replaces the record; false when it cannot be kept.
    bool Write(const SeenItems& seen);
    // Under the lock of the record's folder: reads the record (nothing when
    // there is none), lets change update what it holds and, when change says it
    // changed it, replaces the record. False when it cannot be kept.
    bool Update(const std::function<bool(SeenItems&)>& change);

    bool Usable() const { return usable_; }
    const std::string& File() const { return file_; }
    // Why the record could not be read or kept at last; "" when it could.
    const std::string& Problem() const { return problem_; }

private:
    std::string file_, hostFolder_, profile_, meter_, problem_;
    bool usable_ = false;
};

}  // namespace newsmeter
