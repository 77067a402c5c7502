#include "host/state/shown_record.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "host/files/shared_file.h"
#include "host/state/fetch_record.h"
#include "host/state/record_lines.h"

#if !defined(_WIN32)
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#endif

namespace newsmeter {
namespace {

constexpr std::string_view kHeader = "newsmeter shown 1";
constexpr std::string_view kSuffix = ".shown";
constexpr std::size_t kFields = 9;
// A bar's line: what one bar showed of a meter. Its first field is no meter's
// key ("[" is in no meter's name).
constexpr std::string_view kBarLine = "[bar]";
constexpr std::size_t kBarFields = 8;
// A showing noted by the clock: the length of its turns, for the meter's line
// (an empty bar) or a bar's line, after them.
constexpr std::string_view kTurnLine = "[turn]";
constexpr std::size_t kTurnFields = 4;
constexpr std::string_view kWhat = "the record of what was shown";

std::string WatcherList(const std::vector<std::int64_t>& watchers) {
    std::string list;
    for (const std::int64_t pid : watchers) {
        if (!list.empty()) list += ',';
        list += std::to_string(pid);
    }
    return list;
}

std::vector<std::int64_t> ParseWatchers(std::string_view list) {
    std::vector<std::int64_t> watchers;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::int64_t pid = 0;
        if (ReadInteger(list.substr(0, comma), pid) && pid > 0) watchers.push_back(pid);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return watchers;
}

std::int64_t OwnProcess() {
#if defined(_WIN32)
    return 0;
#else
    return getpid();
#endif
}

std::string ShownItemFields(const ShownItem& shown) {
    return RecordField(shown.meter) + '\t' + std::to_string(shown.index) + '\t' + std::to_string(shown.count) + '\t' +
           std::to_string(shown.atMs);
}

// The fields of a bar's line after its key and bar; false when they do not read.
bool ReadBarLine(const std::vector<std::string_view>& fields, ShownItem& shown) {
    if (fields.size() != kBarFields || fields[0] != kBarLine || fields[1].empty() || fields[2].empty() ||
        !ReadInteger(fields[4], shown.index) || !ReadInteger(fields[5], shown.count) ||
        !ReadInteger(fields[6], shown.atMs) || shown.count < 0 || shown.index >= shown.count || shown.atMs <= 0)
        return false;
    shown.meter = fields[3];
    shown.text = fields[7];
    return true;
}

// Seconds as the shortest text that reads back as the same number.
std::string SecondsText(double seconds) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

bool ReadSeconds(std::string_view text, double& seconds) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value > 0 && value <= 1e9)) return false;
    seconds = value;
    return true;
}

std::string TurnLine(std::string_view key, std::string_view bar, const ShownItem& shown) {
    if (!shown.TurnsByTheClock()) return {};
    return std::string(kTurnLine) + '\t' + RecordField(key) + '\t' + RecordField(bar) + '\t' +
           SecondsText(shown.turnSeconds) + '\n';
}

// A turn's line onto the showing it belongs to; nothing when it does not read.
void ReadTurnLine(const std::vector<std::string_view>& fields, MeterRecords& records) {
    double turnSeconds = 0;
    if (fields.size() != kTurnFields || !ReadSeconds(fields[3], turnSeconds)) return;
    const auto meter = records.find(std::string(fields[1]));
    if (meter == records.end()) return;
    MeterRecord& record = meter->second;
    ShownItem* shown = nullptr;
    if (fields[2].empty()) {
        if (record.shown) shown = &*record.shown;
    } else if (const auto bar = record.shownBy.find(std::string(fields[2])); bar != record.shownBy.end()) {
        shown = &bar->second;
    }
    if (shown && !shown->WholeMeter()) shown->turnSeconds = turnSeconds;
}

#if !defined(_WIN32)
// Whether the folder is one of the user's that no one else may enter (a link
// to one counts only when followed).
bool PrivateFolder(const std::string& folder, bool followLink) {
    struct stat info {};
    const int looked = followLink ? stat(folder.c_str(), &info) : lstat(folder.c_str(), &info);
    return looked == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}
#endif

// "/run/user/UID", the runtime folder the login manager makes for the user,
// when it is there as such: a folder of the user's that no one else may enter;
// else "".
std::string UserRuntimeFolder() {
#if defined(_WIN32)
    return {};
#else
    const std::string folder = "/run/user/" + std::to_string(getuid());
    return PrivateFolder(folder, true) ? folder : std::string();
#endif
}

