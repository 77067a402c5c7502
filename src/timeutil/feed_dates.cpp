/*
 * Turns feed date texts into seconds since 1970-01-01 UTC, and reads and writes durations such as
 * "1h30m". FeedDateSeconds looks at the start of the text and hands it to Rfc3339 or Rfc822. Both
 * read through a Cursor into a DateTime, which checks the ranges and converts through
 * DaysFromCivil, subtracting the zone offset. A text that does not fit its grammar up to the end
 * gives no value rather than a partial date.
 */
#include "timeutil/feed_dates.h"

#include <cctype>

namespace vardel::timeutil {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Reads a text from left to right.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    // Peek gives NUL at the end, so the digit and letter tests stop there without a separate end
    // check.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    void SkipBlanks() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n')) ++pos_;
    }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++pos_;
        return true;
    }
    // Exactly `count` digits, or from `count` to `most` when most is given.
    bool Number(int count, int& value, int most = 0) {
        // With most left at 0, exactly count digits are read at most. For example, Number(1, v, 2)
        // on "7 Mar" reads 7, and Number(2, v) on "123" reads 12 and leaves the 3.
        if (most < count) most = count;
        value = 0;
        int read = 0;
        while (read < most && IsDigit(Peek())) {
            value = value * 10 + (Peek() - '0');
            ++pos_;
            ++read;
        }
        return read >= count;
    }
    std::string_view Word() {
        const std::size_t start = pos_;
        while (IsLetter(Peek())) ++pos_;
        return text_.substr(start, pos_ - start);
    }
    void SkipDigits() {
        while (IsDigit(Peek())) ++pos_;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // Years are counted from March, which puts February last, so its leap day needs no special
    // case. Traced for 2000-03-01: era 5, year of era 0, day of year 0, giving 5*146097 - 719468 =
    // 11017 days; 1970-01-01 gives 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct DateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::int64_t offsetSeconds = 0;  // east of UTC

    std::optional<std::int64_t> Seconds() const {
        // Ranges are checked before converting, so a "31 Feb" or an hour of 24 gives no value;
        // only years 1 to 9999 are taken.
        if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
            return std::nullopt;
        if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
        // A leap second counts as the last second of its minute.
        const int wholeSecond = second == 60 ? 59 : second;
        // The offset is east of UTC, so it is subtracted: 12:00 +0200 is 10:00 UTC.
        return DaysFromCivil(year, month, day) * kDay + hour * kHour + minute * kMinute + wholeSecond -
               offsetSeconds;
    }
};

// "+0200", "-05:00", "+02": hours and minutes east of UTC.
bool ReadNumericZone(Cursor& in, std::int64_t& offset) {
    const char sign = in.Peek();
    if (sign != '+' && sign != '-') return false;
    in.Take(sign);
    int hours = 0, minutes = 0;
    if (!in.Number(2, hours)) return false;
    // Minutes are optional, so "+02" gives 7200 seconds; after a colon, two digits are required.
    if (in.Take(':')) {
        if (!in.Number(2, minutes)) return false;
    } else if (IsDigit(in.Peek()) && !in.Number(2, minutes)) {
        return false;
    }
    if (hours > 23 || minutes > 59) return false;
    // For example, "-05:00" gives -18000 and "+0530" gives 19800.
    offset = (sign == '-' ? -1 : 1) * (hours * kHour + minutes * kMinute);
    return true;
}

// RFC 822's zone names, and those of central, western and eastern Europe that
// feeds write although no RFC names them. Any other name counts as UTC.
std::int64_t NamedZoneOffset(std::string_view name) {
    struct Zone {
        const char* name;
        int hours;
    };
    static const Zone kZones[] = {
        {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7},
        {"CET", 1},  {"CEST", 2}, {"MEZ", 1},  {"MESZ", 2}, {"EET", 2},  {"EEST", 3}, {"WET", 0},  {"WEST", 1},
    };
    // Names are compared without regard to case, so "cest" matches too.
    for (const Zone& zone : kZones)
        if (SameLetters(name, zone.name)) return zone.hours * kHour;
    return 0;  // UT, GMT, UTC, Z, the military letters and unknown names
}

int MonthOfName(std::string_view name) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Only the first three letters count, so "March" and "Mar" both give 3.
    if (name.size() < 3) return 0;
    for (int m = 0; m < 12; ++m)
        if (SameLetters(name.substr(0, 3), kMonths[m])) return m + 1;
    return 0;
}

