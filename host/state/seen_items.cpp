#include "host/state/seen_items.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/files/shared_file.h"
#include "host/state/fetch_status.h"
#include "host/state/record_lines.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace newsmeter {
namespace {

constexpr std::string_view kHeader = "newsmeter seen 1";
constexpr std::string_view kSuffix = ".seen";
constexpr std::string_view kWhat = "the record of seen items";
constexpr std::string_view kSiteLine = "site";
constexpr std::string_view kItemLine = "item";
// A record larger than this is no record of ours.
constexpr std::uint64_t kMostBytes = 1 << 20;

}  // namespace

void JoinSeen(SeenItems& into, const SeenItems& from) {
    into.sites.insert(from.sites.begin(), from.sites.end());
    for (const auto& [hash, day] : from.items) {
        const auto [at, added] = into.items.emplace(hash, day);
        if (!added) at->second = std::max(at->second, day);
    }
}

std::string SeenItemHash(std::string_view site, std::string_view identity) {
    return HashName(SiteKey(site) + "\n" + std::string(identity));
}

std::string SeenItemsText(std::string_view hostFolder, std::string_view profile, std::string_view meter,
                          const SeenItems& seen) {
    std::string text = std::string(kHeader) + '\t' + RecordField(hostFolder) + '\t' + RecordField(profile) + '\t' +
                       RecordField(meter) + '\n';
    for (const std::string& site : seen.sites) text += std::string(kSiteLine) + '\t' + RecordField(site) + '\n';
    for (const auto& [hash, day] : seen.items)
        text += std::string(kItemLine) + '\t' + hash + '\t' + std::to_string(day) + '\n';
    return text;
}

std::optional<SeenItems> ParseSeenItems(std::string_view text, std::string_view hostFolder, std::string_view profile,
                                        std::string_view meter) {
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos) return std::nullopt;
    const std::vector<std::string_view> header = SplitTabs(text.substr(0, firstEnd));
    if (header.size() != 4 || header[0] != kHeader || header[1] != RecordField(hostFolder) ||
        header[2] != RecordField(profile) || header[3] != RecordField(meter))
        return std::nullopt;
    text.remove_prefix(firstEnd + 1);
    SeenItems seen;
    // Only whole lines count: a line without its line break was cut.
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        const std::vector<std::string_view> fields = SplitTabs(text.substr(0, end));
        text.remove_prefix(end + 1);
        std::int64_t day = 0;
        if (fields.size() == 2 && fields[0] == kSiteLine && !fields[1].empty()) {
            seen.sites.emplace(fields[1]);
        } else if (fields.size() == 3 && fields[0] == kItemLine && IsHashName(fields[1]) && ReadInteger(fields[2], day) &&
                   seen.items.size() < kSeenItemsKept) {
            seen.items[std::string(fields[1])] = day;
        }
    }
    return seen;
}

std::string SeenItemsFolder(const char* xdgStateHome, const char* home) {
    if (xdgStateHome && xdgStateHome[0] == '/') return std::string(xdgStateHome) + "/newsmeter";
    if (home && home[0] == '/') return std::string(home) + "/.local/state/newsmeter";
    return {};
}

SeenRecord::SeenRecord(std::string recordFolder, std::string hostFolder, std::string profile, std::string meter)
    : hostFolder_(std::move(hostFolder)), profile_(std::move(profile)), meter_(std::move(meter)) {
    if (recordFolder.empty()) return;
    file_ = recordFolder + "/" + HashName(hostFolder_ + "\n" + profile_ + "\n" + SiteKey(meter_)) +
            std::string(kSuffix);
#if !defined(_WIN32)
    // New items are announced on Linux only.
    usable_ = true;
#endif
}

SeenRecord SeenRecord::OfUser(std::string hostFolder, std::string profile, std::string meter) {
    return SeenRecord(SeenItemsFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")), std::move(hostFolder),
                      std::move(profile), std::move(meter));
}

#if !defined(_WIN32)
std::optional<SeenItems> SeenRecord::Read() const {
    if (!usable_) return std::nullopt;
    // A record that cannot be read is none: the meter's items are then taken as
    // already there, never announced twice.
    const SharedFileRead read = ReadSharedFile(file_, kWhat, kMostBytes);
    if (read.state != FileState::Read) return std::nullopt;
    return ParseSeenItems(read.bytes, hostFolder_, profile_, meter_);
}

void MakePrivateFolder(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (mkdir(folder.c_str(), 0700) == 0) return;
    // One an earlier version made for everybody to read is narrowed.
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077))
        chmod(folder.c_str(), 0700);
}

bool SeenRecord::Write(const SeenItems& seen) {
    if (!usable_) return false;
    MakePrivateFolder(file_);
    problem_ = ReplaceSharedFile(file_, SeenItemsText(hostFolder_, profile_, meter_, seen), kWhat,
                                 WriteSafety::Unflushed);
    if (!problem_.empty()) return false;
    // A replacement keeps the mode of the file it replaces: set once, it stays.
    chmod(file_.c_str(), 0600);
    return true;
}

bool SeenRecord::Update(const std::function<bool(SeenItems&)>& change) {
    SeenItems seen;
    if (!usable_) {
        change(seen);
        return false;
    }
    MakePrivateFolder(file_);
    // Without the lock (another run holds it far too long) the update goes
    // ahead: at worst both runs announce an item.
    const SharedFileLock lock(file_, kWhat, std::chrono::seconds(5));
    const SharedFileRead read = ReadSharedFile(file_, kWhat, kMostBytes);
    if (read.state == FileState::Refused) {
        // Something else in its place (a FIFO, a file far too large) is left
        // as it is, as the other records leave it.
        problem_ = read.problem;
        change(seen);
        return false;
    }
    if (read.state == FileState::Read)
        seen = ParseSeenItems(read.bytes, hostFolder_, profile_, meter_).value_or(SeenItems{});
    return !change(seen) || Write(seen);
}
#else
std::optional<SeenItems> SeenRecord::Read() const { return std::nullopt; }
bool SeenRecord::Write(const SeenItems&) { return false; }
bool SeenRecord::Update(const std::function<bool(SeenItems&)>& change) {
    SeenItems seen;
    change(seen);
    return false;
}
#endif

}  // namespace newsmeter
