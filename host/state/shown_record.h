// What the runs on a host folder showed of each meter, so that a bar's click
// opens the story on screen and a scroll steps from it.
//
// Every run that shows meters (one-shot or --watch) notes per meter the item on
// screen (its place among the meter's items, their number and its text) or that
// the whole meter was shown, for its bar (BarOf: its format, and the block of
// i3blocks) and as the latest of any bar; "newsmeter open" opens the item its
// bar showed (the latest of any bar when it names none, or when its bar noted
// nothing yet), so that two bars on one meter each open their own. A bar that runs
// newsmeter every few seconds does not run it on the clock's marks, so the item
// the clock gives at the click may not be the one on screen. "newsmeter next"
// and "previous" note an anchor instead: from its time on, the meter's items take
// turns from the anchor's item, in every run that shows the meter; and they wake
// the --watch runs that show it (SIGUSR1), which note their process here.
//
// One small file per host folder and profile, in $XDG_RUNTIME_DIR/newsmeter/ (a
// memory file system that the session owns: what is on screen does not outlive
// the session, and the notes of a bar that turns its items every few seconds
// never reach a disk); without the variable in /run/user/UID/newsmeter/ when
// the user has that folder, else in /dev/shm/vardel-UID/newsmeter/ (a folder of
// the user's alone in shared memory); only where neither can be had beside the
// fetch record (fetch_record.h), on a disk. There, and for a --watch in any
// folder, a meter whose items take turns (--rotate) is noted once with its
// turn's length, and the item on screen is the clock's (ItemOnScreen from the
// anchor); on a disk a showing that did not change is not noted again: the file
// is written when what is shown changes, never at every turn or run. Read and
// replaced as the fetch record is (host/files/shared_file.h): a regular file of
// at most kMaxShownRecordBytes, changed only under the folder's lock, and never
// written anew when it cannot be read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

// A file larger than any record of a host folder's meters is; it is not read.
inline constexpr std::uint64_t kMaxShownRecordBytes = 4 * 1024 * 1024;

// What a run showed of a meter.
struct ShownItem {
    std::string meter;        // its name
    std::int64_t index = -1;  // the item on screen, from 0; -1: the whole meter
    std::int64_t count = 0;   // the items the meter had
    std::string text;         // the item's text (ItemIdentity)
    std::int64_t atMs = 0;    // milliseconds since 1970 when it was shown
    // The items take turns every turnSeconds by the clock (--rotate): on a
    // disk the record notes that once, and the item on screen is the clock's
    // (ItemOnScreen from the meter's anchor), not index; 0: index is the item
    // on screen.
    double turnSeconds = 0;

    bool WholeMeter() const { return index < 0; }
    bool TurnsByTheClock() const { return turnSeconds > 0 && index >= 0; }
    // The same on screen: the same item, or for items that take turns by the
    // clock the same items (their number) at the same pace.
    bool SameShowing(const ShownItem& other) const;
};

// From this time on the items take turns from this item (ItemOnScreen).
struct ItemAnchor {
    std::int64_t ms = 0;
    std::int64_t item = 0;
};

struct MeterRecord {
    std::optional<ShownItem> shown;  // the latest of any bar
    ItemAnchor anchor;
    std::vector<std::int64_t> watchers;  // the --watch processes that show the meter
    std::map<std::string, ShownItem> shownBy = {};  // what each bar showed, by BarOf
};

// By MeterKey.
using MeterRecords = std::map<std::string, MeterRecord>;

// The bar a run shows in or a click comes from: the format's name, and for a
// block of i3blocks (BLOCK_NAME, BLOCK_INSTANCE in the environment) the block's
// name and instance; empty for a format of none given (any bar).
std::string BarOf(std::string_view format);

// What the bar showed of the meter; the latest of any bar when the bar is
// empty or noted nothing.
std::optional<ShownItem> ShownFor(const MeterRecord& record, const std::string& bar);

// Meter names as the host profile compares its sections: blanks around them
// do not count, ASCII letters in either case are the same.
std::string MeterKey(std::string_view meter);

// An item's UTF-8 text as the record keeps it, on one line: what open compares
// the items it finds with.
std::string ItemIdentity(std::string_view utf8);

// The record's text for a host folder and profile, and back; lines that do not
// read give nothing.
std::string ShownRecordText(std::string_view hostFolder, std::string_view profile, const MeterRecords& records);
MeterRecords ParseShownRecord(std::string_view text, std::string_view hostFolder, std::string_view profile);

