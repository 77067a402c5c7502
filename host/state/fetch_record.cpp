#include "host/state/fetch_record.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/state/record_lines.h"

#if !defined(_WIN32)
#include "platform/linux/atomic_file.h"
#endif

namespace newsmeter {
namespace {

constexpr std::string_view kHeader = "newsmeter fetches 1";
constexpr std::string_view kSuffix = ".fetches";
constexpr std::size_t kMaxAddressBytes = 255;

}  // namespace

std::string RecordText(std::string_view hostFolder, const SiteOutcomes& outcomes) {
    std::string text(kHeader);
    text += '\t';
    text += RecordField(hostFolder);
    text += '\n';
    for (const auto& [key, fetch] : outcomes) {
        text += RecordField(key) + '\t' + std::to_string(fetch.outcome) + '\t' + std::to_string(fetch.httpStatus) + '\t' +
                std::to_string(fetch.since) + '\t' + RecordField(fetch.site) + '\t' + RecordField(fetch.address) + '\t' +
                RecordField(fetch.reason) + '\n';
    }
    return text;
}

SiteOutcomes ParseRecord(std::string_view text, std::string_view hostFolder) {
    SiteOutcomes outcomes;
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos) return outcomes;
    const std::vector<std::string_view> header = SplitTabs(text.substr(0, firstEnd));
    if (header.size() != 2 || header[0] != kHeader || header[1] != RecordField(hostFolder)) return outcomes;
    text.remove_prefix(firstEnd + 1);
    // Only whole lines count: a line without its line break was cut.
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        const std::vector<std::string_view> fields = SplitTabs(text.substr(0, end));
        text.remove_prefix(end + 1);
        std::int64_t outcome = 0, status = 0, since = 0;
        if (fields.size() != 7 || fields[0].empty() || !ReadInteger(fields[1], outcome) ||
            !ReadInteger(fields[2], status) || !ReadInteger(fields[3], since))
            continue;
        FetchOutcome fetch;
        fetch.outcome = static_cast<std::int32_t>(outcome);
        fetch.httpStatus = static_cast<std::int32_t>(status);
        fetch.since = since;
        fetch.site = fields[4];
        fetch.address = fields[5];
        fetch.reason = fields[6];
        outcomes[std::string(fields[0])] = std::move(fetch);
    }
    return outcomes;
}

SiteOutcomes OfCurrentAddresses(const SiteOutcomes& outcomes, const std::map<std::string, std::string>& addresses) {
    SiteOutcomes current;
    for (const auto& [key, fetch] : outcomes) {
        const auto address = addresses.find(key);
        if (address != addresses.end() && RecordField(address->second) == fetch.address) current.emplace(key, fetch);
    }
    return current;
}

std::map<std::string, std::string> SiteAddresses(const std::vector<std::string>& siteLines,
                                                const std::function<std::string(std::string_view)>& toUtf8) {
    std::map<std::string, std::string> addresses;
    for (const std::string& line : siteLines) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The plug-in keeps 255 bytes of an address, and finds the first site of a name.
        const std::string_view address = std::string_view(line).substr(eq + 1, kMaxAddressBytes);
        addresses.emplace(SiteKey(toUtf8(std::string_view(line).substr(0, eq))), toUtf8(address));
    }
    return addresses;
}

std::string RecordFolder(const char* xdgCacheHome, const char* home) {
    // Relative values are to be ignored, as the base-directory rules say.
    if (xdgCacheHome && xdgCacheHome[0] == '/') return std::string(xdgCacheHome) + "/vardel/newsmeter";
    if (home && home[0] == '/') return std::string(home) + "/.cache/vardel/newsmeter";
    return {};
}

std::int64_t SecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

FetchRecord::FetchRecord(std::string recordFolder, std::string hostFolder) : hostFolder_(std::move(hostFolder)) {
    if (recordFolder.empty()) return;
    file_ = recordFolder + "/" + HashName(hostFolder_) + std::string(kSuffix);
#if !defined(_WIN32)
    // The plug-in reports fetches on Linux only; elsewhere there is nothing to keep.
    usable_ = true;
#endif
}

FetchRecord FetchRecord::OfUser(std::string hostFolder) {
    return FetchRecord(RecordFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")), std::move(hostFolder));
}

#if !defined(_WIN32)
namespace linux_layer = vardel::platform::linux_layer;

SiteOutcomes FetchRecord::Read() const {
    if (!usable_) return {};
    std::string text;
    if (linux_layer::ReadWholeFile(file_, text) != linux_layer::ReadOutcome::Read) return {};
    return ParseRecord(text, hostFolder_);
}

bool FetchRecord::Keep(FetchOutcome& fetch, std::int64_t now) {
    if (!usable_) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), ec);
    // Read, changed and replaced under the folder's lock: another run's entry
    // written in between is kept.
    fetch.site = RecordField(fetch.site);
    fetch.address = RecordField(fetch.address);
    fetch.reason = RecordField(fetch.reason);
    const linux_layer::FolderLock lock(file_);
    SiteOutcomes outcomes = Read();
    const std::string key = SiteKey(fetch.site);
    const auto entry = outcomes.find(key);
    if (entry != outcomes.end() && entry->second.SameAs(fetch) && entry->second.since > 0) {
        fetch.since = entry->second.since;
        return true;
    }
    fetch.since = now;
    outcomes[key] = fetch;
    // Not flushed to disk: a record lost to a crash of the system costs one early
    // fetch, and runs that flip between a 200 and a 304 write nothing at all.
    if (!linux_layer::ReplaceFileContent(file_, RecordText(hostFolder_, outcomes),
                                         linux_layer::Durability::Unsynced))
        usable_ = false;
    return usable_;
}
#else
SiteOutcomes FetchRecord::Read() const { return {}; }
bool FetchRecord::Keep(FetchOutcome&, std::int64_t) { return false; }
#endif

}  // namespace newsmeter
