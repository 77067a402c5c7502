#include "host/state/fetch_record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/files/shared_file.h"
#include "host/state/record_lines.h"
#include "platform/addresses.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace newsmeter {
namespace {

constexpr std::string_view kHeader = "newsmeter fetches 1";
constexpr std::string_view kSuffix = ".fetches";
constexpr std::size_t kMaxAddressBytes = 255;

// A field of a line (RecordField) of at most kMaxRecordField bytes of UTF-8, cut
// between characters.
std::string Field(std::string_view text) {
    if (text.size() > kMaxRecordField) {
        std::size_t end = kMaxRecordField;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
    }
    return RecordField(text);
}

// The latest entries, as many as a record keeps: the oldest go first.
void KeepLatest(SiteOutcomes& outcomes) {
    if (outcomes.size() <= kMaxRecordEntries) return;
    std::vector<std::int64_t> times;
    times.reserve(outcomes.size());
    for (const auto& entry : outcomes) times.push_back(entry.second.since);
    const auto cut = times.end() - static_cast<std::ptrdiff_t>(kMaxRecordEntries);
    std::nth_element(times.begin(), cut, times.end());
    const std::int64_t oldestKept = *cut;
    // Entries older than the oldest kept go; of those as old, as many as fit stay.
    std::size_t asOld = static_cast<std::size_t>(std::count(cut, times.end(), oldestKept));
    for (auto it = outcomes.begin(); it != outcomes.end();) {
        const std::int64_t since = it->second.since;
        const bool keep = since > oldestKept || (since == oldestKept && asOld > 0 && asOld--);
        it = keep ? std::next(it) : outcomes.erase(it);
    }
}

}  // namespace

std::string RecordText(std::string_view hostFolder, const SiteOutcomes& given) {
    SiteOutcomes outcomes = given;
    KeepLatest(outcomes);
    std::string text(kHeader);
    text += '\t';
    text += Field(hostFolder);
    text += '\n';
    for (const auto& [key, fetch] : outcomes) {
        text += Field(key) + '\t' + std::to_string(fetch.outcome) + '\t' + std::to_string(fetch.httpStatus) + '\t' +
                std::to_string(fetch.since) + '\t' + Field(fetch.site) + '\t' + Field(fetch.address) + '\t' +
                Field(fetch.reason) + '\n';
    }
    return text;
}

SiteOutcomes ParseRecord(std::string_view text, std::string_view hostFolder) {
    SiteOutcomes outcomes;
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos) return outcomes;
    const std::vector<std::string_view> header = SplitTabs(text.substr(0, firstEnd));
    if (header.size() != 2 || header[0] != kHeader || header[1] != Field(hostFolder)) return outcomes;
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
        fetch.address = vardel::platform::WithoutUserinfo(fields[5]);  // a record of older runs
        fetch.reason = fields[6];
        outcomes[std::string(fields[0])] = std::move(fetch);
    }
    return outcomes;
}

SiteOutcomes OfCurrentAddresses(const SiteOutcomes& outcomes, const std::map<std::string, std::string>& addresses) {
    SiteOutcomes current;
    for (const auto& [key, fetch] : outcomes) {
        const auto address = addresses.find(key);
        if (address != addresses.end() && Field(address->second) == fetch.address) current.emplace(key, fetch);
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
        addresses.emplace(SiteKey(toUtf8(std::string_view(line).substr(0, eq))),
                          vardel::platform::WithoutUserinfo(toUtf8(address)));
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
    if (recordFolder.empty()) {
#if !defined(_WIN32)
        problem_ = "there is no cache folder for the fetch record (neither XDG_CACHE_HOME nor HOME names an "
                   "absolute path)";
#endif
        return;
    }
    file_ = recordFolder + "/" + HashName(hostFolder_) + std::string(kSuffix);
#if !defined(_WIN32)
    // The plug-in reports fetches on Linux only; elsewhere there is nothing to keep.
    usable_ = true;
#endif
}

std::string FetchRecord::ProblemToTell() const {
    if (problem_.empty() || told_) return {};
    told_ = true;
    return problem_;
}

bool FetchRecord::Refuse(std::string problem) {
    problem_ = std::move(problem) + "; this run keeps what the fetches came to to itself";
    usable_ = false;
    return false;
}

FetchRecord FetchRecord::OfUser(std::string hostFolder) {
    return FetchRecord(RecordFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")), std::move(hostFolder));
}

#if !defined(_WIN32)
SiteOutcomes FetchRecord::Read() const {
    if (!usable_) return {};
    const SharedFileRead read = ReadSharedFile(file_, "the fetch record", kMaxRecordBytes);
    if (read.state == FileState::Refused) {
        problem_ = read.problem;
        return {};
    }
    return ParseRecord(read.bytes, hostFolder_);
}

std::string FetchRecord::WhyNotKept() const {
    if (file_.empty()) return problem_;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path existing = fs::path(file_).parent_path();
    while (!fs::exists(existing, ec) && existing.has_relative_path()) existing = existing.parent_path();
    if (!fs::is_directory(existing, ec))
        return "cannot keep the fetch record " + file_ + ": " + existing.string() + " is no folder";
    if (access(existing.c_str(), W_OK | X_OK) != 0)
        return "cannot keep the fetch record " + file_ + ": the folder " + existing.string() + " cannot be written (" +
               std::strerror(errno) + ")";
    return {};
}

bool FetchRecord::Keep(FetchOutcome& fetch, std::int64_t now) {
    if (!usable_) return false;
    fetch.site = Field(fetch.site);
    fetch.address = Field(fetch.address);
    fetch.reason = Field(fetch.reason);
    const std::string key = SiteKey(fetch.site);
    // The same outcome as the record holds (most runs): it stays as it is,
    // which a read tells without the lock, as a record is replaced whole.
    const auto holds = [&](const SiteOutcomes& outcomes) {
        const auto entry = outcomes.find(key);
        if (entry == outcomes.end() || !entry->second.SameAs(fetch) || entry->second.since <= 0) return false;
        fetch.since = entry->second.since;
        return true;
    };
    problem_.clear();
    if (const SiteOutcomes outcomes = Read(); problem_.empty() && holds(outcomes)) return true;

    const std::filesystem::path folder = std::filesystem::path(file_).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Refuse("cannot make the folder " + folder.string() + " of the fetch record (" + ec.message() + ")");
    // Read, changed and replaced under the folder's lock: another run's entry
    // written in between is kept. A record that cannot be read is left as it
    // is: writing it anew would lose the other runs' entries.
    const SharedFileLock lock(file_, "the fetch record");
    if (!lock.Held()) return Refuse(lock.Problem());
    problem_.clear();
    SiteOutcomes outcomes = Read();
    if (!problem_.empty()) return Refuse(problem_);
    if (holds(outcomes)) return true;
    fetch.since = now;
    outcomes[key] = fetch;
    // Not flushed to disk: a record lost to a crash of the system costs one early
    // fetch, and runs that flip between a 200 and a 304 write nothing at all.
    if (std::string problem = ReplaceSharedFile(file_, RecordText(hostFolder_, outcomes), "the fetch record",
                                                WriteSafety::Unflushed);
        !problem.empty())
        return Refuse(std::move(problem));
    return true;
}
#else
SiteOutcomes FetchRecord::Read() const { return {}; }
bool FetchRecord::Keep(FetchOutcome&, std::int64_t) { return false; }
std::string FetchRecord::WhyNotKept() const { return {}; }
#endif

}  // namespace newsmeter
