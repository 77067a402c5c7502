#include "platform/linux/http_client.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/addresses.h"
#include "platform/linux/companion_module.h"
#include "platform/linux/http_cache.h"
#include "platform/linux/http_freshness.h"
#include "platform/linux/http_moved.h"
#include "platform/linux/http_module.h"
#include "text/text.h"

#ifndef VARDEL_VERSION
#error "VARDEL_VERSION names the product version"
#endif

namespace vardel::platform::linux_layer {
namespace {

using SteadyClock = std::chrono::steady_clock;

// ---- The module ------------------------------------------------------------------

std::mutex& ModuleFileMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& ModuleFile() {
    static auto& file = *new std::string(VARDEL_HTTP_MODULE_FILE);
    return file;
}

std::string CurrentModuleFile() {
    std::lock_guard lock(ModuleFileMutex());
    return ModuleFile();
}

// The module's functions, opened on first use; null when the module is missing,
// is no loadable shared object or has no entry of this interface's version.
const vardel_http_module* ModuleEntry(std::string& error) {
    const std::string file = CurrentModuleFile();
    void* module = OpenCompanionModule(file.c_str(), &error);
    if (!module) return nullptr;
    auto entry = reinterpret_cast<vardel_http_module_fn>(CompanionSymbol(module, VARDEL_HTTP_ENTRY));
    if (!entry) error = file + " has no entry " VARDEL_HTTP_ENTRY;
    return entry ? entry() : nullptr;
}

// ---- The time limit of the current site's fetch ------------------------------------

// Nanoseconds of the steady clock at which the limit runs out; 0: no limit.
std::atomic<std::int64_t> gDeadline{0};
std::atomic<std::uint32_t> gLimitMs{0};

std::int64_t SteadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

// Milliseconds left under the limit (at most `cap`); 0 when it has run out.
long TimeLeft(long cap) {
    const std::int64_t deadline = gDeadline.load();
    if (deadline == 0) return cap;
    const std::int64_t left = (deadline - SteadyNow()) / 1'000'000;
    if (left <= 0) return 0;
    return left < cap ? static_cast<long>(left) : cap;
}

// ---- One exchange with the module ---------------------------------------------------

// The head fields of the final response that the cache needs.
struct ResponseHead {
    std::string etag, lastModified, retryAfter, reasonPhrase, location;
    std::string cacheControl, pragma, expires, date, age;  // for its freshness
    long status = 0;
    bool noStore = false;
    std::vector<std::string> redirects;  // the Location of each earlier 3xx, in turn

