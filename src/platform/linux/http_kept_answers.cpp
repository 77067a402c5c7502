/*
 * Holds the answers that prefetches received, in a singly linked list guarded by one mutex, each
 * entry keyed by the text RequestKey builds from a request. KeepAnswer copies an answer into
 * malloc'd buffers, drops expired entries and any entry under the same key, and puts it at the
 * head if the total byte count stays within VARDEL_HTTP_KEPT_BYTES. TakeAnswer unlinks a match and
 * hands its ownership to the caller, who releases it with FreeAnswer. HasAnswer only looks. Expiry
 * is checked lazily on each of these three calls, against the boot-time clock.
 */
#include "platform/linux/http_kept_answers.h"

#include <pthread.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

namespace vardel::platform::linux_layer::module {
namespace {

pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
KeptAnswer* gKept = nullptr;  // guarded by gLock
// The sum of BytesOf over every entry in gKept. Unlink subtracts and KeepAnswer adds, so the sum
// stays in step with the list.
size_t gKeptBytes = 0;        // guarded by gLock

size_t BytesOf(const KeptAnswer* answer) {
    return std::strlen(answer->key) + answer->headLength + answer->bodyLength + sizeof *answer;
}

char* CopyOf(const char* bytes, size_t length) {
    // The extra byte for '\0' means that even a zero-length head or body gets a non-null buffer. A
    // null result therefore signals only an allocation failure.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return nullptr;
    if (length) std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

// Unlinks the answer after *link (the caller holds gLock).
KeptAnswer* Unlink(KeptAnswer** link) {
    KeptAnswer* answer = *link;
    *link = answer->next;
    answer->next = nullptr;
    gKeptBytes -= BytesOf(answer);
    return answer;
}

// Drops the answers that waited too long, and the one under key (the caller
// holds gLock).
void DropOldAnd(const char* key, double now) {
    for (KeptAnswer** link = &gKept; *link;) {
        // With a null key, only the entries older than VARDEL_HTTP_KEPT_SECONDS go.
        if (now - (*link)->keptAt > VARDEL_HTTP_KEPT_SECONDS || (key && std::strcmp((*link)->key, key) == 0))
            FreeAnswer(Unlink(link));
        else
            link = &(*link)->next;
    }
}

}  // namespace

double BootSeconds() {
    timespec ts{};
    // CLOCK_BOOTTIME keeps counting through suspend, so an answer kept before a sleep expires
    // after it.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

char* RequestKey(const vardel_http_request* request) {
    const char* parts[4] = {request->method, request->url, request->user_agent, nullptr};
    size_t length = 0;
    for (const char* part : parts)
        if (part) length += std::strlen(part) + 1;
    for (size_t i = 0; i < request->header_count; ++i) length += std::strlen(request->header_lines[i]) + 1;
    char* key = static_cast<char*>(std::malloc(length + 1));
    if (!key) return nullptr;
    char* at = key;
    const auto append = [&at](const char* text) {
        const size_t n = text ? std::strlen(text) : 0;
        if (n) std::memcpy(at, text, n);
        at += n;
        *at++ = '\n';
    };
    for (int i = 0; i < 3; ++i) append(parts[i]);
    for (size_t i = 0; i < request->header_count; ++i) append(request->header_lines[i]);
    *at = '\0';
    return key;
}

bool KeepAnswer(const char* key, const vardel_http_outcome& outcome, const char* head, size_t headLength,
                const char* body, size_t bodyLength) {
    auto* answer = static_cast<KeptAnswer*>(std::calloc(1, sizeof(KeptAnswer)));
    if (!answer) return false;
    answer->key = CopyOf(key, std::strlen(key));
    answer->head = CopyOf(head, headLength);
    answer->body = CopyOf(body, bodyLength);
    answer->headLength = headLength;
    answer->bodyLength = bodyLength;
    answer->outcome = outcome;
    answer->keptAt = BootSeconds();
    // FreeAnswer frees each field, and freeing null does nothing, so a partly copied answer is
    // released in full.
    if (!answer->key || !answer->head || !answer->body) {
        FreeAnswer(answer);
        return false;
    }
    pthread_mutex_lock(&gLock);
    // Dropping the same-key and expired entries before the size check means a replacement does not
    // count the bytes of the answer it replaces.
    DropOldAnd(key, answer->keptAt);
    const size_t bytes = BytesOf(answer);
    const bool fits = gKeptBytes + bytes <= VARDEL_HTTP_KEPT_BYTES;
    if (fits) {
        answer->next = gKept;
        gKept = answer;
        gKeptBytes += bytes;
    }
    pthread_mutex_unlock(&gLock);
    // A rejected answer is freed after the mutex is released, so freeing never holds up other
    // threads.
    if (!fits) FreeAnswer(answer);
    return fits;
}

KeptAnswer* TakeAnswer(const char* key) {
    KeptAnswer* taken = nullptr;
    pthread_mutex_lock(&gLock);
    // Expired entries go first, so an answer older than VARDEL_HTTP_KEPT_SECONDS is never handed
    // out.
    DropOldAnd(nullptr, BootSeconds());
    for (KeptAnswer** link = &gKept; *link; link = &(*link)->next) {
        if (std::strcmp((*link)->key, key) == 0) {
            taken = Unlink(link);
            break;
        }
    }
    pthread_mutex_unlock(&gLock);
    return taken;
}

bool HasAnswer(const char* key) {
    bool found = false;
    pthread_mutex_lock(&gLock);
    DropOldAnd(nullptr, BootSeconds());
    for (const KeptAnswer* kept = gKept; kept && !found; kept = kept->next) found = std::strcmp(kept->key, key) == 0;
    pthread_mutex_unlock(&gLock);
    return found;
}

void FreeAnswer(KeptAnswer* answer) {
    if (!answer) return;
    std::free(answer->key);
    std::free(answer->head);
    std::free(answer->body);
    std::free(answer);
}

}  // namespace vardel::platform::linux_layer::module
