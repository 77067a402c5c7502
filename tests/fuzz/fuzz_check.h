// What a fuzz target checks besides crashes: a condition that fails names
// itself, then ends the run (libFuzzer keeps the input that did it).
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_REQUIRE(condition)                                                                      \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);            \
            std::abort();                                                                            \
        }                                                                                            \
    } while (false)