    void Line(std::string_view line) {
        if (line.substr(0, 5) == "HTTP/") {
            // A new response (after a redirect or a 100).
            std::vector<std::string> followed = std::move(redirects);
            if (status >= 300 && status < 400 && !location.empty()) followed.push_back(location);
            *this = ResponseHead{};
            redirects = std::move(followed);
            reasonPhrase = ReasonPhrase(line);
            status = StatusCode(line);
            return;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = text::TrimBlanksAndTabs(line.substr(colon + 1));
        const auto is = [name](std::string_view wanted) {
            return name.size() == wanted.size() && StartsWithIgnoringCase(name, wanted);
        };
        if (is("etag")) etag = value;
        else if (is("last-modified")) lastModified = value;
        else if (is("retry-after")) retryAfter = value;
        else if (is("location")) location = value;
        else if (is("cache-control")) {
            noStore = noStore || CacheControlSaysNoStore(value);
            if (!cacheControl.empty()) cacheControl += ", ";
            cacheControl += value;
        } else if (is("pragma")) pragma = value;
        else if (is("expires")) expires = value;
        else if (is("date")) date = value;
        else if (is("age")) age = value;
    }

    FreshnessHead FreshnessFields() const { return {cacheControl, pragma, expires, date, age, lastModified}; }

    // "HTTP/1.1 404 Not Found" gives "Not Found"; the line ends with its CR LF.
    static std::string ReasonPhrase(std::string_view statusLine) {
        while (!statusLine.empty() && (statusLine.back() == '\r' || statusLine.back() == '\n'))
            statusLine.remove_suffix(1);
        const std::size_t afterVersion = statusLine.find(' ');
        if (afterVersion == std::string_view::npos) return {};
        const std::size_t afterCode = statusLine.find(' ', afterVersion + 1);
        if (afterCode == std::string_view::npos) return {};
        return std::string(text::TrimBlanksAndTabs(statusLine.substr(afterCode + 1)));
    }

    // "HTTP/1.1 404 Not Found" gives 404; 0 when there is no code.
    static long StatusCode(std::string_view statusLine) {
        const std::size_t afterVersion = statusLine.find(' ');
        if (afterVersion == std::string_view::npos) return 0;
        long code = 0;
        for (std::size_t i = afterVersion + 1; i < statusLine.size() && i < afterVersion + 4; ++i) {
            if (statusLine[i] < '0' || statusLine[i] > '9') return 0;
            code = code * 10 + (statusLine[i] - '0');
        }
        return code;
    }

    static bool CacheControlSaysNoStore(std::string_view value) {
        while (!value.empty()) {
            const std::size_t comma = value.find(',');
            std::string_view directive = text::TrimBlanksAndTabs(value.substr(0, comma));
            if (directive.size() == 8 && StartsWithIgnoringCase(directive, "no-store")) return true;
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
        return false;
    }
};

bool AsksToWait(long status) { return status == 429 || status == 503; }

// A freshness field longer than this is not kept in the entry (the entry then
// reads as one written before they were kept).
constexpr std::size_t kMaxKeptFieldBytes = 4096;

std::string KeptField(std::string_view value) {
    return value.size() <= kMaxKeptFieldBytes ? std::string(value) : std::string();
}

// The stored body's own freshness fields, for a 304 that does not repeat them.
// An entry written before they were kept has none: one that was to be
// revalidated at every use stays so (no lifetime guessed from Last-Modified).
FreshnessHead StoredFreshnessHead(const CachedResponse& stored) {
    const bool unknown = stored.cacheControl.empty() && stored.pragma.empty() && stored.expires.empty();
    return {unknown && stored.revalidate ? std::string_view("no-cache") : std::string_view(stored.cacheControl),
            stored.pragma, stored.expires, {}, {}, stored.lastModified};
}

struct Exchange {
    Exchange(const HttpTransferRequest& request, const BodyReceiver& receiver,
             const std::optional<CachedResponse>& stored, bool caching)
        : request(request), receiver(receiver), stored(stored), caching(caching) {}

    const HttpTransferRequest& request;
    const BodyReceiver& receiver;
    const std::optional<CachedResponse>& stored;
    const bool caching;

    ResponseHead head;
    std::vector<ResponseHop> hops;  // every response, redirects included
    bool decided = false;
    bool keepBody = false;    // a 200 to store
    bool swallow = false;     // an answer to wait whose body the stored one replaces
    std::string body;

    // What to do with the final response's body, decided at its first piece.
    void Decide(long status) {
        decided = true;
        if (!caching) return;
        keepBody = status == 200 && !head.noStore;
        swallow = AsksToWait(status) && !head.retryAfter.empty() && stored && stored->hasBody && !stored->revalidate;
    }

    static void OnHeaderLine(void* context, const char* line, std::size_t length) {
        auto* exchange = static_cast<Exchange*>(context);
        const std::string_view text(line, length);
        exchange->head.Line(text);
        if (text.substr(0, 5) == "HTTP/") {
            const std::size_t blank = text.find(' ');
            long status = 0;
            for (std::size_t i = blank == std::string_view::npos ? text.size() : blank + 1;
                 i < text.size() && text[i] >= '0' && text[i] <= '9' && status < 1000; ++i)
                status = status * 10 + (text[i] - '0');
            exchange->hops.push_back({status, {}});
        } else if (!exchange->hops.empty() && StartsWithIgnoringCase(text, "location:")) {
            exchange->hops.back().location = text::TrimBlanksAndTabs(text.substr(9));
        }
    }
    static int OnBody(void* context, long status, const char* data, std::size_t length) {
        auto* exchange = static_cast<Exchange*>(context);
        if (!exchange->decided) exchange->Decide(status);
        if (exchange->swallow) return 1;
        const std::string_view bytes(data, length);
        if (exchange->keepBody) exchange->body.append(bytes);
        return exchange->receiver(status, bytes) ? 1 : 0;
    }
};

// ---- The cache -------------------------------------------------------------------------

// The cache of this user, when a GET may use it: not when the caller asks the
// server conditionally itself.
std::optional<HttpCache> CacheFor(const HttpTransferRequest& request) {
    if (request.method != "GET") return std::nullopt;
    for (const std::string& line : request.headerLines)
        if (StartsWithIgnoringCase(line, "if-none-match") || StartsWithIgnoringCase(line, "if-modified-since") ||
            StartsWithIgnoringCase(line, "range"))
            return std::nullopt;
    std::string folder = HttpCacheFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    if (folder.empty()) return std::nullopt;
    return HttpCache(std::move(folder));
}

// Hands the stored body over as the 200 it once was, unless the caller has it
// already (prepared).
void ServeStored(const CachedResponse& stored, const BodyReceiver& receiver, bool prepared,
                 HttpTransferOutcome& outcome) {
    outcome.fromCache = true;
    outcome.completed = true;
    outcome.error.clear();
    if (prepared) {
        outcome.servedPrepared = true;
        return;
    }
    if (!receiver(200, stored.body)) outcome.stoppedByReceiver = true;
}

// After the exchange: what the answer means for the stored entry, and the stored
// body where it serves.
void UpdateCache(HttpCache& cache, const std::string& url, std::optional<CachedResponse>& stored,
                 Exchange& exchange, const BodyReceiver& receiver, bool prepared, HttpTransferOutcome& outcome) {
    const long status = outcome.status;
    const ResponseHead& head = exchange.head;
    if (status == 304 && outcome.completed && stored && stored->hasBody) {
        // Mostly the validators and the freshness are those stored: then the
        // entry is only marked as used (at most once an hour), and nothing is
        // written. The stored body's Cache-Control, Pragma and Expires hold
        // where the 304 does not repeat them: a 304 that says nothing of them
        // (a server's, or the stored body kept for a load as a 304) leaves a
        // no-cache body one to revalidate at the next use.
        const Freshness freshness =
            FreshnessOfConfirmed(head.FreshnessFields(), StoredFreshnessHead(*stored), cache.Now());
        const auto confirmed = [](const std::string& own, const std::string& kept) {
            return own.empty() ? kept : KeptField(own);
        };
        const std::string cacheControl = confirmed(head.cacheControl, stored->cacheControl);
        const std::string pragma = confirmed(head.pragma, stored->pragma);
        const std::string expires = confirmed(head.expires, stored->expires);
        // A 304 without redirects (a kept answer, the stored body kept for a new
        // start) says nothing of where the feed lives: what was known stays.
        const bool redirected = std::count_if(exchange.hops.begin(), exchange.hops.end(),
                                              [](const ResponseHop& hop) { return hop.status >= 200; }) > 1;
        const std::string movedTo =
            redirected ? PermanentlyMovedTo(url, exchange.hops).value_or(std::string()) : stored->movedTo;
        const bool changed = movedTo != stored->movedTo || (!head.etag.empty() && head.etag != stored->etag) ||
                             (!head.lastModified.empty() && head.lastModified != stored->lastModified) ||
                             stored->retryUntil != 0 || stored->backOffSteps != 0 ||
                             freshness.freshUntil != stored->freshUntil || freshness.revalidate != stored->revalidate ||
                             cacheControl != stored->cacheControl || pragma != stored->pragma ||
                             expires != stored->expires;
        if (changed) {
            CachedResponse updated = *stored;
            if (!head.etag.empty()) updated.etag = head.etag;
            if (!head.lastModified.empty()) updated.lastModified = head.lastModified;
            updated.retryUntil = 0;
            updated.waitStatus = 0;
            updated.backOffSteps = 0;
            updated.freshUntil = freshness.freshUntil;
            updated.revalidate = freshness.revalidate;
            updated.movedTo = movedTo;
            updated.cacheControl = cacheControl;
            updated.pragma = pragma;
            updated.expires = expires;
            cache.Store(url, updated);
        } else {
            cache.Touch(url, stored->usedAt);
        }
        ServeStored(*stored, receiver, prepared, outcome);
        return;
    }
    if (status == 200 && outcome.completed && exchange.decided) {
        if (head.noStore) {
            cache.Erase(url);
            return;
        }
        CachedResponse fresh;
        fresh.etag = head.etag;
        fresh.lastModified = head.lastModified;
        const Freshness freshness = FreshnessOf(head.FreshnessFields(), cache.Now());
        fresh.freshUntil = freshness.freshUntil;
        fresh.revalidate = freshness.revalidate;
        fresh.cacheControl = KeptField(head.cacheControl);
        fresh.pragma = KeptField(head.pragma);
        fresh.expires = KeptField(head.expires);
        fresh.movedTo = PermanentlyMovedTo(url, exchange.hops).value_or(std::string());
        fresh.hasBody = true;
        fresh.body = std::move(exchange.body);
        const bool unchanged = stored && stored->hasBody && stored->retryUntil == 0 && stored->backOffSteps == 0 &&
                               stored->freshUntil == fresh.freshUntil && stored->revalidate == fresh.revalidate &&
                               stored->movedTo == fresh.movedTo && stored->cacheControl == fresh.cacheControl &&
                               stored->pragma == fresh.pragma && stored->expires == fresh.expires &&
                               stored->etag == fresh.etag && stored->lastModified == fresh.lastModified &&
                               stored->body.size() == fresh.body.size() && stored->body == fresh.body;
        if (unchanged)
            cache.Touch(url, stored->usedAt);
        else
            cache.Store(url, fresh);
        return;
    }
    if (status == 410) {
        // Gone for good: no request to this address any more (a new address in
        // the site list is another entry).
        CachedResponse gone;
        gone.goneSince = stored && stored->goneSince > 0 ? stored->goneSince : cache.Now();
        cache.Store(url, gone);
        return;
    }
    if (AsksToWait(status)) {
        // The server's own time to wait, else one minute, doubling at each such
        // answer in a row, up to an hour.
        const std::int64_t now = cache.Now();
        CachedResponse waiting = stored.value_or(CachedResponse{});
        const std::optional<std::int64_t> until = RetryAfterUntil(head.retryAfter, now);
        if (until) {
            waiting.retryUntil = *until;
        } else {
            waiting.retryUntil = now + BackOffSeconds(waiting.backOffSteps);
            waiting.backOffSteps = std::min(waiting.backOffSteps + 1, 64);
        }
        waiting.waitStatus = static_cast<int>(status);
        waiting.freshUntil = 0;
        cache.Store(url, waiting);
        if (exchange.swallow) ServeStored(*stored, receiver, prepared, outcome);
    }
}

// ModuleEntry on a thread of its own, joined at the latest when this ends.
class ModuleLoader {
public:
    ModuleLoader() = default;
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;
    ~ModuleLoader() { Join(); }

    // False when no thread could be started.
    bool Start() {
        started_ = pthread_create(&thread_, nullptr, &Run, this) == 0;
        return started_;
    }
    const vardel_http_module* Join() {
        if (started_) pthread_join(thread_, nullptr);
        started_ = false;
        return entry_;
    }
    std::string& Error() { return error_; }

private:
    static void* Run(void* self) {
        auto* loader = static_cast<ModuleLoader*>(self);
        loader->entry_ = ModuleEntry(loader->error_);
        return nullptr;
    }

    pthread_t thread_{};
    bool started_ = false;
    const vardel_http_module* entry_ = nullptr;
    std::string error_;
};

// The module's entry for a transfer that revalidates a stored body. On the first
// fetch the module and libcurl take longer to load than most feeds take to parse,
// so they load on a thread of their own while the caller prepares its result
// from the stored body; that result stands when the server answers 304. A
// module that another part of the process loaded already (newsmeter, for its
// fetch ahead) opens at once: no thread, nothing prepared.
// prepared tells whether prepareStored was called.
const vardel_http_module* ModuleEntryWhilePreparing(const HttpTransferRequest& request,
                                                   const std::optional<CachedResponse>& stored, bool& prepared,
                                                   std::string& error) {
    prepared = false;
    const std::string file = CurrentModuleFile();
    if (!request.prepareStored || !stored || !stored->hasBody || stored->body.size() > kMaxPreparedBytes ||
        CompanionModuleTried(file.c_str()) || SymbolOfLoadedModule(file.c_str(), VARDEL_HTTP_ENTRY))
        return ModuleEntry(error);
    ModuleLoader loader;
    if (!loader.Start()) return ModuleEntry(error);  // no thread to be had: one after the other
    request.prepareStored(stored->body);
    prepared = true;
    const vardel_http_module* entry = loader.Join();
    error = std::move(loader.Error());
    return entry;
}


// The request the module gets for a transfer: the caller's head lines, and the
// validators of the stored body when there is one. A prefetch builds the same,
// byte for byte, so that the module's kept answer serves the later transfer.
class ModuleRequest {
public:
    ModuleRequest(std::string method, std::string url, const std::vector<std::string>& headerLines,
                  const std::optional<CachedResponse>& stored, long timeLeft)
        : method_(std::move(method)), url_(std::move(url)), lines_(headerLines) {
        if (stored && stored->hasBody) {
            if (!stored->etag.empty()) lines_.push_back("If-None-Match: " + stored->etag);
            if (!stored->lastModified.empty()) lines_.push_back("If-Modified-Since: " + stored->lastModified);
        }
        pointers_.reserve(lines_.size());
        for (const std::string& line : lines_) pointers_.push_back(line.c_str());
        request_.method = method_.c_str();
        request_.url = url_.c_str();
        request_.header_lines = pointers_.data();
        request_.header_count = pointers_.size();
        request_.user_agent = HttpUserAgent();
        request_.connect_timeout_ms = timeLeft < kConnectTimeoutMs ? timeLeft : kConnectTimeoutMs;
        request_.timeout_ms = timeLeft;
        request_.max_redirects = kMaxRedirects;
        request_.max_body_bytes = kMaxResponseBytes;
    }
    ModuleRequest(const ModuleRequest&) = delete;
    ModuleRequest& operator=(const ModuleRequest&) = delete;

    vardel_http_request& Get() { return request_; }

private:
    std::string method_;
    std::string url_;
    std::vector<std::string> lines_;
    std::vector<const char*> pointers_;
    vardel_http_request request_{};
};

void CopyModuleOutcome(const vardel_http_outcome& from, HttpTransferOutcome& to) {
    to.completed = from.completed != 0;
    to.stoppedByReceiver = from.stopped_by_receiver != 0;
    to.stopped = from.stopped != 0;
    to.tooLarge = from.too_large != 0;
    to.connectTimedOut = from.connect_timed_out != 0;
    to.keptAnswer = from.kept_answer != 0;
    to.status = from.status;
    to.error.assign(from.error, strnlen(from.error, sizeof from.error));
}

// Answers from the stored entry when it makes no request now: a fresh body
// serves as it is; while the server asks to wait, the stored body serves unless
// it may only be used once the server confirmed it; else the fetch fails, saying
// why. False when a request is to be made.
bool AnsweredWithoutRequest(const HttpCache& cache, const std::optional<CachedResponse>& stored,
                            const BodyReceiver& receiver, HttpTransferOutcome& outcome) {
    const std::optional<std::string> why = stored ? NoRequestReason(*stored, cache.Now()) : std::nullopt;
    if (!why) return false;
    if (stored->hasBody && stored->goneSince == 0 && (why->empty() || !stored->revalidate))
        ServeStored(*stored, receiver, false, outcome);
    else
        outcome.error = *why;
    return true;
}

// Whether the HTTP module keeps an answer for this request (a prefetch's, or a
// stored body kept by KeepStoredAnswer); false while the module is not loaded
// in the process (then nobody kept one, and it is not loaded for the question).
bool HasKeptAnswer(const HttpTransferRequest& request, const std::optional<CachedResponse>& stored) {
    const auto entry = reinterpret_cast<vardel_http_module_fn>(
        SymbolOfLoadedModule(CurrentModuleFile().c_str(), VARDEL_HTTP_ENTRY));
    const vardel_http_module* module = entry ? entry() : nullptr;
    if (!module) return false;
    ModuleRequest probe(request.method, request.url, request.headerLines, stored, kTransferTimeoutMs);
    return module->has_kept(&probe.Get()) != 0;
}

// The transfer itself, behind the cache. With held, the caller holds the
// address's lock for it (else the transfer takes it as usual).
HttpTransferOutcome RunTransfer(const HttpTransferRequest& request, const BodyReceiver& receiver,
                                const AddressLock* held = nullptr) {
    HttpTransferOutcome outcome;

    std::optional<HttpCache> cache = CacheFor(request);
    std::optional<CachedResponse> stored = cache ? cache->Find(request.url) : std::nullopt;
    if (cache && AnsweredWithoutRequest(*cache, stored, receiver, outcome)) return outcome;

    // One request of the address at a time among the user's processes: a run
    // that had to wait takes the answer the one before it stored. An answer kept
    // for this transfer makes no request, so it takes no turn: a run that shows
    // the stored answer while another fetches the address does not wait for it.
    std::optional<AddressLock> lock;
    if (cache && !held && !HasKeptAnswer(request, stored)) {
        lock.emplace(cache->Folder(), request.url, TimeLeft(kTransferTimeoutMs));
        if (lock->Waited()) {
            stored = cache->Find(request.url);
            if (AnsweredWithoutRequest(*cache, stored, receiver, outcome)) return outcome;
            if (stored && stored->hasBody) {
                ServeStored(*stored, receiver, false, outcome);
                return outcome;
            }
        }
    }

    const long timeLeft = TimeLeft(kTransferTimeoutMs);
    if (timeLeft == 0) {
        outcome.error = platform::kFetchTimeRanOut;
        return outcome;
    }
    std::string moduleError;
    bool prepared = false;
    const vardel_http_module* module = ModuleEntryWhilePreparing(request, stored, prepared, moduleError);
    if (!module) {
        outcome.error = "HTTP is not available: " + moduleError;
        return outcome;
    }

    Exchange exchange(request, receiver, stored, cache.has_value());
    ModuleRequest moduleRequest(request.method, request.url, request.headerLines, stored, timeLeft);
    moduleRequest.Get().context = &exchange;
    moduleRequest.Get().on_header_line = &Exchange::OnHeaderLine;
    moduleRequest.Get().on_body = &Exchange::OnBody;
    moduleRequest.Get().receiver_stops_early = request.receiverStopsEarly ? 1 : 0;

    vardel_http_outcome moduleOutcome{};
    module->transfer(&moduleRequest.Get(), &moduleOutcome);
    CopyModuleOutcome(moduleOutcome, outcome);
    outcome.reasonPhrase = exchange.head.reasonPhrase;
    outcome.redirects = exchange.head.redirects;

    // A 200 without a body calls no receiver; it still replaces the stored entry.
    if (!exchange.decided && outcome.completed) exchange.Decide(outcome.status);
    if (cache) UpdateCache(*cache, request.url, stored, exchange, receiver, prepared, outcome);
    return outcome;
}

std::mutex& LastTransferMutex() {
    static auto& mutex = *new std::mutex;
    return mutex;
}

// Guarded by LastTransferMutex.
std::optional<HttpTransferOutcome>& LastTransfer() {
    static auto& last = *new std::optional<HttpTransferOutcome>;
    return last;
}

}  // namespace

void StopHttpTransfers() {
    // A module not opened yet has nothing under way.
    if (!CompanionModuleTried(CurrentModuleFile().c_str())) return;
    std::string error;
    if (const vardel_http_module* module = ModuleEntry(error)) module->stop_all();
}

namespace {

// The request a document load of the address makes now, when it makes one: a
// GET through the cache with the stored validators. Null when the stored entry
// makes no request now (why says why: gone, fresh, held off).
std::unique_ptr<ModuleRequest> LoadRequest(const std::string& url, std::optional<CachedResponse>& stored,
                                           std::string& why) {
    HttpTransferRequest load;
    load.url = url;
    std::optional<HttpCache> cache = CacheFor(load);
    stored = cache ? cache->Find(url) : std::nullopt;
    if (const std::optional<std::string> none = stored ? NoRequestReason(*stored, cache->Now()) : std::nullopt) {
        why = none->empty() ? "the stored answer is fresh" : *none;
        return nullptr;
    }
    return std::make_unique<ModuleRequest>(load.method, url, load.headerLines, stored, kTransferTimeoutMs);
}

struct PrefetchRun {
    const PrefetchDone& done;
    const std::vector<std::string>& urls;
    std::vector<std::size_t> indexOf;                  // of each module request, in urls
    std::vector<std::unique_ptr<AddressLock>> locks;  // by index in urls: those taken here
    const std::vector<AddressLock*>& held;             // by index in urls: the caller's

