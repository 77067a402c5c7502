/*
 * Writes newsmeter's messages to standard error after its name; Fail returns the status it was
 * given, so a caller can fail and return in one statement.
 */
#include "host/messages.h"

#include <cstdio>

namespace newsmeter {

int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "newsmeter: %s\n", message.c_str());
    return status;
}

void Note(const std::string& message) { std::fprintf(stderr, "newsmeter: %s\n", message.c_str()); }

}  // namespace newsmeter
