/*
 * Writes a text setting so that a profile read, which trims the surrounding blanks and removes one
 * pair of quotes, gives it back unchanged.
 */
#include "config/profile_text.h"

namespace vardel::config {
namespace {

bool EnclosedInQuotes(std::string_view value) {
    return value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'');
}

}  // namespace

std::string ProfileTextAsWritten(std::string_view value) {
    if (value.empty()) return {};
    // For example, 'x' is written as "'x'", so the read removes only the added pair; "a b" needs
    // no quotes and is written as it is.
    if (value.front() != ' ' && value.back() != ' ' && !EnclosedInQuotes(value)) return std::string(value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted += value;
    quoted += '"';
    return quoted;
}

}  // namespace vardel::config
