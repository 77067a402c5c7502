// The HTTP module: HTTP(S) transfers on libcurl, with the limits the caller
// gives (connect time-out, whole transfer, redirects, body size). Certificates are
// verified against the system's store (libcurl's defaults, never turned off
// here). libcurl never raises or blocks signals on our behalf (CURLOPT_NOSIGNAL).
//
// The module is opened once per process and keeps what the process's transfers
// share: a multi handle whose connection cache stays open between transfers (used
// by one transfer or prefetch at a time; another that comes meanwhile gets a
// multi of its own), and a share handle for TLS sessions and host names, used by
// all. A wait blocks on the transfers' sockets (curl_multi_poll) and ends at
// libcurl's own timers, or at once when stop_all wakes it.
//
// Built as a module of its own (Vardel2-http.so); the Linux layer opens it on
// first use, see http_module.h.
#include <curl/curl.h>
#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/linux/http_kept_answers.h"
#include "platform/linux/http_module.h"

namespace {

using namespace vardel::platform::linux_layer::module;

// Longest single wait: libcurl's own timers (connect time-out, whole transfer)
// end a wait earlier, so this only bounds a wait with nothing to time.
constexpr int kLongestWaitMs = 60'000;
// Addresses a transfer remembers for its loop check: far more than the redirects
// it may follow.
constexpr int kMaxVisited = 32;
// Idle connections the shared multi keeps for later transfers.
constexpr long kKeptConnections = 64;
// The Accept line of every request whose caller gives none: feeds first.
constexpr char kFeedAccept[] =
    "Accept: application/rss+xml, application/atom+xml, application/rdf+xml;q=0.9, application/xml;q=0.9, "
    "text/xml;q=0.9, */*;q=0.5";
// Multi handles waited on at once (one per thread that transfers), for stop_all.
constexpr int kMaxWaiting = 16;

double SteadySeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A byte buffer that grows by malloc.
struct Bytes {
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    Bytes() = default;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() { std::free(data); }
    bool Append(const char* bytes, std::size_t length) {
        if (size + length > capacity) {
            std::size_t wanted = capacity ? capacity * 2 : 4096;
            while (wanted < size + length) wanted *= 2;
            char* grown = static_cast<char*>(std::realloc(data, wanted));
            if (!grown) return false;
            data = grown;
            capacity = wanted;
        }
        if (length) std::memcpy(data + size, bytes, length);
        size += length;
        return true;
    }
};

// The module uses no C++ runtime (every library it links is one more place the
// loader searches for each of libcurl's symbols): texts are C strings, owned as
// the comments say.
struct Transfer {
    CURL* curl = nullptr;
    const vardel_http_request* request = nullptr;
    curl_slist* headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    double started = 0;
    std::size_t received = 0;
    bool stoppedByReceiver = false;
    bool tooLarge = false;
    bool redirectLoop = false;
    bool ended = false;
    char* visited[kMaxVisited] = {};  // the address of each response so far (curl_free)
    int visitedCount = 0;
    char* location = nullptr;         // of the response whose head is being read (free)
    // A prefetch records the answer: the final response's head and its body.
    bool recording = false;
    bool recordFailed = false;
    Bytes head;
    Bytes body;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        for (int i = 0; i < visitedCount; ++i) curl_free(visited[i]);
        std::free(location);
        curl_slist_free_all(headers);
        if (curl) curl_easy_cleanup(curl);
    }
    void SetLocation(std::string_view value) {
        std::free(location);
        location = value.empty() ? nullptr : strndup(value.data(), value.size());
    }
};

long ResponseStatus(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

bool IsRedirect(long status) { return status >= 300 && status < 400; }

// Every body counts against the limit, a 3xx's too.
std::size_t ReceiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    const long status = ResponseStatus(transfer->curl);
    transfer->received += bytes;
    if (transfer->received > transfer->request->max_body_bytes) {
        transfer->tooLarge = true;
        return 0;
    }
    // The body of a 3xx that is not followed (no Location) is not the document.
    if (IsRedirect(status)) return bytes;
    if (transfer->recording && !transfer->body.Append(data, bytes)) transfer->recordFailed = true;
    const vardel_http_request* request = transfer->request;
    if (request->on_body && !request->on_body(request->context, status, data, bytes)) {
        transfer->stoppedByReceiver = true;
        return 0;
    }
    return bytes;
}