// Without a runtime folder: "/dev/shm/vardel-UID", a folder of the user's that
// no one else may enter on the memory file system every Linux system mounts
// there, made when missing; "" when /dev/shm is no such file system, or the
// folder is not the user's alone (someone else made it first).
std::string SharedMemoryFolder() {
#if defined(_WIN32)
    return {};
#else
    struct statfs system {};
    if (statfs("/dev/shm", &system) != 0 || system.f_type != TMPFS_MAGIC) return {};
    const std::string folder = "/dev/shm/vardel-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return PrivateFolder(folder, false) ? folder : std::string();
#endif
}

}  // namespace

std::string BarOf(std::string_view format) {
    if (format.empty()) return {};
    std::string bar(format);
    const char* block = std::getenv("BLOCK_NAME");
    const char* instance = std::getenv("BLOCK_INSTANCE");
    if ((block && *block) || (instance && *instance)) {
        bar += std::string(" block ") + (block ? block : "");
        if (instance && *instance) bar += std::string(" instance ") + instance;
    }
    return bar;
}

std::optional<ShownItem> ShownFor(const MeterRecord& record, const std::string& bar) {
    if (!bar.empty())
        if (const auto found = record.shownBy.find(bar); found != record.shownBy.end()) return found->second;
    return record.shown;
}

bool ShownItem::SameShowing(const ShownItem& other) const {
    if (MeterKey(meter) != MeterKey(other.meter) || count != other.count ||
        TurnsByTheClock() != other.TurnsByTheClock())
        return false;
    if (TurnsByTheClock()) return turnSeconds == other.turnSeconds;
    return index == other.index && text == other.text;
}

std::string MeterKey(std::string_view meter) { return SiteKey(meter); }

std::string ItemIdentity(std::string_view utf8) { return RecordField(utf8); }

std::string ShownRecordText(std::string_view hostFolder, std::string_view profile, const MeterRecords& records) {
    std::string text = std::string(kHeader) + '\t' + RecordField(hostFolder) + '\t' + RecordField(profile) + '\n';
    for (const auto& [key, record] : records) {
        const ShownItem shown = record.shown.value_or(ShownItem{});
        text += RecordField(key) + '\t' + RecordField(shown.meter) + '\t' + std::to_string(shown.index) + '\t' +
                std::to_string(shown.count) + '\t' + std::to_string(shown.atMs) + '\t' +
                std::to_string(record.anchor.ms) + '\t' + std::to_string(record.anchor.item) + '\t' +
                WatcherList(record.watchers) + '\t' + RecordField(shown.text) + '\n';
        for (const auto& [bar, barShown] : record.shownBy)
            text += std::string(kBarLine) + '\t' + RecordField(key) + '\t' + RecordField(bar) + '\t' +
                    ShownItemFields(barShown) + '\t' + RecordField(barShown.text) + '\n';
        text += TurnLine(key, "", shown);
        for (const auto& [bar, barShown] : record.shownBy) text += TurnLine(key, bar, barShown);
    }
    return text;
}

MeterRecords ParseShownRecord(std::string_view text, std::string_view hostFolder, std::string_view profile) {
    MeterRecords records;
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos) return records;
    const std::vector<std::string_view> header = SplitTabs(text.substr(0, firstEnd));
    if (header.size() != 3 || header[0] != kHeader || header[1] != RecordField(hostFolder) ||
        header[2] != RecordField(profile))
        return records;
    text.remove_prefix(firstEnd + 1);
    // Only whole lines count: a line without its line break was cut.
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        const std::vector<std::string_view> fields = SplitTabs(text.substr(0, end));
        text.remove_prefix(end + 1);
        ShownItem shown;
        if (!fields.empty() && fields[0] == kBarLine) {
            // After its meter's line, which the record writes first.
            const auto meter = fields.size() > 1 ? records.find(std::string(fields[1])) : records.end();
            if (meter != records.end() && ReadBarLine(fields, shown)) meter->second.shownBy[std::string(fields[2])] = shown;
            continue;
        }
        if (!fields.empty() && fields[0] == kTurnLine) {
            ReadTurnLine(fields, records);
            continue;
        }
        ItemAnchor anchor;
        if (fields.size() != kFields || fields[0].empty() || !ReadInteger(fields[2], shown.index) ||
            !ReadInteger(fields[3], shown.count) || !ReadInteger(fields[4], shown.atMs) ||
            !ReadInteger(fields[5], anchor.ms) || !ReadInteger(fields[6], anchor.item) || shown.count < 0 ||
            shown.index >= shown.count || anchor.item < 0)
            continue;
        MeterRecord record;
        shown.meter = fields[1];
        shown.text = fields[8];
        if (shown.atMs > 0) record.shown = shown;
        record.anchor = anchor;
        record.watchers = ParseWatchers(fields[7]);
        records[std::string(fields[0])] = std::move(record);
    }
    return records;
}

