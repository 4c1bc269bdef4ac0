/*
 * Checks the message header segment by comparing whole lines. GenererSegment writes the fields of
 * a TSegment_MSH, and LireSegment reads a received line into an object that may already hold
 * defaults or earlier values. What happens to a field the line leaves empty is the main rule here:
 * texts such as the country code keep their default, while the sequence number goes back to -1.
 * Bounds on text length, number format and the state after a failed read are checked as well.
 */
#include <gtest/gtest.h>

#include <qaxhl7/UHL7.h>
#include "TestSupport.h"

namespace qax {
namespace {

TEST(TSegment_MSH, DefaultsAndGoldenLine) {
    TSegment_MSH msh;
    EXPECT_EQ(msh.GenererSegment(), "MSH|^~\\&|VANTO||PLOMEX|RWB||||||2.3|||||CA|ASCII");
    msh.Message_Type.Message_Type = "ADT";
    msh.Message_Type.Trigger_Event = "A01";
    msh.Message_Control = "123";
    EXPECT_EQ(msh.GenererSegment(), "MSH|^~\\&|VANTO||PLOMEX|RWB|||ADT^A01|123||2.3|||||CA|ASCII");
    // Writing must not alter the segment, so two calls in a row give the same line.
    EXPECT_EQ(msh.GenererSegment(), msh.GenererSegment());
}

TEST(TSegment_MSH, EveryFieldInItsPlace) {
    TSegment_MSH msh;
    msh.Sending_Facility = "FAC";
    msh.Date_time_Of_Message.DateComposite = EncodeDateTime(2011, 10, 27, 14, 30, 5);
    msh.Security = "SEC";
    msh.Message_Type.Message_Structure = "ADT_A01";  // cut to 6
    msh.Processing.Processing_ID = "P";
    msh.Processing.Processing_Mode = "T";
    msh.Sequence_Number = 12;
    msh.Continuation_Pointer = "CP";
    msh.Accept_Acknowledgment = "AL";
    msh.Application_Acknowledgment = "NE";
    msh.Principal_Language_Of_Message = "FR";
    msh.Alternate_Character_Set_Handling_Scheme = "ALT";
    EXPECT_EQ(msh.GenererSegment(),
              "MSH|^~\\&|VANTO|FAC|PLOMEX|RWB|20111027143005|SEC|^^ADT_A0||P^T|2.3|12|CP|AL|NE|CA|"
              "ASCII|FR|ALT");
}

// The empty MSH-5 and MSH-6 and the missing fields after MSH-12 keep their defaults, but the
// missing sequence number reads as -1, which is written as an empty field.
TEST(TSegment_MSH, ParsesAReceivedHeaderOverTheDefaults) {
    TSegment_MSH msh;
    msh.LireSegment("MSH|^~\\&|APP|FAC|||20111027143005||ADT^A08|MSG0001|P|2.3");
    EXPECT_EQ(msh.Sending_Application, "APP");
    EXPECT_EQ(msh.Sending_Facility, "FAC");
    EXPECT_EQ(msh.Receiving_Application, "PLOMEX");
    EXPECT_EQ(msh.Receiving_Facility, "RWB");
    EXPECT_EQ(msh.Date_time_Of_Message.DateComposite, EncodeDateTime(2011, 10, 27, 14, 30, 5));
    EXPECT_EQ(msh.Message_Type.Message_Type, "ADT");
    EXPECT_EQ(msh.Message_Type.Trigger_Event, "A08");
    EXPECT_EQ(msh.Message_Control, "MSG0001");
    EXPECT_EQ(msh.Processing.Processing_ID, "P");
    EXPECT_EQ(msh.Version_ID, "2.3");
    EXPECT_EQ(msh.Sequence_Number, -1);
    EXPECT_EQ(msh.Country_Code, "CA");
    EXPECT_EQ(msh.Character_Set, "ASCII");
}

// Reading does not decode escapes, so the '\' characters of "A\S\B" are part of the value and are
// written as "\E\". The control ID is cut from 25 characters to 20.
TEST(TSegment_MSH, ReceivedValuesStayLiteralAndBounded) {
    TSegment_MSH msh;
    msh.LireSegment("MSH|^~\\&|A\\S\\B|||||||1234567890123456789012345||2.3|12.0");
    EXPECT_EQ(msh.Sending_Application, "A\\S\\B");
    EXPECT_EQ(msh.Message_Control, "12345678901234567890");
    EXPECT_EQ(msh.Sequence_Number, 12);
    EXPECT_EQ(msh.GenererSegment(),
              "MSH|^~\\&|A\\E\\S\\E\\B||PLOMEX|RWB||||12345678901234567890||2.3|12||||CA|ASCII");
}

// Fields are stored in order, so the bad MSH-13 leaves APP in place, and nothing after it is read.
TEST(TSegment_MSH, SequenceNumberErrorStopsTheRest) {
    TSegment_MSH msh;
    EXPECT_THROW(msh.LireSegment("MSH|^~\\&|APP||||||||||x|CP|AL||FR"), EConvertError);
    EXPECT_EQ(msh.Sending_Application, "APP");
    EXPECT_TRUE(msh.Continuation_Pointer.empty());
    EXPECT_EQ(msh.Country_Code, "CA");
}

TEST(TSegment_MSH, SequenceNumberUnderACommaSetting) {
    test::DecimalSeparator comma(',');
    TSegment_MSH msh;
    msh.LireSegment("MSH|^~\\&||||||||||2.3|2.5");
    EXPECT_EQ(msh.Sequence_Number, 2.5);
    EXPECT_EQ(msh.GenererSegment(), "MSH|^~\\&|VANTO||PLOMEX|RWB||||||2.3|2,5||||CA|ASCII");
}

TEST(TSegment_MSH, OverlongAndHostileLinesAreBounded) {
    TSegment_MSH msh;
    std::string line = "MSH|^~\\&";
    // Slot 12 (the sequence number) stays empty: every other field is separators.
    for (int i = 0; i < 500; ++i) {
        line += '|';
        line.append(i == 10 ? 0 : 300, '^');
    }
    EXPECT_NO_THROW(msh.LireSegment(line));
    msh.LireSegment("MSH|^~\\&|" + std::string(1000, 'A'));
    EXPECT_EQ(msh.Sending_Application.size(), 180u);
    // A shorter line does not bring back the fields of a longer one.
    msh.LireSegment("MSH|^~\\&||||||||||2.3|5");
    msh.LireSegment("MSH|^~\\&|X");
    EXPECT_EQ(msh.Sequence_Number, -1);
}

}  // namespace
}  // namespace qax