// url made absolute against base (when given) and written the way libcurl
// writes addresses (for curl_free); null when it is none.
char* AbsoluteUrl(const char* base, const char* url) {
    char* absolute = nullptr;
    CURLU* handle = curl_url();
    if (handle && (!base || curl_url_set(handle, CURLUPART_URL, base, 0) == CURLUE_OK) &&
        curl_url_set(handle, CURLUPART_URL, url, 0) == CURLUE_OK) {
        if (curl_url_get(handle, CURLUPART_URL, &absolute, 0) != CURLUE_OK) absolute = nullptr;
    }
    curl_url_cleanup(handle);
    return absolute;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Notes the Location of the response whose head is read; at the end of the head,
// false when it is a redirect back to an address this transfer has had a response
// from.
bool NoLoop(Transfer& transfer, std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
        transfer.SetLocation({});
        return true;
    }
    if (StartsWithIgnoringCase(line, "location:")) {
        std::string_view value = line.substr(9);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        transfer.SetLocation(value);
        return true;
    }
    if (!line.empty()) return true;
    const long status = ResponseStatus(transfer.curl);
    if (status < 200) return true;  // 1xx: the response is still to come
    char* address = nullptr;
    if (curl_easy_getinfo(transfer.curl, CURLINFO_EFFECTIVE_URL, &address) != CURLE_OK || !address) return true;
    if (transfer.visitedCount < kMaxVisited)
        if (char* visited = AbsoluteUrl(nullptr, address)) transfer.visited[transfer.visitedCount++] = visited;
    if (!IsRedirect(status) || !transfer.location) return true;
    char* target = AbsoluteUrl(address, transfer.location);
    bool loop = false;
    for (int i = 0; target && i < transfer.visitedCount && !loop; ++i)
        loop = std::strcmp(transfer.visited[i], target) == 0;
    curl_free(target);
    return !loop;
}

std::size_t ReceiveHeaderLine(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    std::size_t length = bytes;
    while (length > 0 && (data[length - 1] == '\n' || data[length - 1] == '\r')) --length;
    const vardel_http_request* request = transfer->request;
    if (request->on_header_line) request->on_header_line(request->context, data, length);
    if (transfer->recording) {
        // Every response's head is kept, redirects included, as the transfer
        // itself would hand them on (the layer tells moved feeds by them).
        if (!transfer->head.Append(data, length) || !transfer->head.Append("\n", 1)) transfer->recordFailed = true;
    }
    if (!NoLoop(*transfer, std::string_view(data, length))) {
        transfer->redirectLoop = true;
        return 0;
    }
    return bytes;
}

// The body of a redirect that is followed never reaches ReceiveBody (libcurl
// reads it past, to keep the connection): it is counted here, as it arrives.
int WatchProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(context);
    if (!IsRedirect(ResponseStatus(transfer->curl)) ||
        static_cast<std::size_t>(downloaded) <= transfer->request->max_body_bytes)
        return 0;
    transfer->tooLarge = true;
    return 1;
}

// Whether the address names a scheme of its own other than http and https
// ("file:", "javascript:"); a relative address names none.
bool HasOtherScheme(const char* address) {
    std::size_t i = 0;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(address[0])) return false;
    while (isLetter(address[i]) || (address[i] >= '0' && address[i] <= '9') || address[i] == '+' ||
           address[i] == '-' || address[i] == '.')
        ++i;
    if (address[i] != ':') return false;
    const std::string_view scheme(address, i);
    return !(scheme.size() == 4 && StartsWithIgnoringCase(scheme, "http")) &&
           !(scheme.size() == 5 && StartsWithIgnoringCase(scheme, "https"));
}

bool IsHttpUrl(const char* url) {
    // ASCII case folding: a locale's own rules (the Turkish dotless i) must not
    // decide what a scheme is.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto startsWith = [url, lower](std::string_view prefix) {
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (url[i] == '\0' || lower(url[i]) != prefix[i]) return false;
        return true;
    };
    return url && (startsWith("http://") || startsWith("https://"));
}

void SetError(vardel_http_outcome* outcome, const char* text) {
    std::snprintf(outcome->error, sizeof outcome->error, "%s", text);
}

// "larger than 16 MiB unpacked", or the bytes for a size that is no whole number
// of MiB.
void SetTooLargeError(vardel_http_outcome* outcome, std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (bytes % kMiB == 0)
        std::snprintf(outcome->error, sizeof outcome->error, "larger than %zu MiB unpacked", bytes / kMiB);
    else
        std::snprintf(outcome->error, sizeof outcome->error, "larger than %zu bytes unpacked", bytes);
}

