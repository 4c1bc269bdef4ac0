/*
 * Converts doubles to text and back, independently of the C locale: the decimal separator is an
 * argument or comes from Regional(). Writing rounds to 15 significant digits and picks plain or E
 * notation by the size of the exponent. Reading checks the grammar by hand, turns the separator
 * into a dot for from_chars and throws EConvertError with the caller's unchanged text when
 * anything does not fit.
 */
#include <qaxhl7/Numbers.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <qaxhl7/Errors.h>
#include <qaxhl7/Regional.h>

namespace qax {

std::string FormatNumber(double value, char decimal_separator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0) return "0";
    // Whole numbers of up to 15 digits, the common case, need no rounding.
    if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
        char digits[24];
        const auto result =
            std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value));
        return std::string(digits, result.ptr);
    }

    // 15 significant digits: d.dddddddddddddde±X
    char buffer[64];
    // For 1234.5 this writes 1.23450000000000e+03, so digits becomes "12345" after trimming and
    // exponent is 3; four integer digits then give "1234", the separator and "5".
    std::snprintf(buffer, sizeof buffer, "%.14e", value);
    std::string_view text(buffer);
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    const std::size_t e = text.find('e');
    std::string digits;
    digits += text[0];
    // The decimal point at index 1 is skipped by position, so a C locale that writes a comma there
    // changes nothing.
    digits += text.substr(2, e - 2);
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            out += '0';
            out += decimal_separator;
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
            // Rounding can leave fewer digits than the integer part needs: 99999999999999.99
            // becomes digit "1" with exponent 14, and 14 zeros are added.
            if (digits.size() <= integer_digits) {
                out += digits;
                out.append(integer_digits - digits.size(), '0');
            } else {
                out += digits.substr(0, integer_digits);
                out += decimal_separator;
                out += digits.substr(integer_digits);
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += decimal_separator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

std::string FormatNumber(double value) {
    return FormatNumber(value, Regional().DecimalSeparator);
}

// Rounds to a whole number, halves away from zero, and pads with zeros to min_digits, which must
// not be negative. The sign is not counted: -5 with three digits gives "-005".
std::string FormatNumberDigits(double value, int min_digits) {
    double rounded = std::round(value);
    if (rounded == 0) rounded = 0;  // no "-0"
    std::string digits;
    // Below this bound the value fits a long long, which the cast needs.
    if (std::fabs(rounded) < 1e18) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer,
                                          static_cast<long long>(std::fabs(rounded)));
        digits.assign(buffer, result.ptr);
    } else {
        // The largest finite double has 309 digits before the point, so the buffer holds it with
        // its end mark.
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(rounded));
        digits = buffer;
    }
    if (digits.size() < static_cast<std::size_t>(min_digits)) {
        digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
    }
    return rounded < 0 ? "-" + digits : digits;
}

namespace {

// The text in double quotes, control characters shown as \xNN so that a zero
// byte or a line break cannot cut or garble the message.
std::string Quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test,
        // so UTF-8 text would come out as \xNN.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

[[noreturn]] void ThrowNotNumber(std::string_view text) {
    throw EConvertError(Quoted(text) + " is not a number");
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

double ParseNumber(std::string_view text, char decimal_separator) {
    // Most number fields are a few plain digits: read them directly.
    if (!text.empty() && text.size() <= 15 &&
        std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c); })) {
        // Fifteen digits stay below 2^53, so the conversion to double is exact.
        std::int64_t value = 0;
        for (const char c : text) value = value * 10 + (c - '0');
        return static_cast<double>(value);
    }
    std::string normal(text);
    for (char& c : normal) {
        // A dot is accepted whatever the separator: with ',' both "1.5" and "1,5" are read as 1.5.
        if (c == '.') c = decimal_separator;
    }
    // Blanks and control characters around the number are allowed.
    std::size_t begin = 0;
    std::size_t end = normal.size();
    while (begin < end && static_cast<unsigned char>(normal[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(normal[end - 1]) <= ' ') --end;
    std::string number = normal.substr(begin, end - begin);

    // [sign] digits [separator digits] [E [sign] digits], at least one mantissa digit.
    std::size_t pos = 0;
    bool negative = false;
    if (pos < number.size() && (number[pos] == '+' || number[pos] == '-')) {
        negative = number[pos] == '-';
        ++pos;
    }
    const std::size_t mantissa_start = pos;
    std::size_t mantissa_digits = 0;
    while (pos < number.size() && IsDigit(number[pos])) ++pos, ++mantissa_digits;
    if (pos < number.size() && number[pos] == decimal_separator) {
        // from_chars knows only the dot, so the separator is turned back here, once its place in
        // the number has been checked.
        number[pos] = '.';
        ++pos;
        while (pos < number.size() && IsDigit(number[pos])) ++pos, ++mantissa_digits;
    }
    // Counts digits on both sides of the separator, so ".5" and "5." pass while "", "-", "." and
    // "E5" fail.
    if (mantissa_digits == 0) ThrowNotNumber(text);
    if (pos < number.size() && (number[pos] == 'e' || number[pos] == 'E')) {
        ++pos;
        if (pos < number.size() && (number[pos] == '+' || number[pos] == '-')) ++pos;
        std::size_t exponent_digits = 0;
        while (pos < number.size() && IsDigit(number[pos])) ++pos, ++exponent_digits;
        if (exponent_digits == 0) ThrowNotNumber(text);
    }
    // Text left after the number is an error, as in "12 kg" or "1.2.3".
    if (pos != number.size()) ThrowNotNumber(text);

    // from_chars takes no leading '+': the sign was read above.
    double value = 0;
    const char* first = number.data() + mantissa_start;
    const char* last = number.data() + number.size();
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // Also catches well-formed numbers outside the range of double, such as "1E999".
    if (result.ec != std::errc() || result.ptr != last) ThrowNotNumber(text);
    return negative ? -value : value;
}

double ParseNumber(std::string_view text) {
    return ParseNumber(text, Regional().DecimalSeparator);
}

}  // namespace qax