// The folder for these values of XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME (any
// may be null): the runtime folder when it is an absolute path, else the fetch
// record's; empty when none is known.
std::string ShownRecordFolder(const char* xdgRuntimeDir, const char* xdgCacheHome, const char* home);

// How a record notes the turns of --rotate: at each turn, in a folder in memory;
// once, by the clock, on a disk.
enum class TurnNotes { EachTurn, ByTheClock };

struct ShownRecordPlace {
    std::string folder;  // empty: none is known
    TurnNotes turns = TurnNotes::EachTurn;
};

// Where the record is kept for these values of XDG_RUNTIME_DIR, XDG_CACHE_HOME
// and HOME (any may be null): the runtime folder when the variable names one;
// without the variable the first of the memory folders that gives one (each
// asked in turn: a folder, or "" when there is none); else the fetch record's
// folder, on a disk. A variable that is set names no folder when it is empty or
// not an absolute path.
ShownRecordPlace ShownRecordPlaceFor(const char* xdgRuntimeDir, const std::vector<std::string (*)()>& memoryFolders,
                                     const char* xdgCacheHome, const char* home);

class ShownRecord {
public:
    // The record of the host folder and profile (both absolute) in the given
    // folder, noting what is shown for the bar (BarOf); an empty folder keeps
    // nothing. turns: how it notes the turns of --rotate.
    ShownRecord(std::string recordFolder, std::string hostFolder, std::string profile, std::string bar = "",
                TurnNotes turns = TurnNotes::EachTurn);
    // The record in the user's folders.
    static ShownRecord OfUser(std::string hostFolder, std::string profile, std::string bar = "");

    // What the record holds; nothing when there is none, or when it cannot be
    // read (Problem() says why).
    MeterRecords Read() const;
    // The anchor of each meter (by MeterKey) that has one.
    std::map<std::string, ItemAnchor> Anchors() const;

    // Notes what a round showed; a watching run notes its process with each
    // meter too. Writes nothing when the items are what this run noted last,
    // nor, noting turns by the clock, when the record holds them already
    // (SameShowing). An item with turnSeconds is noted with it only so.
    // False when the record cannot be kept (no folder, the lock not had, a
    // record that cannot be read, which is then left as it is, a failed
    // write); Problem() says why.
    bool KeepShown(const std::vector<ShownItem>& items, bool watching);
    // Notes the meter's anchor.
    bool KeepAnchor(const std::string& meter, const ItemAnchor& anchor);
    // Takes this process off every meter it watched (at the end of --watch).
    void ForgetWatcher();
    // Gives what the record notes of a meter to its new name, or forgets it
    // when to is empty (a meter renamed or removed). True when there was
    // nothing to change; false when the record could not be kept.
    bool MoveMeter(const std::string& from, const std::string& to);

    // Notes the turns of --rotate once, by the clock, in any folder: for a run
    // that shows each turn at its mark (--watch).
    void NoteTurnsByTheClock() { turns_ = TurnNotes::ByTheClock; }

    bool Usable() const { return usable_; }
    const std::string& File() const { return file_; }

    // Why the record could not be read or kept at last; "" when it could.
    const std::string& Problem() const { return problem_; }
    // The problem when it was not told yet, once per record object.
    std::string ProblemToTell() const;

private:
    // Reads, changes and replaces the record under its folder's lock.
    template <typename Change>
    bool Update(const Change& change);
    template <typename Change>
    std::string Changed(MeterRecords& records, const Change& change) const;
    // Why the record's folder cannot be made or written in; "" when it can.
    std::string FolderProblem() const;

    std::string file_;
    std::string hostFolder_;
    std::string profile_;
    std::string bar_;
    TurnNotes turns_ = TurnNotes::EachTurn;
    bool usable_ = false;
    mutable std::string problem_;
    mutable bool told_ = false;
    std::vector<ShownItem> kept_;
    bool keptWatching_ = false;
};

// True when the process is a newsmeter that runs (a watcher noted earlier may
// have ended, and its number gone to another program).
bool IsRunningNewsmeter(std::int64_t pid);

// Wakes the --watch runs (a meter's watchers) for a round at once (SIGUSR1).
void WakeWatchers(const std::vector<std::int64_t>& watchers);

}  // namespace newsmeter