// ---- What the process's transfers share ----------------------------------------

struct Shared {
    bool initialised = false;
    CURLSH* share = nullptr;
    pthread_mutex_t shareLocks[CURL_LOCK_DATA_LAST];
    pthread_mutex_t multiInUse = PTHREAD_MUTEX_INITIALIZER;
    CURLM* multi = nullptr;  // the kept connections; owned by whoever holds multiInUse
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;  // guards the two below
    unsigned long stopGeneration = 0;
    CURLM* waiting[kMaxWaiting] = {};
};

Shared gShared;
pthread_once_t gOnce = PTHREAD_ONCE_INIT;

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
    pthread_mutex_lock(&gShared.shareLocks[data]);
}

void UnlockShare(CURL*, curl_lock_data data, void*) { pthread_mutex_unlock(&gShared.shareLocks[data]); }

void InitialiseOnce() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
    gShared.initialised = true;
    for (pthread_mutex_t& lock : gShared.shareLocks) pthread_mutex_init(&lock, nullptr);
    gShared.share = curl_share_init();
    if (!gShared.share) return;
    curl_share_setopt(gShared.share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(gShared.share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(gShared.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(gShared.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

bool Initialise() {
    pthread_once(&gOnce, InitialiseOnce);
    return gShared.initialised;
}

unsigned long StopGeneration() { return __atomic_load_n(&gShared.stopGeneration, __ATOMIC_ACQUIRE); }

// A multi handle for one run of transfers: the shared one when it is free, else
// one of its own (closed with its connections when the run ends).
class MultiUse {
public:
    MultiUse() : generation_(StopGeneration()) {
        if (pthread_mutex_trylock(&gShared.multiInUse) == 0) {
            if (!gShared.multi) gShared.multi = NewMulti();
            if (gShared.multi) {
                multi_ = gShared.multi;
                shared_ = true;
            } else {
                pthread_mutex_unlock(&gShared.multiInUse);
            }
        }
        if (!multi_) multi_ = NewMulti();
        if (multi_) Waiting(true);
    }
    ~MultiUse() {
        if (!multi_) return;
        Waiting(false);
        if (shared_)
            pthread_mutex_unlock(&gShared.multiInUse);
        else
            curl_multi_cleanup(multi_);
    }
    MultiUse(const MultiUse&) = delete;
    MultiUse& operator=(const MultiUse&) = delete;

    CURLM* Handle() const { return multi_; }
    // A stop_all came since this run began.
    bool Stopped() const { return StopGeneration() != generation_; }

private:
    static CURLM* NewMulti() {
        CURLM* multi = curl_multi_init();
        if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kKeptConnections);
        return multi;
    }
    // Enters or leaves the list that stop_all wakes.
    void Waiting(bool waiting) {
        pthread_mutex_lock(&gShared.lock);
        for (CURLM*& slot : gShared.waiting) {
            if (waiting && !slot) {
                slot = multi_;
                break;
            }
            if (!waiting && slot == multi_) {
                slot = nullptr;
                break;
            }
        }
        pthread_mutex_unlock(&gShared.lock);
    }

    CURLM* multi_ = nullptr;
    bool shared_ = false;
    unsigned long generation_;
};

void StopAll() {
    pthread_mutex_lock(&gShared.lock);
    __atomic_add_fetch(&gShared.stopGeneration, 1, __ATOMIC_RELEASE);
    for (CURLM* multi : gShared.waiting)
        if (multi) curl_multi_wakeup(multi);
    pthread_mutex_unlock(&gShared.lock);
}

// ---- One transfer's easy handle -----------------------------------------------------

// Sets the transfer up for the request; false (with the outcome's error) when it
// cannot be.
bool SetUp(Transfer& transfer, const vardel_http_request* request, vardel_http_outcome* outcome) {
    transfer.request = request;
    transfer.curl = curl_easy_init();
    if (!transfer.curl) {
        SetError(outcome, "libcurl could not start a transfer");
        return false;
    }
    CURL* curl = transfer.curl;
    curl_easy_setopt(curl, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(curl, CURLOPT_SHARE, gShared.share);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(curl, CURLOPT_URL, request->url);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request->max_redirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request->connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request->timeout_ms);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    if (!request->receiver_stops_early)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request->max_body_bytes));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request->user_agent);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ReceiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReceiveHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, WatchProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (std::strcmp(request->method, "HEAD") == 0)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (std::strcmp(request->method, "GET") != 0)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request->method);

    // Logins of sites that need one come from ~/.netrc, as libcurl reads it,
    // for the host each request goes to (never sent on to another host).
    curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));

    // What a feed reader takes, unless the caller says otherwise.
    bool acceptGiven = false;
    for (std::size_t i = 0; i < request->header_count; ++i)
        acceptGiven = acceptGiven || StartsWithIgnoringCase(request->header_lines[i], "accept:") ||
                      StartsWithIgnoringCase(request->header_lines[i], "accept;");
    if (!acceptGiven) transfer.headers = curl_slist_append(nullptr, kFeedAccept);
    for (std::size_t i = 0; i < request->header_count; ++i) {
        if (curl_slist* more = curl_slist_append(transfer.headers, request->header_lines[i]))
            transfer.headers = more;
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer.headers);
    return true;
}

