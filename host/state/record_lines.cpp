/*
 * Shared helpers for the records' text lines: fields lose control characters so they cannot split
 * a line, lines split back at each tab, and text hashes to a fixed-width file name.
 */
#include "host/state/record_lines.h"

#include <cstdio>

namespace newsmeter {

std::string RecordField(std::string_view text) {
    std::string field(text);
    for (char& c : field)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return field;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    // Every tab starts a field, even at the end: "a\t" gives "a" and "".
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

bool ReadInteger(std::string_view text, std::int64_t& value) {
    // At most 18 characters, sign included, keeps n below 10^18, so n * 10 never overflows.
    if (text.empty() || text.size() > 18) return false;
    bool negative = false;
    if (text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
        if (text.empty()) return false;
    }
    std::int64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    value = negative ? -n : n;
    return true;
}

std::string HashName(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char name[17];
    // Zero-padded lowercase hex always gives 16 digits, the form IsHashName accepts.
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

bool IsHashName(std::string_view text) {
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace newsmeter
