// The HTTP module's kept answers: what a prefetch received for a request, held
// for the one transfer of the process that makes the same request within
// VARDEL_HTTP_KEPT_SECONDS, then dropped. Part of the module (no C++ runtime:
// C strings and malloc).
#pragma once

#include <stddef.h>

#include "platform/linux/http_module.h"

namespace vardel::platform::linux_layer::module {

struct KeptAnswer {
    char* key;           // RequestKey of the request it answers
    vardel_http_outcome outcome;
    char* head;          // the head lines of every response (redirects included), each ended by '\n'
    size_t headLength;
    char* body;          // what on_body would have received
    size_t bodyLength;
    double keptAt;       // BootSeconds() when it was kept
    KeptAnswer* next;
};

// Seconds of the clock that goes on while the machine sleeps: an answer kept
// before a suspend is old after it.
double BootSeconds();

// What makes two requests the same: method, address, user agent and every
// header line, in order (malloc'd; null when out of memory).
char* RequestKey(const vardel_http_request* request);

// Keeps a copy of the answer under the key; false when it does not fit into
// VARDEL_HTTP_KEPT_BYTES with the answers kept already (or memory runs out). An
// answer kept earlier under the same key is replaced.
bool KeepAnswer(const char* key, const vardel_http_outcome& outcome, const char* head, size_t headLength,
                const char* body, size_t bodyLength);

// The answer kept under the key, taken out of the table (the caller frees it
// with FreeAnswer); null when there is none younger than VARDEL_HTTP_KEPT_SECONDS.
KeptAnswer* TakeAnswer(const char* key);

// Whether an answer younger than VARDEL_HTTP_KEPT_SECONDS is kept under the key.
bool HasAnswer(const char* key);

void FreeAnswer(KeptAnswer* answer);

}  // namespace vardel::platform::linux_layer::module
