/*
 * Checks the conversion between calendar dates and a double that counts days, then the two classes
 * that keep such a value in DateComposite. TCompositeTS writes fourteen digits, or nothing when
 * unset; TCompositeDT writes eight digits and tells 0, a quoted null, from -1, an empty text. Both
 * leave the held value alone when a text does not convert, so the reading tables start from a
 * known value and use a new object for each row.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <qaxhl7/UHL7.h>

namespace qax {
namespace {

TEST(DateTime, CountsDaysFromTheEndOf1899) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
    EXPECT_EQ(EncodeDate(2011, 10, 27), 40843);
    // The fraction counts forward from midnight even below zero: -1.25 is day -1, 29 December,
    // plus a quarter day, so 6:00. Plain subtraction would give 18:00 on the 28th.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_THROW(EncodeDate(2011, 2, 29), EConvertError);

    DateTimeParts p;
    ASSERT_TRUE(DecodeDateTime(-1.25, p));
    EXPECT_EQ(p.Day, 29);
    EXPECT_EQ(p.Hour, 6);
    EXPECT_FALSE(DecodeDateTime(1e12, p));
    EXPECT_FALSE(DecodeDateTime(std::nan(""), p));
}

TEST(DateTime, RoundsToTheMillisecondBeforeTakingApart) {
    // 14:30:05 is not exact in binary: it must not come out as 14:30:04.
    const double value = EncodeDate(2011, 10, 27) + (14 * 3600 + 30 * 60 + 5) / 86400.0;
    EXPECT_EQ(FormatTimestamp14(value), "20111027143005");
    // Less than a millisecond before midnight, so the rounding has to carry into the day.
    EXPECT_EQ(FormatTimestamp14(EncodeDate(2011, 10, 27) + 0.9999999999), "20111028000000");
}

TEST(TCompositeTS, WritesFourteenDigitsOrNothing) {
    TCompositeTS ts;
    EXPECT_EQ(ts.GenererComposite(), "");
    // The 750 milliseconds are cut, not rounded up to second 06.
    ts.DateComposite = EncodeDateTime(2011, 10, 27, 14, 30, 5, 750);
    EXPECT_EQ(ts.GenererComposite(), "20111027143005");
    ts.DateComposite = EncodeDateTime(1899, 12, 29, 6, 0, 0);
    EXPECT_EQ(ts.GenererComposite(), "18991229060000");  // no -1 rule for time stamps
}

TEST(TCompositeTS, ReadsEachSupportedLength) {
    // Neither zero nor a whole day, so clearing the value or dropping its time would show.
    const double unchanged = 123.5;
    const std::pair<std::string, double> cases[] = {
        {"2011", EncodeDate(2011, 1, 1)},
        {"201110", EncodeDate(2011, 10, 1)},
        {"20111027", EncodeDate(2011, 10, 27)},
        {"2011102714", EncodeDateTime(2011, 10, 27, 14, 0, 0)},
        {"201110271430", EncodeDateTime(2011, 10, 27, 14, 30, 0)},
        {"20111027143005", EncodeDateTime(2011, 10, 27, 14, 30, 5)},
        {"20111027143005-0500", EncodeDateTime(2011, 10, 27, 14, 30, 5)},
        {"20111027143005^S", EncodeDateTime(2011, 10, 27, 14, 30, 5)},
        {"20111", unchanged},
        {"2011102714305", unchanged},
        {"20111332", unchanged},
        {"20110230", unchanged},
        {"20111027250000", unchanged},
        {"2011a027", unchanged},
        {"\"\"", unchanged},
        {"", unchanged},
    };
    for (const auto& [text, value] : cases) {
        TCompositeTS ts;
        ts.DateComposite = unchanged;
        ts.LireComposite(text);
        EXPECT_DOUBLE_EQ(ts.DateComposite, value) << text;
    }
}

TEST(TCompositeDT, WritesNullAndEmptyDistinctly) {
    TCompositeDT dt;
    EXPECT_EQ(dt.GenererComposite(), "\"\"");
    dt.DateComposite = -1;
    EXPECT_EQ(dt.GenererComposite(), "");
    // A minute before midnight still gives the same day: the time is cut.
    dt.DateComposite = EncodeDateTime(2011, 10, 27, 23, 59, 0);
    EXPECT_EQ(dt.GenererComposite(), "20111027");
}

TEST(TCompositeDT, ReadsDatesAndIgnoresTheTime) {
    // The value of a fresh date, so the rows need no setting beforehand.
    const double unchanged = 0;
    const std::pair<std::string, double> cases[] = {
        {"2011", EncodeDate(2011, 1, 1)},
        {"201110", EncodeDate(2011, 10, 1)},
        {"20111027", EncodeDate(2011, 10, 27)},
        {"20111027143005", EncodeDate(2011, 10, 27)},
        {"2011102", unchanged},
        {"\"\"", unchanged},
        {"20111301", unchanged},
    };
    for (const auto& [text, value] : cases) {
        TCompositeDT dt;
        dt.LireComposite(text);
        EXPECT_EQ(dt.DateComposite, value) << text;
    }
    // A fresh date that reads the null writes it again; a time stamp writes nothing.
    TCompositeDT dt;
    dt.LireComposite("\"\"");
    EXPECT_EQ(dt.GenererComposite(), "\"\"");
    TCompositeTS ts;
    ts.LireComposite("\"\"");
    EXPECT_EQ(ts.GenererComposite(), "");
}

}  // namespace
}  // namespace qax
