// The entry interface of the HTTP module (Vardel2-http.so), the companion module
// that holds the HTTP(S) transport and links libcurl. The Linux layer opens it on
// the first fetch of an http or https address (platform/linux/companion_module.h),
// so that a plug-in which only reads files never loads libcurl and the libraries
// it pulls in.
//
// Plain C types only: the module and the layer share no C++ objects and no
// allocator. The module is opened once per process, whoever opens it (the
// plug-in's layer, or a host that fetches ahead of the plug-in), so it holds
// what the process's transfers share: one connection cache (kept open between
// transfers), one cache of TLS sessions and host names, and the answers that a
// fetch ahead (prefetch) keeps for the transfer that asks the same later.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VARDEL_HTTP_MODULE_FILE "Vardel2-http.so"
// The name carries the version of this interface: a module of another version
// has no such symbol and counts as missing.
#define VARDEL_HTTP_ENTRY "vardel_http_module_v4"

// How long a kept answer waits for its transfer, and how much all kept answers
// may hold together (an answer that does not fit is not kept).
#define VARDEL_HTTP_KEPT_SECONDS 60
#define VARDEL_HTTP_KEPT_BYTES (64u * 1024u * 1024u)

struct vardel_http_request {
    const char* method;               // "GET", "HEAD" or any other method text
    const char* url;                  // http or https only; others fail
    const char* const* header_lines;  // "Name: value" (or "Name;" for an empty value)
    size_t header_count;
    const char* user_agent;
    long connect_timeout_ms;          // > 0
    long timeout_ms;                  // > 0, the whole transfer
    long max_redirects;
    size_t max_body_bytes;            // of the decompressed body
    // Not 0 when on_body stops the transfer once it has what it needs: a body
    // announced larger than max_body_bytes (Content-Length) is then not refused
    // before it comes; only what comes counts against the limit.
    int receiver_stops_early;
    void* context;                    // handed to the two functions below
    // Every line of every response head, without its line end: the status line
    // ("HTTP/1.1 200 OK") begins each response, redirects included. May be null.
    void (*on_header_line)(void* context, const char* line, size_t length);
    // A piece of the final response's body; 0 stops the transfer. May be null.
    int (*on_body)(void* context, long status, const char* data, size_t length);
};

struct vardel_http_outcome {
    int completed;            // a whole response arrived
    int stopped_by_receiver;  // on_body returned 0
    int stopped;              // ended by stop_all
    int too_large;            // the body passed max_body_bytes
    int connect_timed_out;    // no connection was made within connect_timeout_ms
    int kept_answer;          // the answer was one a prefetch kept, not a new trip
    long status;              // of the last response (after redirects); 0 for none
    double seconds;           // how long the trip took (a kept answer's own trip)
    char error[256];          // why it did not complete, "" when it did
};

typedef void (*vardel_http_done_fn)(void* context, size_t index, const struct vardel_http_outcome* outcome);

struct vardel_http_module {
    // One transfer. When a prefetch kept the answer to the same request (method,
    // address, user agent and header lines, byte for byte) within
    // VARDEL_HTTP_KEPT_SECONDS, that answer is handed over as the transfer would
    // have received it (head lines, body, outcome) and dropped: no new trip.
    // Otherwise the request goes out; the wait blocks on the transfer's sockets
    // and libcurl's own timers, never on a timer of its own.
    void (*transfer)(const struct vardel_http_request* request, struct vardel_http_outcome* outcome);
    // The requests all at once (their callbacks are not called), each answer kept
    // for the transfer that asks the same; done is called on the calling thread
    // as each one ends, with its outcome (kept_answer 0 when the answer could not
    // be kept). Returns when every request has ended.
    void (*prefetch)(const struct vardel_http_request* const* requests, size_t count, vardel_http_done_fn done,
                     void* context);
    // Keeps an answer the caller has for the transfer that asks the same, as a
    // prefetch keeps one: the head lines of its responses (a prefetch keeps
    // those of every response, redirects included), each ended by '\n', and
    // the final response's body (given to on_body with the outcome's status).
    // 0 when it does not fit into VARDEL_HTTP_KEPT_BYTES.
    int (*keep)(const struct vardel_http_request* request, const struct vardel_http_outcome* outcome,
                const char* head, size_t head_length, const char* body, size_t body_length);
    // Ends every transfer and prefetch of the process under way now (stopped);
    // callable from any thread. Transfers started later run as usual.
    void (*stop_all)(void);
    // Not 0 when an answer is kept for the transfer that asks the same as
    // request (as transfer would hand it over now); nothing is taken.
    int (*has_kept)(const struct vardel_http_request* request);
};

typedef const struct vardel_http_module* (*vardel_http_module_fn)(void);

#ifdef __cplusplus
}
#endif
