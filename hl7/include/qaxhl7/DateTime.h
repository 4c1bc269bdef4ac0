// Date-time values: a double counting days from 30 December 1899 at midnight,
// the fraction being the time of day. For a negative value the fraction still
// counts forward from midnight (-1.25 is 29 December 1899, 06:00).
#pragma once

#include <string>
#include <string_view>

namespace qax {

struct DateTimeParts {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

// Whether the parts form a valid calendar date (years 1 to 9999) and time of day.
bool IsValidDateTime(const DateTimeParts& parts) noexcept;

// The value of valid parts; throws EConvertError for invalid ones.
double EncodeDateTime(const DateTimeParts& parts);
double EncodeDate(int year, int month, int day);
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond = 0);

// Takes a value apart, rounded to the millisecond. False when the value is not a
// date of the years 1 to 9999 (or not a number).
bool DecodeDateTime(double value, DateTimeParts& parts) noexcept;

// The current local date and time.
double Now();

// "YYYYMMDDHHmmSS" and "YYYYMMDD"; empty for a value that does not decode.
std::string FormatTimestamp14(double value);
std::string FormatDate8(double value);

// Reads HL7 digits in year-month-day order: 4 (YYYY), 6 (YYYYMM), 8 (YYYYMMDD),
// then, for a time stamp, 10, 12, or 14 and more (characters after the 14th are
// ignored); a date reads 8 or more (characters after the 8th are ignored).
// Missing month and day are 01. False, leaving `value` alone, for any other
// length, a non-digit, or digits that are no valid date and time.
bool ParseTimestampDigits(std::string_view digits, double& value);
bool ParseDateDigits(std::string_view digits, double& value);

}  // namespace qax
