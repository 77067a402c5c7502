#include "platform/linux/http_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/linux/atomic_file.h"
#include "platform/linux/http_freshness.h"

namespace vardel::platform::linux_layer {
namespace {

constexpr std::string_view kMagic = "vardel-http-cache 1\n";
constexpr std::string_view kEntrySuffix = ".http";
// Temporary files older than this belong to a writer that was killed.
constexpr std::int64_t kStaleTemporarySeconds = 60 * 60;

std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3u;
    }
    return hash;
}

std::string Hex16(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Reads "key value\n" at pos; false when the line is not that key's.
bool ReadLine(std::string_view file, std::size_t& pos, std::string_view key, std::string_view& value) {
    const std::size_t end = file.find('\n', pos);
    if (end == std::string_view::npos) return false;
    const std::string_view line = file.substr(pos, end - pos);
    if (line.size() < key.size() + 1 || line.substr(0, key.size()) != key || line[key.size()] != ' ') return false;
    value = line.substr(key.size() + 1);
    pos = end + 1;
    return true;
}

// A decimal number of up to 19 digits, all of the text.
std::optional<std::uint64_t> Decimal(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The entry the file holds; its bytes become the body (no copy of it is made).
std::optional<CachedResponse> ParseEntry(std::string&& bytes, std::string_view url) {
    const std::string_view file = bytes;
    if (file.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    std::size_t pos = kMagic.size();
    std::string_view storedUrl, etag, lastModified, retryUntil, body;
    if (!ReadLine(file, pos, "url", storedUrl) || storedUrl != url) return std::nullopt;
    if (!ReadLine(file, pos, "etag", etag) || !ReadLine(file, pos, "last-modified", lastModified) ||
        !ReadLine(file, pos, "retry-until", retryUntil))
        return std::nullopt;
    // Optional numbers, each written only when it is not 0.
    constexpr std::string_view kNumberKeys[] = {"wait-status", "back-off", "fresh-until", "revalidate",
                                                "gone-since"};
    std::int64_t numberValues[std::size(kNumberKeys)] = {};
    for (std::size_t i = 0; i < std::size(kNumberKeys); ++i) {
        std::string_view text;
        if (!ReadLine(file, pos, kNumberKeys[i], text)) continue;
        const std::optional<std::uint64_t> value = Decimal(text);
        if (!value || *value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        numberValues[i] = static_cast<std::int64_t>(*value);
    }
    std::string_view movedTo;
    ReadLine(file, pos, "moved-to", movedTo);
    // Optional texts, each written only when not empty.
    constexpr std::string_view kTextKeys[] = {"cache-control", "pragma", "expires"};
    std::string_view textValues[std::size(kTextKeys)] = {};
    for (std::size_t i = 0; i < std::size(kTextKeys); ++i) ReadLine(file, pos, kTextKeys[i], textValues[i]);
    if (!ReadLine(file, pos, "body", body)) return std::nullopt;
    if (pos >= file.size() || file[pos] != '\n') return std::nullopt;
    ++pos;
    const std::string_view rest = file.substr(pos);

    CachedResponse response;
    response.etag = etag;
    response.lastModified = lastModified;
    const std::optional<std::uint64_t> until = Decimal(retryUntil);
    if (!until || *until > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    response.retryUntil = static_cast<std::int64_t>(*until);
    response.waitStatus = static_cast<int>(std::min<std::int64_t>(numberValues[0], 999));
    response.backOffSteps = static_cast<int>(std::min<std::int64_t>(numberValues[1], 64));
    response.freshUntil = numberValues[2];
    response.revalidate = numberValues[3] != 0;
    response.goneSince = numberValues[4];
    response.movedTo = movedTo;
    response.cacheControl = textValues[0];
    response.pragma = textValues[1];
    response.expires = textValues[2];
    if (body == "none") return rest.empty() ? std::optional(response) : std::nullopt;

    const std::size_t blank = body.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint64_t> length = Decimal(body.substr(0, blank));
    if (!length || *length != rest.size()) return std::nullopt;
    const std::uint64_t hash = Fnv1a(rest);
    if (body.substr(blank + 1) != Hex16(hash)) return std::nullopt;
    response.hasBody = true;
    response.bodyHash = hash;
    bytes.erase(0, pos);
    response.body = std::move(bytes);
    return response;
}

std::string SerializeEntry(std::string_view url, const CachedResponse& response) {
    std::string file(kMagic);
    file += "url ";
    file += url;
    file += "\netag ";
    file += response.etag;
    file += "\nlast-modified ";
    file += response.lastModified;
    file += "\nretry-until ";
    file += std::to_string(response.retryUntil);
    const std::pair<std::string_view, std::int64_t> numbers[] = {
        {"wait-status", response.waitStatus}, {"back-off", response.backOffSteps},
        {"fresh-until", response.freshUntil}, {"revalidate", response.revalidate ? 1 : 0},
        {"gone-since", response.goneSince}};
    for (const auto& [key, value] : numbers) {
        if (value <= 0) continue;
        file += '\n';
        file += key;
        file += ' ';
        file += std::to_string(value);
    }
    if (!response.movedTo.empty()) {
        file += "\nmoved-to ";
        file += response.movedTo;
    }
    const std::pair<std::string_view, std::string_view> texts[] = {
        {"cache-control", response.cacheControl}, {"pragma", response.pragma}, {"expires", response.expires}};
    for (const auto& [key, value] : texts) {
        if (value.empty()) continue;
        file += '\n';
        file += key;
        file += ' ';
        file += value;
    }
    if (response.hasBody) {
        file += "\nbody ";
        file += std::to_string(response.body.size());
        file += ' ';
        file += Hex16(Fnv1a(response.body));
    } else {
        file += "\nbody none";
    }
    file += "\n\n";
    if (response.hasBody) file += response.body;
    return file;
}

// Makes the folder and any missing parent, private to the user.
bool MakeFolders(const std::string& folder) {
    struct stat existing {};
    if (stat(folder.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return true;
    for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsHexName(std::string_view name) {
    if (name.size() < 16) return false;
    for (char c : name.substr(0, 16))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- The entry read last ----------------------------------------------------------

// One fetch asks for its address's entry several times (before the request,
// after the answer, when the answer is kept for the plug-in's load): the entry
// read last is kept, its head in memory and its file held open, and serves again
// while the path names that same file, unchanged; its body, checked when first
// read, is read again from the file, unchecked. Holding the file open keeps its
// inode number from going to another file, so that (device, inode) tells a
// file another process put in its place (a writer replaces the file whole),
// and the size and the times of change tell one changed in place. Our own
// writes and removals forget it as well.
class LastEntry {
public:
    LastEntry() = default;
    LastEntry(const LastEntry&) = delete;
    LastEntry& operator=(const LastEntry&) = delete;
    ~LastEntry() { Drop(); }

    // The entry of url kept for path, when st (of the path, just now) is still
    // its file's and its body reads again.
    std::optional<CachedResponse> Find(const std::string& path, std::string_view url, const struct stat& st) {
        const std::lock_guard lock(mutex_);
        if (!Holds(path, url, st)) return std::nullopt;
        CachedResponse response = head_;
        if (response.hasBody && !ReadAt(bodyAt_, bodySize_, response.body)) return std::nullopt;
        return response;
    }
    // Where the entry kept (as Find tells it) was reached through permanent
    // redirects; nothing when it is not kept.
    std::optional<std::string> MovedTo(const std::string& path, std::string_view url, const struct stat& st) {
        const std::lock_guard lock(mutex_);
        if (!Holds(path, url, st)) return std::nullopt;
        return head_.movedTo;
    }
    // Keeps the entry of url read from the open file fd (whose ownership passes
    // here) at path, whose status st was when it was read: head is the entry
    // without its body, which is the file's last bodySize bytes.
    void Keep(const std::string& path, std::string_view url, int fd, const struct stat& st,
              const CachedResponse& head, std::uint64_t bodySize) {
        const std::lock_guard lock(mutex_);
        Drop();
        path_ = path;
        url_ = url;
        fd_ = fd;
        version_ = FileVersion::Of(st);
        head_ = head;
        bodySize_ = bodySize;
        bodyAt_ = static_cast<std::uint64_t>(st.st_size) - bodySize;
    }
    void Forget(const std::string& path) {
        const std::lock_guard lock(mutex_);
        if (path == path_) Drop();
    }

private:
    bool Holds(const std::string& path, std::string_view url, const struct stat& st) const {
        return fd_ >= 0 && path == path_ && url == url_ && FileVersion::Of(st) == version_;
    }
    bool ReadAt(std::uint64_t offset, std::uint64_t size, std::string& bytes) const {
        bytes.resize(static_cast<std::size_t>(size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = pread(fd_, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    void Drop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        path_.clear();
        url_.clear();
        head_ = CachedResponse{};
    }

    std::mutex mutex_;
    std::string path_, url_;
    int fd_ = -1;
    FileVersion version_;
    CachedResponse head_;  // without the body
    std::uint64_t bodyAt_ = 0, bodySize_ = 0;
};

LastEntry& EntryReadLast() {
    static LastEntry entry;
    return entry;
}

// ---- HTTP dates ----------------------------------------------------------------

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

class DateReader {
public:
    explicit DateReader(std::string_view text) : text_(text) {}

    bool Char(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    void Blanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }
    // 1 to maxDigits digits.
    bool Number(int maxDigits, int& value) {
        int digits = 0;
        value = 0;
        while (digits < maxDigits && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_++] - '0');
            ++digits;
        }
        return digits > 0;
    }
    bool Digits(int count, int& value) {
        const std::size_t start = pos_;
        return Number(count, value) && pos_ - start == static_cast<std::size_t>(count);
    }
    bool Letters(std::string_view& word) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && ((text_[pos_] >= 'A' && text_[pos_] <= 'Z') || (text_[pos_] >= 'a' && text_[pos_] <= 'z')))
            ++pos_;
        word = text_.substr(start, pos_ - start);
        return !word.empty();
    }
    bool Month(int& month) {
        static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::string_view word;
        if (!Letters(word)) return false;
        for (int m = 0; m < 12; ++m)
            if (word == kMonths[m]) {
                month = m + 1;
                return true;
            }
        return false;
    }
    bool Time(int& hour, int& minute, int& second) {
        return Digits(2, hour) && Char(':') && Digits(2, minute) && Char(':') && Digits(2, second);
    }
    bool AtEnd() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<std::int64_t> Seconds(int year, int month, int day, int hour, int minute, int second) {
    static constexpr int kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDaysIn[month - 1] || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
           minute * 60 + second;
}

// A moment for a person, in local time: "10:40" on the day of now, else
// "2026-12-15 10:40".
std::string LocalTimeText(std::int64_t secondsSince1970, std::int64_t now) {
    const auto t = static_cast<std::time_t>(secondsSince1970);
    const auto today = static_cast<std::time_t>(now);
    std::tm when{}, day{};
    localtime_r(&t, &when);
    localtime_r(&today, &day);
    const bool sameDay = when.tm_year == day.tm_year && when.tm_yday == day.tm_yday;
    char text[40];
    std::strftime(text, sizeof text, sameDay ? "%H:%M" : "%Y-%m-%d %H:%M", &when);
    return text;
}

}  // namespace

std::optional<std::string> NoRequestReason(const CachedResponse& stored, std::int64_t now) {
    if (stored.goneSince > 0) return "gone since " + LocalTimeText(stored.goneSince, now);
    if (stored.Fresh(now)) return std::string();
    if (stored.HeldOff(now)) {
        std::string why = "waiting until " + LocalTimeText(stored.retryUntil, now);
        if (stored.waitStatus > 0) why += " (HTTP " + std::to_string(stored.waitStatus) + ")";
        return why;
    }
    return std::nullopt;
}

std::string WaitOfAddress(std::string_view url) {
    const std::string folder = HttpCacheFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    if (folder.empty()) return {};
    const HttpCache cache(folder);
    const std::optional<CachedResponse> stored = cache.Find(url);
    return stored ? NoRequestReason(*stored, cache.Now()).value_or(std::string()) : std::string();
}

std::string MovedAddressOf(std::string_view url) {
    const std::string folder = HttpCacheFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    if (folder.empty()) return {};
    // Asked after every fetch: the entry that fetch read serves where it is
    // still the file's, else only the head is read, not the body (a damaged
    // body costs one more look at the next fetch, no wrong address: the head
    // names the address it belongs to).
    const std::string path = HttpCache(folder).FileOf(url);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        if (std::optional<std::string> kept = EntryReadLast().MovedTo(path, url, st)) return *kept;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    std::string head(kMaxEntryHeadBytes, '\0');
    ssize_t got = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, head.data(), head.size()) : -1;
    close(fd);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t end = head.find("\n\n");
    if (head.substr(0, kMagic.size()) != kMagic || end == std::string::npos) return {};
    const std::string_view lines = std::string_view(head).substr(0, end + 1);
    if (lines.substr(kMagic.size(), 4) != "url " || lines.substr(kMagic.size() + 4, url.size() + 1) != std::string(url) + "\n")
        return {};
    const std::size_t moved = lines.find("\nmoved-to ");
    if (moved == std::string_view::npos) return {};
    const std::size_t start = moved + 10;
    return std::string(lines.substr(start, lines.find('\n', start) - start));
}

bool CachedResponse::HeldOff(std::int64_t now) const {
    return retryUntil > now && retryUntil - now <= kMaxRetryAfterSeconds;
}

bool CachedResponse::Fresh(std::int64_t now) const {
    return hasBody && freshUntil > now && freshUntil - now <= kMaxFreshSeconds;
}

AddressLock::AddressLock(const std::string& folder, std::string_view url, long waitMs) {
    if (!MakeFolders(folder)) return;
    fd_ = open((folder + "/locks").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(Fnv1a(url) % 65521);
    lock.l_len = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (fcntl(fd_, F_OFD_SETLK, &lock) == 0) {
            held_ = true;
            return;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return;
        waited_ = true;
        if (std::chrono::steady_clock::now() >= deadline) return;
        timespec pause{0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
}

AddressLock::~AddressLock() {
    if (fd_ >= 0) close(fd_);  // drops the lock
}

HttpCache::HttpCache(std::string folder, std::uint64_t maxBytes, WallClock now)
    : folder_(std::move(folder)), maxBytes_(maxBytes), now_(now ? std::move(now) : WallClock(SystemSeconds)) {}

std::int64_t HttpCache::Now() const { return now_(); }

std::string HttpCache::FileOf(std::string_view url) const {
    return folder_ + "/" + Hex16(Fnv1a(url)) + std::string(kEntrySuffix);
}

std::optional<CachedResponse> HttpCache::Find(std::string_view url) const {
    const std::string path = FileOf(url);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        EntryReadLast().Forget(path);
        return std::nullopt;
    }
    if (std::optional<CachedResponse> kept = EntryReadLast().Find(path, url, st)) return kept;
    // Opened without waiting, so that a FIFO by that name cannot hang the fetch;
    // only a regular file is read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string file;
    ReadFailure failure;
    std::optional<CachedResponse> response;
    // The status from before the read: a change made in place while it read
    // makes the next Find read again.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ReadOpenFile(fd, static_cast<std::uint64_t>(st.st_size), kMaxEntryBytes, file, failure) == ReadOutcome::Read)
        response = ParseEntry(std::move(file), url);
    if (!response) {
        close(fd);
        return std::nullopt;
    }
    response->usedAt = st.st_mtim.tv_sec;
    std::string body = std::move(response->body);
    response->body.clear();
    EntryReadLast().Keep(path, url, fd, st, *response, body.size());
    response->body = std::move(body);
    return response;
}

bool HttpCache::Store(std::string_view url, const CachedResponse& response) {
    if (HasLineBreak(url) || HasLineBreak(response.etag) || HasLineBreak(response.lastModified) ||
        HasLineBreak(response.movedTo) || HasLineBreak(response.cacheControl) || HasLineBreak(response.pragma) ||
        HasLineBreak(response.expires))
        return false;
    const std::string file = SerializeEntry(url, response);
    const std::size_t head = file.size() - (response.hasBody ? response.body.size() : 0);
    if (file.size() > maxBytes_ || file.size() > kMaxEntryBytes || head > kMaxEntryHeadBytes || !MakeFolders(folder_))
        return false;
    const std::string path = FileOf(url);
    // Not flushed to disk: an entry is checked when read, so one that a crash
    // damaged counts as none and is fetched again.
    const bool replaced = ReplaceFileContent(path, file, Durability::Unsynced);
    EntryReadLast().Forget(path);
    if (!replaced) return false;
    Trim(path);
    return true;
}

void HttpCache::Erase(std::string_view url) {
    const std::string path = FileOf(url);
    std::remove(path.c_str());
    EntryReadLast().Forget(path);
}

void HttpCache::Touch(std::string_view url, std::int64_t usedAt) {
    const std::int64_t now = Now();
    if (usedAt <= now && now - usedAt < kUsedGrainSeconds) return;
    const std::string path = FileOf(url);
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    EntryReadLast().Forget(path);
}

void HttpCache::Trim(const std::string& keep) {
    struct Entry {
        std::string path;
        std::uint64_t size;
        timespec used;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    DIR* dir = opendir(folder_.c_str());
    if (!dir) return;
    const std::int64_t now = SystemSeconds();
    while (const dirent* d = readdir(dir)) {
        const std::string_view name = d->d_name;
        if (!IsHexName(name)) continue;
        const std::string path = folder_ + "/" + std::string(name);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::string_view rest = name.substr(16);
        if (rest == kEntrySuffix) {
            entries.push_back({path, static_cast<std::uint64_t>(st.st_size), st.st_mtim});
            total += static_cast<std::uint64_t>(st.st_size);
        } else if (rest.substr(0, kEntrySuffix.size() + 1) == ".http." && rest.ends_with(".tmp") &&
                   now - st.st_mtim.tv_sec > kStaleTemporarySeconds) {
            std::remove(path.c_str());
        }
    }
    closedir(dir);
    if (total <= maxBytes_) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.used.tv_sec != b.used.tv_sec) return a.used.tv_sec < b.used.tv_sec;
        return a.used.tv_nsec < b.used.tv_nsec;
    });
    for (const Entry& entry : entries) {
        if (total <= maxBytes_) break;
        if (entry.path == keep) continue;
        if (std::remove(entry.path.c_str()) == 0) total -= entry.size;
    }
}

std::string HttpCacheFolder(const char* xdgCacheHome, const char* home) {
    // Relative values are to be ignored, as the base-directory rules say.
    if (xdgCacheHome && xdgCacheHome[0] == '/') return std::string(xdgCacheHome) + "/vardel";
    if (home && home[0] == '/') return std::string(home) + "/.cache/vardel";
    return {};
}

std::optional<std::int64_t> RetryAfterUntil(std::string_view value, std::int64_t now) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    std::int64_t until;
    if (value.find_first_not_of("0123456789") == std::string_view::npos) {
        // Any number of seconds beyond the longest hold-off is the longest hold-off.
        const std::optional<std::uint64_t> seconds = value.size() <= 19 ? Decimal(value) : std::nullopt;
        const std::int64_t delay = seconds && *seconds < static_cast<std::uint64_t>(kMaxRetryAfterSeconds)
                                       ? static_cast<std::int64_t>(*seconds)
                                       : kMaxRetryAfterSeconds;
        until = now + delay;
    } else {
        const std::optional<std::int64_t> date = ParseHttpDate(value);
        if (!date) return std::nullopt;
        until = std::min(*date, now + kMaxRetryAfterSeconds);
    }
    if (until <= now) return std::nullopt;
    return until;
}

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
    DateReader r(text);
    std::string_view weekday;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!r.Letters(weekday)) return std::nullopt;
    if (r.Char(',')) {
        r.Blanks();
        if (!r.Digits(2, day)) return std::nullopt;
        if (r.Char('-')) {
            // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year names the
            // nearest such year, taken here as 1970 to 2069.
            if (!r.Month(month) || !r.Char('-') || !r.Digits(2, year)) return std::nullopt;
            year += year < 70 ? 2000 : 1900;
        } else {
            // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
            if (!r.Char(' ') || !r.Month(month) || !r.Char(' ') || !r.Digits(4, year)) return std::nullopt;
        }
        std::string_view zone;
        if (!r.Char(' ') || !r.Time(hour, minute, second) || !r.Char(' ') || !r.Letters(zone) || zone != "GMT" ||
            !r.AtEnd())
            return std::nullopt;
    } else {
        // asctime: "Sun Nov  6 08:49:37 1994"
        if (!r.Char(' ') || !r.Month(month) || !r.Char(' ')) return std::nullopt;
        r.Blanks();
        if (!r.Number(2, day) || !r.Char(' ') || !r.Time(hour, minute, second) || !r.Char(' ') || !r.Digits(4, year) ||
            !r.AtEnd())
            return std::nullopt;
    }
    return Seconds(year, month, day, hour, minute, second);
}

}  // namespace vardel::platform::linux_layer
