// The Linux layer's HTTP cache: the last response of each address, so that a
// fetch can be revalidated with the server (a 304 gives the stored body) and can
// honour a server's request to wait (Retry-After), as the system's URL cache does
// for the components on Windows.
//
// One file per address in the user's cache folder ($XDG_CACHE_HOME/vardel/, else
// ~/.cache/vardel/), named by a hash of the address; each holds the address, the
// validators, the end of a hold-off and the body with its length and checksum. A
// file is replaced atomically (a temporary file in the same folder, then a
// rename), so a reader sees the old entry or the new one; a file that does not
// read back exactly (cut, altered, another address) counts as no entry. The
// folder is kept under a size bound by removing the entries used least recently.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/feed_limits.h"

namespace vardel::platform::linux_layer {

inline constexpr std::uint64_t kHttpCacheMaxBytes = 64u * 1024u * 1024u;
// An entry holds at most the largest body a response may have (a feed's,
// platform/feed_limits.h) and a head of this size (the address and the
// validators); a larger file is no entry, and is not read.
inline constexpr std::uint64_t kMaxEntryHeadBytes = 64u * 1024u;
inline constexpr std::uint64_t kMaxEntryBytes = platform::kMaxFeedBytes + kMaxEntryHeadBytes;
// A Retry-After further ahead than this (or a stored hold-off that reads so, the
// clock having been set back) holds off no longer than this.
inline constexpr std::int64_t kMaxRetryAfterSeconds = 24 * 60 * 60;
// How finely the size bound tells the entries used least recently apart.
inline constexpr std::int64_t kUsedGrainSeconds = 60 * 60;

struct CachedResponse {
    std::string etag;          // "" for none
    std::string lastModified;  // "" for none
    std::int64_t retryUntil = 0;  // no request before this (seconds since 1970); 0: none
    // Why: the status of the answer that asked to wait (429, 503), and how many
    // such answers without a time of their own came in a row (the back-off step).
    int waitStatus = 0;
    int backOffSteps = 0;
    // The body serves without a request before this (seconds since 1970); 0: it
    // is revalidated at its next use.
    std::int64_t freshUntil = 0;
    bool revalidate = false;  // no-cache or must-revalidate: never served stale
    // The body's own Cache-Control (every line, joined by ", "), Pragma and
    // Expires ("" for none): they still decide its freshness when a 304 that
    // confirms it does not repeat them. Entries written before these were kept
    // have none.
    std::string cacheControl, pragma, expires;
    std::int64_t goneSince = 0;  // the address answered 410 Gone then; 0: it did not
    // The body was reached through permanent redirects only, at this address
    // (http_moved.h); "" when not.
    std::string movedTo;
    bool hasBody = false;
    std::string body;
    std::uint64_t bodyHash = 0;  // set when read; for telling an unchanged body
    std::int64_t usedAt = 0;     // set when read: when the entry was last stored or marked used

    // The server asked not to be asked again before retryUntil, and that is still
    // ahead of now (by at most the longest hold-off).
    bool HeldOff(std::int64_t now) const;
    // The stored body is still fresh at now (by at most the longest lifetime).
    bool Fresh(std::int64_t now) const;
};

class HttpCache {
public:
    using WallClock = std::function<std::int64_t()>;  // seconds since 1970

    explicit HttpCache(std::string folder, std::uint64_t maxBytes = kHttpCacheMaxBytes, WallClock now = {});

    // The stored response of the address; nothing when there is none or its file
    // does not read back exactly.
    std::optional<CachedResponse> Find(std::string_view url) const;
    // Stores the response of the address in place of the one before, then trims
    // the folder to the size bound (the new entry stays). False when it was not
    // written (an entry larger than the bound or kMaxEntryBytes, a head larger
    // than kMaxEntryHeadBytes, an address with a line break, a folder that cannot
    // be made).
    bool Store(std::string_view url, const CachedResponse& response);
    // Removes the address's entry.
    void Erase(std::string_view url);
    // Marks the entry as just used, for the size bound, unless it was marked
    // within kUsedGrainSeconds (usedAt of what Find gave): an answer that changes
    // nothing writes nothing, not even the file's time, for an hour.
    void Touch(std::string_view url, std::int64_t usedAt);

    std::int64_t Now() const;
    // The file of the address's entry.
    std::string FileOf(std::string_view url) const;
    const std::string& Folder() const { return folder_; }

private:
    void Trim(const std::string& keep);

    std::string folder_;
    std::uint64_t maxBytes_;
    WallClock now_;
};

// Why the stored entry makes no request now, when it makes none, for a person:
// the address is gone ("gone since 10:40", a 410), its body is still fresh (""),
// or the server asked to wait ("waiting until 10:40 (HTTP 429)"); times are
// local, with the date when not of today.
std::optional<std::string> NoRequestReason(const CachedResponse& stored, std::int64_t now);

// The same for the address's entry in the user's cache, where it is not fresh:
// "" when a request would go out now, or the entry is fresh.
std::string WaitOfAddress(std::string_view url);

// The address the entry of url was last reached at through permanent redirects
// only; "" when none (or no entry).
std::string MovedAddressOf(std::string_view url);

// The lock of one address among every process and thread of the user that
// fetches it through the cache: a transfer holds it from its request until its
// answer is stored, so that runs that start together make one request and the
// later ones take the first one's answer from the cache. A byte of the file
// "locks" in the cache folder (chosen by a hash of the address) is locked with
// an open file description lock, which the kernel drops when its holder ends,
// however it ends. The file is never written.
class AddressLock {
public:
    // Takes the lock, waiting at most waitMs (checking every few milliseconds);
    // not held when the wait ran out or there is no lock to be had (no folder).
    AddressLock(const std::string& folder, std::string_view url, long waitMs);
    ~AddressLock();
    AddressLock(const AddressLock&) = delete;
    AddressLock& operator=(const AddressLock&) = delete;

    bool Held() const { return held_; }
    // Another transfer of the address held it when this one came.
    bool Waited() const { return waited_; }

private:
    int fd_ = -1;
    bool held_ = false;
    bool waited_ = false;
};

// The cache folder for these values of XDG_CACHE_HOME and HOME (either may be
// null): "$XDG_CACHE_HOME/vardel" when that is an absolute path, else
// "$HOME/.cache/vardel"; "" when neither is usable.
std::string HttpCacheFolder(const char* xdgCacheHome, const char* home);

// The time a Retry-After value names, seconds since 1970: a number of seconds
// after now, or an HTTP date; at most kMaxRetryAfterSeconds ahead. Nothing for a
// value that is neither, or names no time after now.
std::optional<std::int64_t> RetryAfterUntil(std::string_view value, std::int64_t now);

// An HTTP date (IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", or the obsolete
// RFC 850 and asctime forms) as seconds since 1970.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

}  // namespace vardel::platform::linux_layer