    AddressLock* LockOf(std::size_t at) const {
        if (locks[at]) return locks[at].get();
        return at < held.size() ? held[at] : nullptr;
    }

    static void OnDone(void* context, std::size_t index, const vardel_http_outcome* from) {
        auto* run = static_cast<PrefetchRun*>(context);
        PrefetchOutcome outcome;
        outcome.asked = true;
        outcome.kept = from->kept_answer != 0;
        outcome.completed = from->completed != 0;
        outcome.connectTimedOut = from->connect_timed_out != 0;
        outcome.status = from->status;
        outcome.seconds = from->seconds;
        outcome.error.assign(from->error, strnlen(from->error, sizeof from->error));
        const std::size_t at = run->indexOf[index];
        const bool answered = outcome.completed && ((outcome.status >= 200 && outcome.status < 300) ||
                                                    outcome.status == 304);
        if (outcome.kept && answered && run->LockOf(at)) StoreKeptAnswer(run->urls[at], *run->LockOf(at));
        run->locks[at].reset();
        run->done(at, outcome);
    }

    // The answer a fetch ahead kept goes into the cache before the address's
    // lock is let go, so that a run that waited for the lock finds it there;
    // the stored body is then kept again for the plug-in's load, as a 304.
    static void StoreKeptAnswer(const std::string& url, const AddressLock& lock) {
        HttpTransferRequest load;
        load.url = url;
        RunTransfer(load, [](long, std::string_view) { return true; }, &lock);
        KeepStoredAnswer(url);
    }
};

// The lock of the address for a fetch ahead, taken without waiting. Null with
// busy set when another run holds it now (it is fetching the address).
std::unique_ptr<AddressLock> PrefetchLock(const std::string& url, bool& busy) {
    busy = false;
    HttpTransferRequest load;
    load.url = url;
    const std::optional<HttpCache> cache = CacheFor(load);
    if (!cache) return nullptr;
    auto lock = std::make_unique<AddressLock>(cache->Folder(), url, 0);
    busy = !lock->Held() && lock->Waited();
    return lock->Held() ? std::move(lock) : nullptr;
}

// Whether the entry after differs from the one before: an answer was stored.
bool NewlyStored(const std::optional<CachedResponse>& before, const std::optional<CachedResponse>& after) {
    if (!after || !after->hasBody) return false;
    if (!before || !before->hasBody) return true;
    return before->bodyHash != after->bodyHash || before->etag != after->etag ||
           before->lastModified != after->lastModified || before->freshUntil != after->freshUntil ||
           before->usedAt != after->usedAt;
}

// An address another run was fetching: once it has stored its answer, that
// answer is kept for the plug-in's load of it, which then makes no trip. When
// that run stored nothing (its fetch failed), the load asks for itself, so
// that it sees the failure rather than the old body as a new answer.
PrefetchOutcome TakeOtherRunsAnswer(const std::string& url) {
    HttpTransferRequest load;
    load.url = url;
    PrefetchOutcome outcome;
    if (const std::optional<HttpCache> cache = CacheFor(load)) {
        const std::optional<CachedResponse> before = cache->Find(url);
        const AddressLock wait(cache->Folder(), url, kTransferTimeoutMs);
        outcome.kept = wait.Held() && NewlyStored(before, cache->Find(url)) && KeepStoredAnswer(url);
    }
    if (!outcome.kept) outcome.error = "another run was fetching it";
    return outcome;
}

}  // namespace

void PrefetchLoads(const std::vector<std::string>& urls, const PrefetchDone& done,
                   const std::vector<AddressLock*>& held) {
    std::vector<std::unique_ptr<ModuleRequest>> requests;
    std::vector<const vardel_http_request*> pointers;
    PrefetchRun run{done, urls, {}, {}, held};
    run.locks.resize(urls.size());
    std::vector<std::size_t> busy;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        // One lock per address (a second of this process would wait for the first).
        bool otherRun = false;
        const bool callerHolds = i < held.size() && held[i];
        if (seen.insert(urls[i]).second && !callerHolds) run.locks[i] = PrefetchLock(urls[i], otherRun);
        if (otherRun) {
            busy.push_back(i);
            continue;
        }
        // Asked under the lock: an answer another run stored just now counts.
        std::optional<CachedResponse> stored;
        std::string why;
        std::unique_ptr<ModuleRequest> request = LoadRequest(urls[i], stored, why);
        if (!request) {
            run.locks[i].reset();
            PrefetchOutcome held;
            held.error = why;
            done(i, held);
            continue;
        }
        pointers.push_back(&request->Get());
        requests.push_back(std::move(request));
        run.indexOf.push_back(i);
    }
    if (!requests.empty()) {
        std::string error;
        if (const vardel_http_module* module = ModuleEntry(error)) {
            module->prefetch(pointers.data(), pointers.size(), &PrefetchRun::OnDone, &run);
        } else {
            PrefetchOutcome unavailable;
            unavailable.error = "HTTP is not available: " + error;
            for (const std::size_t i : run.indexOf) {
                run.locks[i].reset();
                done(i, unavailable);
            }
        }
    }
    for (const std::size_t i : busy) done(i, TakeOtherRunsAnswer(urls[i]));
}

bool KeepStoredAnswer(const std::string& url) {
    std::optional<CachedResponse> stored;
    std::string why;
    const std::unique_ptr<ModuleRequest> request = LoadRequest(url, stored, why);
    if (!stored || !stored->hasBody) return false;
    if (!request) return true;  // fresh or held off: the load serves the stored body anyway
    std::string error;
    const vardel_http_module* module = ModuleEntry(error);
    if (!module) return false;
    // The answer of a cache whose entry is still fresh: what a 304 gives.
    vardel_http_outcome outcome{};
    outcome.completed = 1;
    outcome.status = 304;
    constexpr std::string_view kHead = "HTTP/1.1 304 Not Modified\n";
    return module->keep(&request->Get(), &outcome, kHead.data(), kHead.size(), "", 0) != 0;
}

const char* HttpUserAgent() { return "Vardel2/" VARDEL_VERSION " (news feed plug-in; Linux)"; }

void LimitLoadTime(std::uint32_t milliseconds) {
    gDeadline = milliseconds == 0 ? 0 : SteadyNow() + static_cast<std::int64_t>(milliseconds) * 1'000'000;
    gLimitMs = milliseconds;
    const std::lock_guard lock(LastTransferMutex());
    LastTransfer().reset();
}

bool LoadTimeIsUp() {
    const std::int64_t deadline = gDeadline.load();
    return deadline != 0 && SteadyNow() >= deadline;
}

std::uint32_t LoadTimeLimitMs() { return gLimitMs.load(); }

std::optional<HttpTransferOutcome> LastTransferOutcome() {
    const std::lock_guard lock(LastTransferMutex());
    return LastTransfer();
}

void UseHttpModuleFile(std::string fileName) {
    std::lock_guard lock(ModuleFileMutex());
    ModuleFile() = std::move(fileName);
}

HttpTransferOutcome HttpTransfer(const HttpTransferRequest& request, const BodyReceiver& receiver) {
    HttpTransferOutcome outcome = RunTransfer(request, receiver);
    const std::lock_guard lock(LastTransferMutex());
    LastTransfer() = outcome;
    return outcome;
}


}  // namespace vardel::platform::linux_layer
