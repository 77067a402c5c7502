// The HTTP module: one HTTP(S) transfer on libcurl, with the limits the caller
// gives (connect time-out, whole transfer, redirects, body size). Certificates are
// verified against the system's store (libcurl's defaults, never turned off
// here). libcurl never raises or blocks signals on our behalf (CURLOPT_NOSIGNAL);
// the transfer runs in a loop of our own that waits at most kPollMs at a time and
// asks keep_going after each wait, so a caller (a host that got SIGTERM, say) can
// end it within that time.
//
// Built as a module of its own (Vardel2-http.so); the Linux layer opens it on
// first use, see http_module.h.
#include <curl/curl.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/linux/http_module.h"

namespace {

constexpr int kPollMs = 100;
// Addresses a transfer remembers for its loop check: far more than the redirects
// it may follow.
constexpr int kMaxVisited = 32;

// The module uses no C++ runtime (every library it links is one more place the
// loader searches for each of libcurl's symbols): texts are C strings, owned as
// the comments say.
struct Transfer {
    CURL* curl = nullptr;
    const vardel_http_request* request = nullptr;
    std::size_t received = 0;
    bool stoppedByReceiver = false;
    bool stopped = false;
    bool tooLarge = false;
    bool redirectLoop = false;
    char* visited[kMaxVisited] = {};  // the address of each response so far (curl_free)
    int visitedCount = 0;
    char* location = nullptr;         // of the response whose head is being read (free)

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        for (int i = 0; i < visitedCount; ++i) curl_free(visited[i]);
        std::free(location);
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
    if (!transfer->request->on_body(transfer->request->context, status, data, bytes)) {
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
    if (transfer->request->on_header_line) transfer->request->on_header_line(transfer->request->context, data, length);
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

bool KeepGoing(const vardel_http_request* request) {
    return !request->keep_going || request->keep_going(request->context);
}

// Runs the transfer to its end, or until keep_going says stop (then "stopped").
CURLcode Perform(Transfer& transfer) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, transfer.curl) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_OUT_OF_MEMORY;
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    bool done = false;
    for (int running = 1; !done;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        if (!KeepGoing(transfer.request)) {
            transfer.stopped = true;
            break;
        }
        // Returns early when there is something to do, or on a signal.
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    curl_multi_remove_handle(multi, transfer.curl);
    curl_multi_cleanup(multi);
    return result;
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

pthread_once_t gCurlOnce = PTHREAD_ONCE_INIT;
bool gCurlInitialised = false;

void InitialiseCurlOnce() { gCurlInitialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

bool InitialiseCurl() {
    pthread_once(&gCurlOnce, InitialiseCurlOnce);
    return gCurlInitialised;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void vardel_http_transfer_v1(const vardel_http_request* request,
                                                                             vardel_http_outcome* outcome) {
    *outcome = vardel_http_outcome{};
    if (!IsHttpUrl(request->url)) return SetError(outcome, "not an http or https address");
    if (!InitialiseCurl()) return SetError(outcome, "libcurl could not be initialised");
    Transfer transfer;
    transfer.request = request;
    transfer.curl = curl_easy_init();
    if (!transfer.curl) return SetError(outcome, "libcurl could not start a transfer");
    CURL* curl = transfer.curl;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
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

    curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
    for (std::size_t i = 0; i < request->header_count; ++i) {
        if (curl_slist* more = curl_slist_append(headers, request->header_lines[i])) headers = more;
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode result = Perform(transfer);
    outcome->status = ResponseStatus(curl);
    outcome->completed = result == CURLE_OK;
    outcome->stopped_by_receiver = transfer.stoppedByReceiver;
    outcome->stopped = transfer.stopped;
    outcome->too_large = transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED;
    if (transfer.stopped)
        SetError(outcome, "the transfer was ended by its caller");
    else if (outcome->too_large)
        SetTooLargeError(outcome, request->max_body_bytes);
    else if (transfer.redirectLoop)
        SetError(outcome, "redirect loop");
    else if (result == CURLE_TOO_MANY_REDIRECTS)
        std::snprintf(outcome->error, sizeof outcome->error, "more than %ld redirects",
                      static_cast<long>(request->max_redirects));
    else if (!outcome->completed)
        SetError(outcome, errorText[0] ? errorText : curl_easy_strerror(result));

    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}
