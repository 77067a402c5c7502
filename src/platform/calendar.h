// Calendar records as both platform layers read them: which records are a real
// date and time, and our own conversion to an OLE Automation date (day serial)
// for platforms without SystemTimeToVariantTime.
#pragma once

#include "platform/services.h"

namespace vardel::platform {

// The records both platform conversions accept alike: years 100 to 9999 and a real
// calendar date and time of day. Windows' own conversion would read two-digit years
// and overflowing days in its own way; such records never come from a time stamp.
bool IsValidCalendarRecord(const LocalTime& t);

// The day serial of a calendar record, bit for bit as SystemTimeToVariantTime
// gives it; false for records that are not a valid date.
bool CalendarToDaySerial(const LocalTime& t, double& serial);

}  // namespace vardel::platform