// What the ended transfer came to.
void Finish(Transfer& transfer, CURLcode result, bool stopped, vardel_http_outcome* outcome) {
    const vardel_http_request* request = transfer.request;
    CURL* curl = transfer.curl;
    outcome->seconds = SteadySeconds() - transfer.started;
    outcome->status = ResponseStatus(curl);
    outcome->completed = !stopped && result == CURLE_OK;
    outcome->stopped_by_receiver = transfer.stoppedByReceiver;
    outcome->stopped = stopped;
    outcome->too_large = transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED;
    curl_off_t connected = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
    outcome->connect_timed_out = result == CURLE_OPERATION_TIMEDOUT && connected == 0;
    if (stopped)
        SetError(outcome, "the transfer was ended by its caller");
    else if (outcome->too_large)
        SetTooLargeError(outcome, request->max_body_bytes);
    else if (transfer.redirectLoop)
        SetError(outcome, "redirect loop");
    else if (result == CURLE_TOO_MANY_REDIRECTS)
        std::snprintf(outcome->error, sizeof outcome->error, "more than %ld redirects",
                      static_cast<long>(request->max_redirects));
    else if (!outcome->completed && IsRedirect(outcome->status) && transfer.location && HasOtherScheme(transfer.location))
        // libcurl's words for it ("Protocol not supported", "could not be
        // parsed") do not say that a redirect led there.
        std::snprintf(outcome->error, sizeof outcome->error,
                      "a redirect to an address that is not http or https (%.120s)", transfer.location);
    else if (!outcome->completed)
        SetError(outcome, transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(result));
}

// Runs the transfers on the multi until each has ended, or all at a stop; done is
// called for each as it ends.
template <typename Done>
void Drive(MultiUse& use, Transfer* transfers, std::size_t count, vardel_http_outcome* outcomes, Done done) {
    CURLM* multi = use.Handle();
    std::size_t running = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (transfers[i].ended) continue;
        transfers[i].started = SteadySeconds();
        if (curl_multi_add_handle(multi, transfers[i].curl) == CURLM_OK) {
            ++running;
        } else {
            transfers[i].ended = true;
            SetError(&outcomes[i], "libcurl could not start a transfer");
            done(i);
        }
    }
    const auto end = [&](Transfer& transfer, CURLcode result, bool stopped) {
        const std::size_t i = static_cast<std::size_t>(&transfer - transfers);
        curl_multi_remove_handle(multi, transfer.curl);
        transfer.ended = true;
        --running;
        Finish(transfer, result, stopped, &outcomes[i]);
        done(i);
    };
    while (running > 0) {
        int active = 0;
        const bool failed = curl_multi_perform(multi, &active) != CURLM_OK;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            const CURLcode result = message->data.result;
            if (transfer && !transfer->ended) end(*transfer, result, false);
        }
        if (running == 0) break;
        if (failed || use.Stopped()) {
            for (std::size_t i = 0; i < count; ++i)
                if (!transfers[i].ended) end(transfers[i], failed ? CURLE_FAILED_INIT : CURLE_ABORTED_BY_CALLBACK, !failed);
            break;
        }
        // Returns when a socket is ready, at libcurl's next timer, or at a wake-up.
        curl_multi_poll(multi, nullptr, 0, kLongestWaitMs, nullptr);
    }
}

// ---- The entries -----------------------------------------------------------------------

