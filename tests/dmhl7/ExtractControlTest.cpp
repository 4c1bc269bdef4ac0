/*
 * Reads the control identifier (MSH-10) of the first message out of small files written on the
 * spot, and checks both the returned error text and the caller's variable. That variable is filled
 * with a marker before the call, which tells "left alone" apart from "set to empty". The table
 * covers files that can be read, where the returned text is empty even if no message is found; the
 * second test covers files that fail.
 */
#include <gtest/gtest.h>

#include <qaxhl7/UDMHL7.h>
#include "TestSupport.h"

namespace qax {
namespace {

// The UTF-16 LE form, with its byte-order mark, of ASCII text.
std::string Utf16LE(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        // Low byte first: 'M' becomes 4D 00. The zero high byte is right for ASCII input only.
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

struct ControlCase {
    const char* name;
    // A std::string, since the UTF-16 case contains zero bytes that would end a C string early.
    std::string bytes;
    std::string control;  // "<kept>" when the caller's value must stay
};

// Batch and file header lines before the first MSH are passed over, but a PID line in that place
// is not: the value is kept although an MSH follows. An MSH without field 10 does set the value,
// to empty. The 24-digit identifier comes back as its first 20 digits.
TEST(ExtractMessageControl, ReturnsTheFirstMessagesIdentifier) {
    const ControlCase cases[] = {
        {"empty file", "", "<kept>"},
        {"batch lines only", "BHS|1\rBTS|1\r", "<kept>"},
        {"batch of three",
         "BHS|1\rMSH|^~\\&|||||||ADT^A01|ID1\rMSH|^~\\&|||||||ADT^A01|ID2\r"
         "MSH|^~\\&|||||||ADT^A01|ID3\rBTS|3\r",
         "ID1"},
        {"file and batch lines",
         "FHS|^~\\&\rBHS|^~\\&\rMSH|^~\\&|||||||ADT^A01|ID1\rPID|1\rBTS|1\rFTS|1\r", "ID1"},
        {"first kept line not MSH", "PID|1\rMSH|^~\\&|||||||ADT^A01|ID1\r", "<kept>"},
        {"framed capture", "\x0BMSH|^~\\&|||||||ADT^A01|F1\rPID|1\r\x1C\r", "F1"},
        {"two framed messages",
         "\x0BMSH|^~\\&|||||||ADT^A01|F1\r\x1C\r\x0BMSH|^~\\&|||||||ADT^A01|F2\r\x1C\r", "F1"},
        {"lower-case msh", "msh|^~\\&|||||||ADT^A01|L1\r", "<kept>"},
        {"long identifier cut to 20", "MSH|^~\\&|||||||ADT^A01|123456789012345678901234\r",
         "12345678901234567890"},
        {"no field 10", "MSH|^~\\&|APP\r", ""},
        {"UTF-16 file", Utf16LE("MSH|^~\\&|||||||ADT^A01|U16\r"), "U16"},
    };
    for (const ControlCase& c : cases) {
        test::TempDir dir;
        const std::string path = dir.Write("file.evt", c.bytes);
        std::string control = "<kept>";
        TDMHL7 module;
        EXPECT_EQ(module.ExtractMessage_Control_Tarvexdale_File(path, control), "") << c.name;
        EXPECT_EQ(control, c.control) << c.name;
    }
}

TEST(ExtractMessageControl, ErrorsComeBackAsTextAndKeepTheValue) {
    test::TempDir dir;
    TDMHL7 module;
    std::string control = "before";
    const std::string missing = (dir.Path() / "none.evt").string();
    EXPECT_EQ(module.ExtractMessage_Control_Tarvexdale_File(missing, control),
              "Cannot open file \"" + missing + "\": No such file or directory");
    EXPECT_EQ(control, "before");

    // MSH-10 holds a usable "X" here, yet the bad MSH-13 after it makes the call fail and the
    // caller's value stays: no partial result gets out.
    const std::string bad = dir.Write("bad.evt", "MSH|^~\\&|||||||ADT^A01|X|P|2.3|abc\r");
    EXPECT_EQ(module.ExtractMessage_Control_Tarvexdale_File(bad, control),
              "MSH-13: \"abc\" is not a number");
    EXPECT_EQ(control, "before");
}

}  // namespace
}  // namespace qax