// [day-name ","] day month year hour ":" minute [":" second] [zone]
std::optional<std::int64_t> Rfc822(std::string_view text) {
    Cursor in(text);
    DateTime t;
    in.SkipBlanks();
    if (IsLetter(in.Peek())) {
        in.Word();  // the day's name, which the date already says
        in.SkipBlanks();
        // A day name must be followed by a comma; without one the text is rejected.
        if (!in.Take(',')) return std::nullopt;
        in.SkipBlanks();
    }
    if (!in.Number(1, t.day, 2)) return std::nullopt;
    in.SkipBlanks();
    t.month = MonthOfName(in.Word());
    if (t.month == 0) return std::nullopt;
    in.SkipBlanks();
    int year = 0;
    // Two to four digits are read; "99" becomes 1999, "49" becomes 2049 and "105" becomes 2005.
    if (!in.Number(2, year, 4)) return std::nullopt;
    // Two- and three-digit years as RFC 2822 reads them.
    t.year = year < 50 ? year + 2000 : year < 1000 ? year + 1900 : year;
    in.SkipBlanks();
    if (!in.Number(1, t.hour, 2) || !in.Take(':') || !in.Number(2, t.minute)) return std::nullopt;
    // Seconds are optional and stay 0 when absent.
    if (in.Take(':') && !in.Number(2, t.second)) return std::nullopt;
    in.SkipBlanks();
    if (in.Peek() == '+' || in.Peek() == '-') {
        if (!ReadNumericZone(in, t.offsetSeconds)) return std::nullopt;
    } else if (IsLetter(in.Peek())) {
        t.offsetSeconds = NamedZoneOffset(in.Word());
    }
    in.SkipBlanks();
    // A comment after the zone, "(CEST)", says nothing more.
    if (in.Take('(')) return t.Seconds();
    // Any other trailing text rejects the whole date.
    if (!in.AtEnd()) return std::nullopt;
    return t.Seconds();
}

// YYYY[-MM[-DD[(T| )hh:mm[:ss[.fraction]][Z|±hh:mm]]]]
std::optional<std::int64_t> Rfc3339(std::string_view text) {
    Cursor in(text);
    DateTime t;
    in.SkipBlanks();
    // A missing month and day keep DateTime's defaults, so "2024" is 2024-01-01 00:00 UTC.
    if (!in.Number(4, t.year)) return std::nullopt;
    if (in.Take('-')) {
        if (!in.Number(2, t.month)) return std::nullopt;
        if (in.Take('-')) {
            if (!in.Number(2, t.day)) return std::nullopt;
            // A blank separates date and time only when a digit follows it; otherwise the blank is
            // left as trailing white space.
            if (in.Take('T') || in.Take('t') || (in.Peek() == ' ' && in.Take(' ') && IsDigit(in.Peek()))) {
                if (!in.Number(2, t.hour) || !in.Take(':') || !in.Number(2, t.minute)) return std::nullopt;
                if (in.Take(':')) {
                    if (!in.Number(2, t.second)) return std::nullopt;
                    if (in.Take('.') || in.Take(',')) {
                        // The fraction must have at least one digit and is skipped, so the result
                        // is in whole seconds.
                        if (!IsDigit(in.Peek())) return std::nullopt;
                        in.SkipDigits();
                    }
                }
                // Without Z or a sign, the time is read as UTC.
                if (!in.Take('Z') && !in.Take('z') && (in.Peek() == '+' || in.Peek() == '-') &&
                    !ReadNumericZone(in, t.offsetSeconds))
                    return std::nullopt;
            }
        }
    }
    in.SkipBlanks();
    if (!in.AtEnd()) return std::nullopt;
    return t.Seconds();
}

}  // namespace

std::optional<std::int64_t> FeedDateSeconds(std::string_view text) {
    Cursor look(text);
    look.SkipBlanks();
    // Empty or blank-only text gives no value.
    if (look.AtEnd()) return std::nullopt;
    // Four digits and a "-" start an ISO date; anything else is read as RFC 822.
    int year = 0;
    // A bare four-digit year also goes to Rfc3339. Because only four digits are read here, "20240"
    // continues to Rfc822, where it gives no month and no value.
    if (look.Number(4, year) && (look.Peek() == '-' || look.AtEnd())) return Rfc3339(text);
    return Rfc822(text);
}

std::optional<std::int64_t> DurationSeconds(std::string_view text) {
    // The cap of 100 years of 366 days is checked after each digit and after each part, so neither
    // the number nor the total can overflow.
    constexpr std::int64_t kMost = 100LL * 366 * kDay;
    std::int64_t total = 0;
    std::size_t i = 0;
    if (text.empty()) return std::nullopt;
    while (i < text.size()) {
        std::int64_t number = 0;
        const std::size_t start = i;
        while (i < text.size() && IsDigit(text[i])) {
            number = number * 10 + (text[i] - '0');
            if (number > kMost) return std::nullopt;
            ++i;
        }
        // Each part is digits followed by one unit letter; a part without digits, or digits
        // without a unit, rejects the text, as with "m" or "90".
        if (i == start || i >= text.size()) return std::nullopt;
        std::int64_t unit = 0;
        switch (text[i]) {
            case 's': unit = 1; break;
            case 'm': unit = kMinute; break;
            case 'h': unit = kHour; break;
            case 'd': unit = kDay; break;
            case 'w': unit = 7 * kDay; break;
            default: return std::nullopt;
        }
        ++i;
        total += number * unit;
        if (total > kMost) return std::nullopt;
    }
    // A zero total, such as "0m", gives no value.
    if (total == 0) return std::nullopt;
    return total;
}

std::string DurationText(std::int64_t seconds) {
    struct Unit {
        std::int64_t seconds;
        char name;
    };
    static const Unit kUnits[] = {{kDay, 'd'}, {kHour, 'h'}, {kMinute, 'm'}};
    // The largest unit that divides exactly is used: 5400 gives "90m", 86400 gives "1d" and 90
    // gives "90s".
    for (const Unit& unit : kUnits)
        if (seconds % unit.seconds == 0) return std::to_string(seconds / unit.seconds) + unit.name;
    return std::to_string(seconds) + "s";
}

}  // namespace vardel::timeutil
