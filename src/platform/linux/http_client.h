// HTTP for the Linux layer's components (LOAD of an http or https address, SEND
// of the HTTP request component): the transport in the HTTP module, opened on the
// first fetch, behind the user's HTTP cache (platform/linux/http_cache.h) and the
// time limit of the current site's fetch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/feed_limits.h"

namespace vardel::platform::linux_layer {

class AddressLock;  // http_cache.h

// Limits that keep a fetch from hanging the host or exhausting its memory; the
// redirects and the size are every platform's (platform/feed_limits.h).
inline constexpr long kConnectTimeoutMs = 10'000;
inline constexpr long kTransferTimeoutMs = 30'000;
inline constexpr long kMaxRedirects = platform::kMaxRedirects;
inline constexpr std::size_t kMaxResponseBytes = platform::kMaxFeedBytes;

struct HttpTransferRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headerLines;  // "Name: value"
    // The receiver stops the transfer once it has what it needs (the start of a
    // page): a body announced larger than kMaxResponseBytes is not refused for
    // that before it comes.
    bool receiverStopsEarly = false;
    // Optional: work on the stored body while the answer is not yet known. When a
    // GET revalidates a stored body of at most kMaxPreparedBytes and the HTTP
    // module is still to be loaded (the first fetch of the process; not when
    // newsmeter loaded it for its fetch ahead), the module loads on a thread of
    // its own while this is called with the stored body on
    // the caller's thread. If the stored body then serves, the receiver is not
    // called and the outcome says servedPrepared; if a new body comes, the
    // receiver gets it as always and what was prepared is of no use.
    std::function<void(std::string_view storedBody)> prepareStored;
};

// The largest stored body handed to prepareStored: parsing that much costs about
// what loading the HTTP module costs, so the work hides behind the load and a
// changed feed wastes little.
inline constexpr std::size_t kMaxPreparedBytes = 256u * 1024u;

struct HttpTransferOutcome {
    bool completed = false;    // a whole response arrived (or the stored one served)
    bool stoppedByReceiver = false;
    bool stopped = false;      // StopHttpTransfers ended it
    bool tooLarge = false;
    bool connectTimedOut = false;  // no connection within kConnectTimeoutMs
    bool keptAnswer = false;   // a prefetch's answer served, without a new trip
    bool fromCache = false;    // the body given was the stored one: after a 304, or
                               // while the server asked to wait (Retry-After)
    bool servedPrepared = false;  // that stored body went to prepareStored, not to
                                  // the receiver
    long status = 0;           // of the last response (after redirects); 0 when no
                               // request was made
    std::string reasonPhrase;  // of that response's status line; empty in HTTP/2
    // The Location of each redirect followed, in turn, as the server gave it (a
    // relative one is relative to the address before it); empty when the answer
    // came from the cache without a trip.
    std::vector<std::string> redirects;
    std::string error;         // why it did not complete
};

// Receives the body in pieces, with the status of the response it belongs to (a
// stored body comes as the 200 it once was); false stops the transfer.
using BodyReceiver = std::function<bool(long status, std::string_view bytes)>;

// One HTTP transfer. A GET goes through the HTTP cache: a fresh stored body
// serves without a request; a stale one is revalidated (If-None-Match,
// If-Modified-Since) and a 304 gives its body; a 429 or 503 holds off every
// request to the address (Retry-After, else a back-off), and the stored body, if
// any, serves meanwhile; after a 410 the address is not asked again. Transfers
// of one address take turns across processes, and one that waited takes the
// answer stored meanwhile. Without the HTTP module the transfer
// fails as an unreachable server would (status 0, not completed).
HttpTransferOutcome HttpTransfer(const HttpTransferRequest& request, const BodyReceiver& receiver);

// Ends every HTTP transfer of the process under way now (StopHttpTransfers from
// any thread); they end as stopped. Transfers started later run as usual.
void StopHttpTransfers();

// A fetch ahead of the document loads that are due: each address is fetched
// now, all at once, with the request the document load of that address makes
// (a GET through the HTTP cache, with the stored entry's validators), and the
// answer is kept in the HTTP module for the one load of that address that comes
// within VARDEL_HTTP_KEPT_SECONDS (http_module.h). That load then gets this
// answer as its own, without a second trip, and the cache is updated by it as by
// any answer. An address whose entry makes no request now (fresh, held off,
// gone) is not fetched: its load answers without a request anyway.
// Addresses take turns with the transfers of other processes as transfers do:
// each is asked under its lock, and an answer (2xx, 304) goes into the cache
// before the lock goes, kept again for the load as a 304; an address another
// process is fetching is not asked, and that process's answer is kept for the
// load once stored.
struct PrefetchOutcome {
    bool asked = false;        // a request went out
    bool kept = false;         // its answer waits for the load
    bool completed = false;
    bool connectTimedOut = false;
    long status = 0;
    double seconds = 0;        // how long the trip took
    std::string error;         // why no answer came, or why nothing was asked
};
using PrefetchDone = std::function<void(std::size_t index, const PrefetchOutcome& outcome)>;
// Returns when every address has been answered (done called for each on this
// thread, as it ends) or a stop ended them. An address whose lock the caller
// holds already (held, by index in urls; null or missing: not held) is asked
// under that lock.
void PrefetchLoads(const std::vector<std::string>& urls, const PrefetchDone& done,
                   const std::vector<AddressLock*>& held = {});

// Keeps the stored body of the address as the answer to the next load of it
// within VARDEL_HTTP_KEPT_SECONDS, without a trip: for a host that loads the
// plug-in anew and knows that the stored body is what the plug-in held and would
// have kept for now (its interval has not run out). False when there is no
// stored body (or no module).
bool KeepStoredAnswer(const std::string& url);

// The time limit of one site's fetch (ComponentFactory::LimitLoadTime): every
// transfer and every parse from now on ends within that many milliseconds from
// now, all together; 0 lifts it.
void LimitLoadTime(std::uint32_t milliseconds);
// Whether the limit in force has run out, and how long it was (0: none).
bool LoadTimeIsUp();
std::uint32_t LoadTimeLimitMs();

// The outcome of the most recent transfer since the last LimitLoadTime; empty
// when there was none.
std::optional<HttpTransferOutcome> LastTransferOutcome();

// What the layer says about itself to servers: the product and its version.
const char* HttpUserAgent();

// The file name of the HTTP module to open from now on: a name is looked for
// beside the layer (a missing or broken module, in tests), a path containing
// "/" is opened as it is (a host that shares the plug-in's module). A file is
// opened once per process and kept.
void UseHttpModuleFile(std::string fileName);

}  // namespace vardel::platform::linux_layer
