#include "platform/calendar.h"

#include <cstdint>

namespace vardel::platform {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 January of year 0 (proleptic Gregorian) to the given date.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra;
}

}  // namespace

bool IsValidCalendarRecord(const LocalTime& t) {
    if (t.year < 100 || t.year > 9999) return false;
    if (t.month < 1 || t.month > 12) return false;
    if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
    return t.hour < 24 && t.minute < 60 && t.second < 60;
}

bool CalendarToDaySerial(const LocalTime& t, double& serial) {
    if (!IsValidCalendarRecord(t)) return false;
    static const std::int64_t kDayZero = DaysFromCivil(1899, 12, 30);
    const std::int64_t days = DaysFromCivil(t.year, t.month, t.day) - kDayZero;
    // Hours, minutes and seconds are added one by one, in this order, as the
    // Windows conversion does, so that both layers give the same bits. Before day 0
    // the time of day still counts forward from midnight, so it moves the value
    // away from zero: -1.25 is 29 December 1899, 06:00.
    const double direction = days < 0 ? -1.0 : 1.0;
    double value = static_cast<double>(days);
    value += direction * (t.hour / 24.0);
    value += direction * (t.minute / 1440.0);
    value += direction * (t.second / 86400.0);
    serial = value;
    return true;
}

}  // namespace vardel::platform
