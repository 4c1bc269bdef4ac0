/*
 * Converts between calendar parts, a day number held in a double, and digit strings such as
 * 20240131120000. The whole part of the number counts days from 1899-12-30 and the fraction is the
 * time of day. Parsing fills a DateTimeParts, checks it and encodes it; formatting decodes the
 * number and prints the parts. Both directions accept the years 1 to 9999.
 */
#include <qaxhl7/DateTime.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <qaxhl7/Errors.h>

namespace qax {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
    // Years are counted from March, which puts the leap day last; January and February thus belong
    // to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, so that yoe stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. For 1970-01-01 the year is 1969, so era is 4, yoe 369 and doy 306; doe
    // comes to 135080, and 584388 + 135080 - 719468 gives 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The reverse of DaysFromCivil. Months are again counted from March in mp, so 10 and 11 are
// January and February, for which the last line adds the year back.
constexpr void CivilFromDays(std::int64_t z, int& year, int& month, int& day) noexcept {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// Day 0 of the double values; 1970-01-01 is therefore day 25569.
constexpr std::int64_t kEpoch = DaysFromCivil(1899, 12, 30);
// The limits are -693593 and 2958465, both inclusive as whole days.
constexpr double kFirstDay = static_cast<double>(DaysFromCivil(1, 1, 1) - kEpoch);
constexpr double kLastDay = static_cast<double>(DaysFromCivil(9999, 12, 31) - kEpoch);

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table unchecked. IsValidDateTime tests the month
// first and relies on && to stop there.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Value of a run of ASCII digits, or -1 when one is not a digit.
int Digits(std::string_view text) {
    // Empty text gives 0. ReadParts passes at most four characters, so the value cannot overflow.
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool ReadParts(std::string_view digits, std::size_t date_length, DateTimeParts& parts) {
    parts = DateTimeParts{};
    // Fields the text does not reach keep these defaults, so "2024" means 2024-01-01 at midnight.
    parts.Month = 1;
    parts.Day = 1;
    int* const fields[] = {&parts.Year, &parts.Month,  &parts.Day,
                           &parts.Hour, &parts.Minute, &parts.Second};
    const std::size_t widths[] = {4, 2, 2, 2, 2, 2};
    std::size_t pos = 0;
    // Reads whole fields up to date_length, which callers must place at the end of a field.
    // Characters after it are not looked at.
    for (std::size_t i = 0; i < 6 && pos < date_length; ++i) {
        const int value = Digits(digits.substr(pos, widths[i]));
        if (value < 0) return false;
        *fields[i] = value;
        pos += widths[i];
    }
    return IsValidDateTime(parts);
}

}  // namespace

bool IsValidDateTime(const DateTimeParts& p) noexcept {
    return p.Year >= 1 && p.Year <= 9999 && p.Month >= 1 && p.Month <= 12 && p.Day >= 1 &&
           p.Day <= DaysInMonth(p.Year, p.Month) && p.Hour >= 0 && p.Hour <= 23 && p.Minute >= 0 &&
           p.Minute <= 59 && p.Second >= 0 && p.Second <= 59 && p.Millisecond >= 0 &&
           p.Millisecond <= 999;
}

double EncodeDateTime(const DateTimeParts& p) {
    if (!IsValidDateTime(p)) throw EConvertError("Invalid argument to date encode");
    const auto days =
        DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) -
        kEpoch;
    // The fraction of the day is subtracted for days before the epoch: 1899-12-29 06:00 is -1 -
    // 0.25 = -1.25.
    const double time =
        ((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second + p.Millisecond / 1000.0) / 86400.0;
    // Before the epoch the time of day still counts forward from midnight.
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

double EncodeDate(int year, int month, int day) {
    return EncodeDateTime(DateTimeParts{year, month, day, 0, 0, 0, 0});
}

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond) {
    return EncodeDateTime(DateTimeParts{year, month, day, hour, minute, second, millisecond});
}

bool DecodeDateTime(double value, DateTimeParts& parts) noexcept {
    // Rejects NaN and infinities, and keeps the casts below in range. The day of slack on both
    // sides is for rounding; the exact limits are tested after it. On false, parts is left
    // untouched.
    if (!std::isfinite(value) || value < kFirstDay - 1 || value > kLastDay + 1) return false;
    double whole = std::trunc(value);
    // Taking the absolute value undoes the sign rule of EncodeDateTime: -1.25 gives day -1 and
    // 21600000 ms, which is 06:00.
    std::int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    auto days = static_cast<std::int64_t>(whole);
    if (ms >= kMsPerDay) {  // rounds up to the next midnight
        // 1.9999999999 rounds to a full 86400000 ms and so becomes midnight of day 2. Without this
        // step the hour would be 24.
        ms -= kMsPerDay;
        days += 1;
    }
    if (static_cast<double>(days) < kFirstDay || static_cast<double>(days) > kLastDay) return false;
    CivilFromDays(days + kEpoch, parts.Year, parts.Month, parts.Day);
    parts.Millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    parts.Second = static_cast<int>(ms % 60);
    ms /= 60;
    parts.Minute = static_cast<int>(ms % 60);
    parts.Hour = static_cast<int>(ms / 60);
    return true;
}

double Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // The result is local time. A leap second reported as 60 is taken as 59, because
    // EncodeDateTime would throw on it.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec == 60 ? 59 : local.tm_sec,
                          static_cast<int>(now.tv_nsec / 1'000'000));
}

// Gives empty text for a value DecodeDateTime refuses. Milliseconds are cut off, not rounded into
// the seconds.
std::string FormatTimestamp14(double value) {
    DateTimeParts p;
    if (!DecodeDateTime(value, p)) return {};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute, p.Second);
    return buffer;
}

std::string FormatDate8(double value) {
    DateTimeParts p;
    if (!DecodeDateTime(value, p)) return {};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", p.Year, p.Month, p.Day);
    return buffer;
}

bool ParseTimestampDigits(std::string_view digits, double& value) {
    const std::size_t length = digits.size();
    // The length must end on a whole field, so 5 or 13 characters are refused. From 14 on, only
    // the first 14 are read, and a fraction or time zone behind them is ignored.
    if (length != 4 && length != 6 && length != 8 && length != 10 && length != 12 && length < 14)
        return false;
    DateTimeParts parts;
    if (!ReadParts(digits, std::min<std::size_t>(length, 14), parts)) return false;
    value = EncodeDateTime(parts);
    return true;
}

bool ParseDateDigits(std::string_view digits, double& value) {
    const std::size_t length = digits.size();
    // Any text of eight characters or more will do, so a full timestamp gives its date alone. As
    // in ParseTimestampDigits, value changes only on success.
    if (length != 4 && length != 6 && length < 8) return false;
    DateTimeParts parts;
    if (!ReadParts(digits, std::min<std::size_t>(length, 8), parts)) return false;
    value = EncodeDateTime(parts);
    return true;
}

}  // namespace qax
