// Writing and reading number fields. A number field is a double; -1 (or any value
// not greater than -1) means "no value" and is written as an empty text.
#pragma once

#include <string>
#include <string_view>

namespace qax {

// General form: up to 15 significant digits, no trailing zeros, a decimal
// separator only for a fractional part; plain notation for magnitudes from 1E-5
// up to 15 integer digits, exponent notation ("1.5E-7", "1E20") otherwise.
std::string FormatNumber(double value, char decimal_separator);
std::string FormatNumber(double value);  // with the regional separator

// Fixed pattern of `min_digits` zeros ("000"): rounded to a whole number, at least
// that many digits with leading zeros; longer numbers are written in full.
std::string FormatNumberDigits(double value, int min_digits);

// Strict reading: every '.' is first replaced by the decimal separator, then the
// whole text (blanks around it allowed; sign and exponent accepted) must be a
// number written with that separator. Throws EConvertError otherwise.
double ParseNumber(std::string_view text, char decimal_separator);
double ParseNumber(std::string_view text);  // with the regional separator

// Text of a number field: empty when the value is -1 or lower.
inline std::string NumberFieldText(double value) {
    return value > -1 ? FormatNumber(value) : std::string();
}

}  // namespace qax
