/*
 * Checks how numbers are turned into message text and read back. General numbers are written and
 * parsed with a decimal separator passed in by the caller, while the fixed digit pattern gives
 * whole numbers only. The last test finds the regional separator from the environment, which the
 * whole process shares, so it clears its setting at the end.
 */
#include <cmath>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <qaxhl7/UHL7.h>
#include "TestSupport.h"

namespace qax {
namespace {

TEST(FormatNumber, GeneralFormWithFifteenSignificantDigits) {
    const std::pair<double, std::string> cases[] = {
        {0, "0"},
        {12, "12"},
        {12.5, "12.5"},
        {-0.5, "-0.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345, "123456789012345"},
        {1234567890123456, "1.23456789012346E15"},
        {1e20, "1E20"},
        {0.00001, "0.00001"},
        {0.000015, "0.000015"},
        {0.0000015, "1.5E-6"},
        {5550123, "5550123"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatNumber(value, '.'), text) << value;
    EXPECT_EQ(FormatNumber(2.5, ','), "2,5");
    EXPECT_EQ(FormatNumber(1.5e-7, ','), "1,5E-7");
}

// The digit count is a minimum width: 45 at 3 gives 045, 1234 at 3 stays whole. -0.2 rounds to
// zero and loses its sign.
TEST(FormatNumber, FixedDigitPattern) {
    const std::tuple<double, int, std::string> cases[] = {
        {45, 3, "045"},       {999, 3, "999"},           {1234, 3, "1234"},
        {1234, 7, "0001234"}, {5550123.5, 7, "5550124"}, {0, 3, "000"},
        {-0.2, 3, "000"},
    };
    for (const auto& [value, digits, text] : cases) {
        EXPECT_EQ(FormatNumberDigits(value, digits), text) << value;
    }
}

TEST(ParseNumber, AcceptsOnlyAWholeNumber) {
    const std::pair<std::string, double> good[] = {
        {"12", 12},    {"12.5", 12.5},   {" 7 ", 7},  {"-3", -3}, {"+3", 3},
        {"1E3", 1000}, {"2.5e-1", 0.25}, {".5", 0.5}, {"5.", 5},  {"007", 7},
    };
    for (const auto& [text, value] : good) EXPECT_EQ(ParseNumber(text, '.'), value) << text;
    const std::string bad[] = {"",    " ",    "abc", "12x", "1.2.3", "1,5",  "inf",
                               "nan", "0x10", "1e",  "--1", "1 2",   "1e999"};
    // Leftover text, as in 12x, fails the whole parse, and so does 1e999, which overflows a
    // double.
    for (const std::string& text : bad) EXPECT_THROW(ParseNumber(text, '.'), EConvertError) << text;
}

TEST(ParseNumber, PointAndRegionalCommaBothReadUnderACommaSetting) {
    EXPECT_EQ(ParseNumber("2.5", ','), 2.5);
    EXPECT_EQ(ParseNumber("2,5", ','), 2.5);
    EXPECT_THROW(ParseNumber("2,5", '.'), EConvertError);
}

TEST(ParseNumber, ErrorNamesTheTextWithControlsEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", R"("abc" is not a number)"},
        {std::string("1\0x", 3), R"("1\x00x" is not a number)"},
        {"1\r\n2", R"("1\x0D\x0A2" is not a number)"},
    };
    for (const auto& [text, message] : cases) {
        try {
            ParseNumber(text);
            // Reached only when ParseNumber did not throw.
            ADD_FAILURE() << text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), message);
            EXPECT_EQ(e.Location(), "");
        }
    }
}

TEST(Regional, DecimalSeparatorComesFromLcNumeric) {
    // The C locale always exists; other locales may not be installed here.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(RegionalSettings::FromEnvironment().DecimalSeparator, '.');
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(RegionalSettings::FromEnvironment().DecimalSeparator, '.');
    unsetenv("LC_ALL");
}

}  // namespace
}  // namespace qax