std::string ShownRecordFolder(const char* xdgRuntimeDir, const char* xdgCacheHome, const char* home) {
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') return std::string(xdgRuntimeDir) + "/newsmeter";
    return RecordFolder(xdgCacheHome, home);
}

ShownRecordPlace ShownRecordPlaceFor(const char* xdgRuntimeDir, const std::vector<std::string (*)()>& memoryFolders,
                                     const char* xdgCacheHome, const char* home) {
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') return {ShownRecordFolder(xdgRuntimeDir, nullptr, nullptr)};
    // Set but empty (or relative), the variable names none: no other is looked for.
    if (!xdgRuntimeDir)
        for (const auto memoryFolder : memoryFolders)
            if (const std::string folder = memoryFolder(); !folder.empty())
                return {ShownRecordFolder(folder.c_str(), nullptr, nullptr)};
    return {RecordFolder(xdgCacheHome, home), TurnNotes::ByTheClock};
}

ShownRecord::ShownRecord(std::string recordFolder, std::string hostFolder, std::string profile, std::string bar,
                         TurnNotes turns)
    : hostFolder_(std::move(hostFolder)), profile_(std::move(profile)), bar_(std::move(bar)), turns_(turns) {
    if (recordFolder.empty()) return;
    file_ = recordFolder + "/" + HashName(hostFolder_ + "\n" + profile_) + std::string(kSuffix);
#if !defined(_WIN32)
    // Kept on Linux only, where the status bars are.
    usable_ = true;
#endif
}

ShownRecord ShownRecord::OfUser(std::string hostFolder, std::string profile, std::string bar) {
    // A runtime folder that is gone (a variable left from an ended session)
    // names none: the record goes to the disk's folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime && runtime[0] == '/' && !std::filesystem::is_directory(runtime, ec)) runtime = "";
    // Without the variable (a bar started outside the login session's
    // environment), the session's runtime folder all the same when there is
    // one: the notes of a bar that turns its items every few seconds are not
    // to reach a disk. Without that folder, a private one in shared memory.
    const ShownRecordPlace place = ShownRecordPlaceFor(runtime, {UserRuntimeFolder, SharedMemoryFolder},
                                                       std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    return ShownRecord(place.folder, std::move(hostFolder), std::move(profile), std::move(bar), place.turns);
}

std::map<std::string, ItemAnchor> ShownRecord::Anchors() const {
    std::map<std::string, ItemAnchor> anchors;
    for (const auto& [key, record] : Read())
        if (record.anchor.ms > 0) anchors[key] = record.anchor;
    return anchors;
}

std::string ShownRecord::ProblemToTell() const {
    if (problem_.empty() || told_) return {};
    told_ = true;
    return problem_;
}

bool ShownRecord::KeepShown(const std::vector<ShownItem>& shownItems, bool watching) {
    std::vector<ShownItem> items = shownItems;
    // In memory every turn is noted as it comes: the item on screen itself.
    if (turns_ == TurnNotes::EachTurn)
        for (ShownItem& item : items) item.turnSeconds = 0;
    const bool same = watching == keptWatching_ && items.size() == kept_.size() &&
                      std::equal(items.begin(), items.end(), kept_.begin(),
                                 [](const ShownItem& a, const ShownItem& b) { return a.SameShowing(b); });
    if (same) return usable_;
    const std::int64_t self = OwnProcess();
    // A showing the record holds already is left as it is, its time too, so
    // that runs which show the same write nothing: on a disk every showing (its
    // turns go by the clock), in memory a whole meter (only a step reads the
    // times, and it steps items one at a time).
    const auto note = [this](std::optional<ShownItem>& noted, const ShownItem& item) {
        const bool keep = noted && noted->SameShowing(item) &&
                          (turns_ == TurnNotes::ByTheClock || (item.WholeMeter() && noted->atMs > 0));
        if (!keep) noted = item;
    };
    const bool kept = Update([&](MeterRecords& records) {
        for (const ShownItem& item : items) {
            MeterRecord& record = records[MeterKey(item.meter)];
            note(record.shown, item);
            if (!bar_.empty()) {
                const auto found = record.shownBy.find(bar_);
                std::optional<ShownItem> barShown;
                if (found != record.shownBy.end()) barShown = found->second;
                note(barShown, item);
                record.shownBy[bar_] = *barShown;
            }
            if (watching && std::find(record.watchers.begin(), record.watchers.end(), self) == record.watchers.end())
                record.watchers.push_back(self);
        }
    });
    if (kept) {
        kept_ = items;
        keptWatching_ = watching;
    }
    return kept;
}

bool ShownRecord::KeepAnchor(const std::string& meter, const ItemAnchor& anchor) {
    return Update([&](MeterRecords& records) { records[MeterKey(meter)].anchor = anchor; });
}

bool ShownRecord::MoveMeter(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!usable_ || !std::filesystem::exists(file_, ec)) return true;
    return Update([&](MeterRecords& records) {
        const auto found = records.find(MeterKey(from));
        if (found == records.end()) return;
        MeterRecord record = std::move(found->second);
        records.erase(found);
        if (!to.empty()) records[MeterKey(to)] = std::move(record);
    });
}