// Hands a kept answer over as the transfer would have received it.
void Replay(const KeptAnswer& answer, const vardel_http_request* request, vardel_http_outcome* outcome) {
    *outcome = answer.outcome;
    outcome->kept_answer = 1;
    if (request->on_header_line) {
        for (std::size_t start = 0; start < answer.headLength;) {
            const char* end = static_cast<const char*>(std::memchr(answer.head + start, '\n', answer.headLength - start));
            const std::size_t length = end ? static_cast<std::size_t>(end - (answer.head + start)) : answer.headLength - start;
            request->on_header_line(request->context, answer.head + start, length);
            start += length + 1;
        }
    }
    if (answer.bodyLength > 0 && request->on_body &&
        !request->on_body(request->context, answer.outcome.status, answer.body, answer.bodyLength)) {
        outcome->stopped_by_receiver = 1;
        outcome->completed = 0;
        SetError(outcome, curl_easy_strerror(CURLE_WRITE_ERROR));
    }
}

void TransferOne(const vardel_http_request* request, vardel_http_outcome* outcome) {
    *outcome = vardel_http_outcome{};
    if (!IsHttpUrl(request->url)) return SetError(outcome, "not an http or https address");
    if (!Initialise()) return SetError(outcome, "libcurl could not be initialised");
    if (char* key = RequestKey(request)) {
        KeptAnswer* kept = TakeAnswer(key);
        std::free(key);
        if (kept) {
            Replay(*kept, request, outcome);
            FreeAnswer(kept);
            return;
        }
    }
    Transfer transfer;
    if (!SetUp(transfer, request, outcome)) return;
    MultiUse use;
    if (!use.Handle()) return SetError(outcome, "libcurl could not start a transfer");
    Drive(use, &transfer, 1, outcome, [](std::size_t) {});
}

// Keeps what the transfer recorded; false when it could not be kept.
bool KeepRecorded(const Transfer& transfer, const vardel_http_outcome& outcome) {
    if (transfer.recordFailed) return false;
    char* key = RequestKey(transfer.request);
    if (!key) return false;
    const bool kept = KeepAnswer(key, outcome, transfer.head.data ? transfer.head.data : "", transfer.head.size,
                                 transfer.body.data ? transfer.body.data : "", transfer.body.size);
    std::free(key);
    return kept;
}

void Prefetch(const vardel_http_request* const* requests, std::size_t count, vardel_http_done_fn done,
              void* context) {
    if (count == 0) return;
    auto* transfers = static_cast<Transfer*>(std::malloc(count * sizeof(Transfer)));
    auto* outcomes = static_cast<vardel_http_outcome*>(std::calloc(count, sizeof(vardel_http_outcome)));
    if (!transfers || !outcomes) {
        std::free(transfers);
        std::free(outcomes);
        vardel_http_outcome failed{};
        SetError(&failed, "out of memory");
        for (std::size_t i = 0; i < count; ++i) done(context, i, &failed);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) new (&transfers[i]) Transfer;
    const bool initialised = Initialise();
    for (std::size_t i = 0; i < count; ++i) {
        Transfer& transfer = transfers[i];
        transfer.recording = true;
        transfer.request = requests[i];
        if (!IsHttpUrl(requests[i]->url)) {
            SetError(&outcomes[i], "not an http or https address");
        } else if (!initialised) {
            SetError(&outcomes[i], "libcurl could not be initialised");
        } else if (SetUp(transfer, requests[i], &outcomes[i])) {
            continue;
        }
        transfer.ended = true;
        done(context, i, &outcomes[i]);
    }
    {
        MultiUse use;
        if (use.Handle()) {
            Drive(use, transfers, count, outcomes, [&](std::size_t i) {
                if (transfers[i].curl) outcomes[i].kept_answer = KeepRecorded(transfers[i], outcomes[i]);
                done(context, i, &outcomes[i]);
            });
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                if (transfers[i].ended) continue;
                SetError(&outcomes[i], "libcurl could not start a transfer");
                done(context, i, &outcomes[i]);
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) transfers[i].~Transfer();
    std::free(transfers);
    std::free(outcomes);
}

int Keep(const vardel_http_request* request, const vardel_http_outcome* outcome, const char* head,
         std::size_t headLength, const char* body, std::size_t bodyLength) {
    char* key = RequestKey(request);
    if (!key) return 0;
    const bool kept = KeepAnswer(key, *outcome, head, headLength, body, bodyLength);
    std::free(key);
    return kept ? 1 : 0;
}

int HasKept(const vardel_http_request* request) {
    char* key = RequestKey(request);
    if (!key) return 0;
    const bool kept = HasAnswer(key);
    std::free(key);
    return kept ? 1 : 0;
}

const vardel_http_module kModule = {TransferOne, Prefetch, Keep, StopAll, HasKept};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vardel_http_module* vardel_http_module_v4() {
    return &kModule;
}
