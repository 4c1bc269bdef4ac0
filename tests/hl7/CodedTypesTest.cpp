// Coded and identifier types: partial values, received texts of other shapes,
// conversion errors, and numbers under a comma decimal separator.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <qaxhl7/UHL7.h>
#include "TestSupport.h"

namespace qax {
namespace {

// Each row carries a function that builds its own object, so rows share no state and rows for
// different classes fit in one array.
struct WriteCase {
    const char* name;
    std::function<std::string()> text;
    const char* expected;
};

TEST(CodedTypes, WritesPartialValues) {
    const WriteCase cases[] = {
        {"CX identifier only",
         [] {
             TCompositeCX x;
             x.ID = "123456";
             return x.GenererComposite();
         },
         "123456"},
        {"CX check digit and authority",
         [] {
             TCompositeCX x;
             x.ID = "123456";
             // The third component stays empty, but its separator is kept so that HOSP still
             // stands fourth.
             x.Check_Digit = 7;
             x.Assigning_Authority = "HOSP";
             return x.GenererComposite();
         },
         "123456^7^^HOSP"},
        {"CX check digit 0 is a value",
         [] {
             TCompositeCX x;
             // An unset number is -1 here, so 0 has to be written. The leading ^ holds the place
             // of the empty ID.
             x.Check_Digit = 0;
             return x.GenererComposite();
         },
         "^0"},
        {"CM without error code",
         [] {
             TCompositeCM x;
             x.Segment_ID = "PID";
             x.Sequence = 1;
             x.Field_Position = 3;
             return x.GenererComposite();
         },
         "PID^1^3"},
        {"CM error code with identifier and text",
         [] {
             TCompositeCM x;
             x.Segment_ID = "PID";
             x.Sequence = 1;
             x.Field_Position = 3;
             x.Code_Identifying_Error.Identifier = "E1";
             // The nested element is joined with the same ^ as its parent, not with &, so
             // Identifier and Text become components 4 and 5 of the whole.
             x.Code_Identifying_Error.Text = "Texte";
             return x.GenererComposite();
         },
         "PID^1^3^E1^Texte"},
        {"CM error text with separators is escaped",
         [] {
             TCompositeCM x;
             x.Code_Identifying_Error.Text = "a&b^c";
             return x.GenererComposite();
         },
         "^^^^a\\T\\b\\S\\c"},
        {"CustomQAX number only keeps the unset date",
         [] {
             TCompositeCustomQAX x;
             // The fresh date is 0, which writes a quoted null. That null is not a separator, so
             // the empty slot before it survives the trimming.
             x.Numero = "A123";
             return x.GenererComposite();
         },
         "A123^^\"\""},
        {"CustomQAX date cleared to -1",
         [] {
             TCompositeCustomQAX x;
             x.Numero = "A123";
             // -1 writes nothing at all, so both trailing separators go and the number stands
             // alone.
             x.Expiration.DateComposite = -1;
             return x.GenererComposite();
         },
         "A123"},
        {"TQ start and end only",
         [] {
             TCompositeTQ x;
             // Quantity, interval and duration are empty, hence three leading separators. The
             // empty priority at the end leaves none.
             x.Start_DateTime.DateComposite = EncodeDateTime(2011, 10, 27, 14, 30, 0);
             x.End_DateTime.DateComposite = EncodeDateTime(2011, 10, 27, 15, 0, 0);
             return x.GenererComposite();
         },
         "^^^20111027143000^20111027150000"},
        {"UP value only",
         [] {
             TCompositeUP x;
             x.Value = "V^1";
             return x.GenererComposite();
         },
         "^V\\S\\1"},
        {"UP parameter is written as it stands",
         [] {
             TCompositeUP x;
             x.Param = "@PID.3^~";
             return x.GenererComposite();
         },
         "@PID.3"},  // trailing separators still go
        {"FC date only",
         [] {
             TCompositeFC x;
             // The effective date is a time stamp: even a plain date is written with its six time
             // digits, here midnight.
             x.Effective_Date.DateComposite = EncodeDate(2012, 1, 2);
             return x.GenererComposite();
         },
         "^20120102000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text(), c.expected) << c.name;
}

TEST(CodedTypes, ReadsReceivedTexts) {
    TCompositeCX cx;
    // Set to 9 first, so that the -1 below can only come from reading the empty slot.
    cx.Check_Digit = 9;
    cx.LireComposite("123456^^^HOSP^MR");
    EXPECT_EQ(cx.ID, "123456");
    EXPECT_EQ(cx.Check_Digit, -1);  // an empty number slot clears the number
    EXPECT_EQ(cx.Code_Identifying, "");
    EXPECT_EQ(cx.Assigning_Authority, "HOSP");
    EXPECT_EQ(cx.Identifier_Type_Code, "MR");
    EXPECT_EQ(cx.Assigning_Facility, "");

    TCompositeCE ce;
    ce.LireComposite("F^Female^XYZ");
    EXPECT_EQ(ce.Identifier, "F");
    EXPECT_EQ(ce.Text, "Female");
    EXPECT_EQ(ce.Name_Of_Coding_System, "X");  // one character kept

    // Empty slots keep text values.
    ce.LireComposite("^^^A");
    // The object is reused on purpose: F is left from the first reading, and the three empty slots
    // before A do not erase it.
    EXPECT_EQ(ce.Identifier, "F");
    EXPECT_EQ(ce.Alternate_Identifier, "A");

    TCompositeTQ tq;
    tq.LireComposite("1^^^20111027143000");
    EXPECT_EQ(tq.Quantity, "1");
    EXPECT_EQ(tq.Start_DateTime.DateComposite, EncodeDateTime(2011, 10, 27, 14, 30, 0));
    EXPECT_EQ(tq.End_DateTime.DateComposite, 0);

    // Only the fourth component reaches the nested coded element: its identifier.
    // Subcomponents are not split.
    TCompositeCM cm;
    cm.LireComposite("PID^1^3^E1&Texte&HL70357");
    EXPECT_EQ(cm.Code_Identifying_Error.Identifier, "E1&Texte&HL70357");
    EXPECT_EQ(cm.Code_Identifying_Error.Text, "");
    TCompositeCM flat;
    // This is the flat shape that writing produces, so a nested text that was written does not
    // come back: E2 is taken from component 4 and component 5 is passed over.
    flat.LireComposite("PID^1^3^E2^Texte");
    EXPECT_EQ(flat.Code_Identifying_Error.Identifier, "E2");
    EXPECT_EQ(flat.Code_Identifying_Error.Text, "");

    // A date that does not convert leaves the expiry unset.
    TCompositeCustomQAX qax;
    qax.LireComposite("A1^ORG^2011");
    EXPECT_EQ(qax.Expiration.DateComposite, EncodeDate(2011, 1, 1));
    // Month 13 does not convert. The date found afterwards is the one from the reading just above,
    // so a bad date keeps the earlier value and does not reset it.
    qax.LireComposite("A1^ORG^20111332");
    EXPECT_EQ(qax.Expiration.DateComposite, EncodeDate(2011, 1, 1));

    // Over-long text keeps its first characters.
    TCompositeCX longId;
    // Twenty characters come in and ID keeps fifteen, without raising.
    longId.LireComposite("12345678901234567890");
    EXPECT_EQ(longId.ID, "123456789012345");
}

// A number that does not convert raises; what came before it is stored, what
// comes after it keeps its earlier value, and the number itself is unchanged.
TEST(CodedTypes, ConversionErrorStopsTheReading) {
    TCompositeCX cx;
    cx.Check_Digit = 4;
    cx.Assigning_Authority = "OLD";
    // Components are read in rising order: the ID is stored, "A" fails as the check digit, and CI
    // and HOSP are never reached.
    EXPECT_THROW(cx.LireComposite("123456^A^CI^HOSP"), EConvertError);
    EXPECT_EQ(cx.ID, "123456");
    EXPECT_EQ(cx.Check_Digit, 4);
    EXPECT_EQ(cx.Code_Identifying, "");
    EXPECT_EQ(cx.Assigning_Authority, "OLD");

    TCompositeCM cm;
    cm.Code_Identifying_Error.Identifier = "OLD";
    EXPECT_THROW(cm.LireComposite("ERR^x^3^E1"), EConvertError);
    EXPECT_EQ(cm.Segment_ID, "ERR");
    // Still the fresh -1, although the "3" received for it was a good number: it stands after the
    // one that failed.
    EXPECT_EQ(cm.Field_Position, -1);

    // The whole text has to be a number: "3y" is refused and not read as 3. The sequence before it
    // is already stored as 2.
    EXPECT_THROW(cm.LireComposite("PID^2^3y^E1"), EConvertError);
    EXPECT_EQ(cm.Segment_ID, "PID");
    EXPECT_EQ(cm.Sequence, 2);
    EXPECT_EQ(cm.Code_Identifying_Error.Identifier, "OLD");
}

class CodedTypesComma : public testing::Test {
private:
    // As a member, the separator object is built with the fixture, before the test body runs, and
    // lives until the body has ended.
    test::DecimalSeparator comma_{','};
};

TEST_F(CodedTypesComma, NumbersUseTheRegionalSeparator) {
    TCompositeCM cm;
    cm.Sequence = 2.5;
    cm.Field_Position = 3;
    EXPECT_EQ(cm.GenererComposite(), "^2,5^3");

    // With a comma as regional separator, reading takes the point as well as the comma, though
    // writing gives the comma alone.
    for (const char* received : {"^2.5^3", "^2,5^3"}) {
        // A new object on each pass, so the second text cannot pass on the value left by the
        // first.
        TCompositeCM read;
        read.LireComposite(received);
        EXPECT_EQ(read.Sequence, 2.5) << received;
    }

    TCompositeCX cx;
    // The number is stored, not its spelling: "7.0" reads as 7 and is written back as "7".
    cx.LireComposite("1^7.0");
    EXPECT_EQ(cx.Check_Digit, 7);
    EXPECT_EQ(cx.GenererComposite(), "1^7");
}

}  // namespace
}  // namespace qax