void ShownRecord::ForgetWatcher() {
    if (!keptWatching_) return;
    const std::int64_t self = OwnProcess();
    Update([&](MeterRecords& records) {
        for (auto& [key, record] : records)
            record.watchers.erase(std::remove(record.watchers.begin(), record.watchers.end(), self),
                                  record.watchers.end());
    });
    keptWatching_ = false;
}

#if !defined(_WIN32)
MeterRecords ShownRecord::Read() const {
    if (!usable_) return {};
    // Read as every file newsmeter reads (shared_file.h): never waiting on it,
    // a regular file only, of at most a size no record of a host folder reaches.
    const SharedFileRead read = ReadSharedFile(file_, kWhat, kMaxShownRecordBytes);
    if (read.state == FileState::Refused) {
        problem_ = read.problem;
        return {};
    }
    // No record yet is no problem in a folder where one can be kept; in one
    // where none can, "nothing shown yet" would be a lie.
    problem_ = read.state == FileState::Missing ? FolderProblem() : std::string();
    return read.state == FileState::Read ? ParseShownRecord(read.bytes, hostFolder_, profile_) : MeterRecords{};
}

std::string ShownRecord::FolderProblem() const {
    const std::filesystem::path folder = std::filesystem::path(file_).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return "cannot make the folder " + folder.string() + " of " + std::string(kWhat) + " (" + ec.message() + ")";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write in the folder " + folder.string() + " of " + std::string(kWhat) + " (" +
               std::strerror(errno) + ")";
    return {};
}

// The record's text after the change, with the watchers that ended gone.
template <typename Change>
std::string ShownRecord::Changed(MeterRecords& records, const Change& change) const {
    change(records);
    const std::int64_t self = OwnProcess();
    const auto ended = [self](std::int64_t pid) { return pid != self && !IsRunningNewsmeter(pid); };
    for (auto& [key, record] : records)
        record.watchers.erase(std::remove_if(record.watchers.begin(), record.watchers.end(), ended),
                              record.watchers.end());
    return ShownRecordText(hostFolder_, profile_, records);
}

template <typename Change>
bool ShownRecord::Update(const Change& change) {
    if (!usable_) return false;
    // A change the record holds already (most runs show what the last one
    // showed) leaves it as it is: a read tells so without the lock, as the
    // record is replaced whole.
    if (MeterRecords records = Read(); problem_.empty()) {
        const std::string before = ShownRecordText(hostFolder_, profile_, records);
        if (Changed(records, change) == before) return true;
    }
    if (problem_ = FolderProblem(); !problem_.empty()) return false;
    const SharedFileLock lock(file_, kWhat);
    if (!lock.Held()) {
        problem_ = lock.Problem();
        return false;
    }
    // A record that cannot be read is left as it is: writing it anew would lose
    // what the other runs noted.
    MeterRecords records = Read();
    if (!problem_.empty()) return false;
    const std::string before = ShownRecordText(hostFolder_, profile_, records);
    const std::string after = Changed(records, change);
    if (after == before) return true;
    // Not flushed: losing it to a crash of the system costs a click that opens
    // the first item.
    problem_ = ReplaceSharedFile(file_, after, kWhat, WriteSafety::Unflushed);
    return problem_.empty();
}

bool IsRunningNewsmeter(std::int64_t pid) {
    if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return false;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return std::getline(comm, name) && name == "newsmeter";
}

void WakeWatchers(const std::vector<std::int64_t>& watchers) {
    for (const std::int64_t pid : watchers)
        if (IsRunningNewsmeter(pid)) kill(static_cast<pid_t>(pid), SIGUSR1);
}
#else
MeterRecords ShownRecord::Read() const { return {}; }

template <typename Change>
bool ShownRecord::Update(const Change&) {
    return false;
}

bool IsRunningNewsmeter(std::int64_t) { return false; }

void WakeWatchers(const std::vector<std::int64_t>&) {}
#endif

}  // namespace newsmeter
