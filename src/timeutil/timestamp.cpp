#include "timeutil/timestamp.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/calendar.h"
#include "text/number.h"

namespace vardel::timeutil {
namespace {

void AppendTwoDigits(std::string& out, unsigned value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// The first fields of a stamp; no rule takes a field after the sixth.
struct StampFields {
    std::array<std::string_view, 6> field;
    std::size_t count = 0;
};

// A stamp field as a calendar value: read as a number, rounded half to even and
// kept as 16 bits. A missing field counts as 0.
std::uint16_t FieldValue(const StampFields& fields, std::size_t index) {
    if (index >= fields.count) return 0;
    return static_cast<std::uint16_t>(text::Int16FromText(fields.field[index]));
}

}  // namespace

std::string TimeStampNow() {
    const platform::LocalTime t = platform::Services().clock->Now();
    std::string out;
    out.reserve(19);
    AppendTwoDigits(out, t.day);
    out += '.';
    AppendTwoDigits(out, t.month);
    out += '.';
    const unsigned year = t.year;
    if (year >= 10000) out += std::to_string(year / 10000);
    AppendTwoDigits(out, year / 100 % 100);
    AppendTwoDigits(out, year % 100);
    out += ' ';
    AppendTwoDigits(out, t.hour);
    out += ':';
    AppendTwoDigits(out, t.minute);
    out += ':';
    AppendTwoDigits(out, t.second);
    return out;
}

double StampToDaySerial(std::string_view text) {
    std::string now;
    if (text.empty()) {
        now = TimeStampNow();
        text = now;
    }
    const auto periods = static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
    const auto colons = static_cast<std::size_t>(std::count(text.begin(), text.end(), ':'));

    // Every period, blank or colon ends a field; adjacent separators give empty
    // fields. At most D + C + 3 fields count.
    const std::size_t maxFields = std::min(periods + colons + 3, StampFields{}.field.size());
    StampFields fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size() && fields.count < maxFields; ++i) {
        if (i == text.size() || text[i] == '.' || text[i] == ' ' || text[i] == ':') {
            fields.field[fields.count++] = text.substr(start, i - start);
            start = i + 1;
        }
    }

    platform::LocalTime record;  // every field 0
    if (periods == 1) return 0.0;
    if (periods >= 2 && colons <= 2) {
        record.day = FieldValue(fields, 0);
        record.month = FieldValue(fields, 1);
        record.year = FieldValue(fields, 2);
        if (colons >= 1) {
            record.hour = FieldValue(fields, 3);
            record.minute = FieldValue(fields, 4);
        }
        if (colons == 2) record.second = FieldValue(fields, 5);
    } else if (periods == 0 && (colons == 1 || colons == 2)) {
        record.hour = FieldValue(fields, 0);
        record.minute = FieldValue(fields, 1);
        if (colons == 2) record.second = FieldValue(fields, 2);
    }

    // Time-only records (date fields 0) and every other impossible date end here.
    if (!platform::IsValidCalendarRecord(record)) return 0.0;
    double serial = 0.0;
    if (!platform::Services().clock->ToVariantTime(record, serial)) return 0.0;
    return serial;
}

double DaySerialNow() { return StampToDaySerial(TimeStampNow()); }

}  // namespace vardel::timeutil
