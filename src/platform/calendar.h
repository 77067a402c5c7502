// Calendar records as both platform layers read them: which records are a real
// date and time, and our own conversion to an OLE Automation date (day serial)
// for platforms without SystemTimeToVariantTime.
#pragma once

#include <cstdint>

namespace vardel::platform {

// Calendar record with the fields of the Windows SYSTEMTIME, in its order.
struct LocalTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

// The records both platform conversions accept alike: years 100 to 9999 and a real
// calendar date and time of day. Windows' own conversion would read two-digit years
// and overflowing days in its own way; such records never come from a time stamp.
bool IsValidCalendarRecord(const LocalTime& t);

// The day serial of a calendar record, bit for bit as SystemTimeToVariantTime
// gives it; false for records that are not a valid date.
bool CalendarToDaySerial(const LocalTime& t, double& serial);

}  // namespace vardel::platform
