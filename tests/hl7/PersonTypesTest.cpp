// Name, address, telecom and location types: partial values, the family name
// nested in a person, the telephone number patterns and their reading rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <qaxhl7/UHL7.h>
#include "TestSupport.h"

namespace qax {
namespace {

// The text comes from a function, so each value is set up and written inside the loop, beside the
// name reported on a mismatch.
struct WriteCase {
    const char* name;
    std::function<std::string()> text;
    const char* expected;
};

// Fills only the two zero-padded numbers. A negative argument means no value and leaves its
// component empty; 0 is a value, written as 0000000 for the number.
TCompositeXTN Phone(double area, double number) {
    TCompositeXTN x;
    x.Area_city_Code = area;
    x.Phone_Number = number;
    return x;
}

// Components after the last filled one are dropped with their separators, while empty ones before
// it are kept: a person with only the fifteenth set gives fourteen carets, then A. A nested family
// name uses the same separator as its person, so a prefix takes a component of its own and pushes
// the given name from third to fourth place.
TEST(PersonTypes, WritesPartialValues) {
    const WriteCase cases[] = {
        {"XPN family and given name",
         [] {
             TCompositeXPN x;
             x.Family_Last_Name.Family_Name = "Family";
             x.Given_Name = "Given";
             return x.GenererComposite();
         },
         "Family^Given"},
        {"XCN identifier and names",
         [] {
             TCompositeXCN x;
             x.ID_Number = "12345";
             x.Family_Last_Name.Family_Name = "Family";
             x.Given_Name = "Given";
             return x.GenererComposite();
         },
         "12345^Family^Given"},
        {"XCN family name only",
         [] {
             TCompositeXCN x;
             x.Family_Last_Name.Family_Name = "Family";
             return x.GenererComposite();
         },
         "^Family"},
        {"XCN last component only",
         [] {
             TCompositeXCN x;
             x.Name_Representation_Code = "A";
             return x.GenererComposite();
         },
         "^^^^^^^^^^^^^^A"},
        {"XCN name prefix becomes a component of the person",
         [] {
             TCompositeXCN x;
             x.ID_Number = "12345";
             x.Family_Last_Name.Family_Name = "Family";
             x.Family_Last_Name.Last_Name_Prefix = "d";
             x.Given_Name = "Given";
             return x.GenererComposite();
         },
         "12345^Family^d^Given"},
        {"XPN prefix without family name",
         [] {
             TCompositeXPN x;
             x.Family_Last_Name.Last_Name_Prefix = "d";
             return x.GenererComposite();
         },
         "^d"},
        {"XAD separator in a value is escaped",
         [] {
             TCompositeXAD x;
             x.Street_Address = "1 rue A^B";
             return x.GenererComposite();
         },
         "1 rue A\\S\\B"},
        {"PL unit, room and bed",
         [] {
             TCompositePL x;
             x.Point_Of_Care = "UNIT";
             x.Room = "12";
             x.Bed = "A";
             return x.GenererComposite();
         },
         "UNIT^12^A"},
        {"XTN text, area code and number",
         [] {
             TCompositeXTN x = Phone(999, 5550123);
             x.Text = "(999)555-0123";
             return x.GenererComposite();
         },
         "(999)555-0123^^^^^999^5550123"},
        {"XTN short area code is padded", [] { return Phone(45, -1).GenererComposite(); },
         "^^^^^045"},
        {"XTN short number is padded", [] { return Phone(-1, 1234).GenererComposite(); },
         "^^^^^^0001234"},
        {"XTN long area code in full", [] { return Phone(1234, -1).GenererComposite(); },
         "^^^^^1234"},
        {"XTN patterns round", [] { return Phone(44.6, 0).GenererComposite(); },
         "^^^^^045^0000000"},
        {"XTN country code and extension in general form",
         [] {
             // Area code and number are not assigned here and their components stay empty, so a
             // new value starts with them unset.
             TCompositeXTN x;
             x.Country_Code = 33;
             x.Extension = 0;
             return x.GenererComposite();
         },
         "^^^^33^^^0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text(), c.expected) << c.name;
}

TEST(PersonTypes, ReadsNames) {
    TCompositeXPN xpn;
    xpn.LireComposite("Family^Given");
    EXPECT_EQ(xpn.Family_Last_Name.Family_Name, "Family");
    EXPECT_EQ(xpn.Family_Last_Name.Last_Name_Prefix, "");
    EXPECT_EQ(xpn.Given_Name, "Given");

    // A prefix written inside a person shifts the later components for a reader,
    // and the family name component alone reaches the nested name.
    TCompositeXCN xcn;
    xcn.LireComposite("12345^Family^d^Given");
    EXPECT_EQ(xcn.Family_Last_Name.Family_Name, "Family");
    EXPECT_EQ(xcn.Family_Last_Name.Last_Name_Prefix, "");
    EXPECT_EQ(xcn.Given_Name, "d");
    // The fourth component, Given, lands here and is cut to one character.
    EXPECT_EQ(xcn.Middle_Initial, "G");

    // Components past the fifteenth have no slot.
    TCompositeXCN many;
    many.LireComposite("1^2^3^4^5^6^7^8^9^10^11^12^13^14^15^16^17");
    EXPECT_EQ(many.Name_Representation_Code, "15");

    // An escaped value is stored as it stands.
    TCompositeXAD xad;
    xad.LireComposite("1 rue A\\S\\B^^Ville");
    EXPECT_EQ(xad.Street_Address, "1 rue A\\S\\B");
    EXPECT_EQ(xad.City, "Ville");
    EXPECT_EQ(xad.GenererComposite(), "1 rue A\\E\\S\\E\\B^^Ville");
}

TEST(PersonTypes, ReadsTelephoneNumbers) {
    TCompositeXTN x;
    x.LireComposite("^PRN^PH^^1^999^5550123^12x^Note");
    EXPECT_EQ(x.Telecommunication_Use_Code, "PRN");
    EXPECT_EQ(x.Telecommunication_Equipment_Type, "P");
    EXPECT_EQ(x.Country_Code, 1);
    EXPECT_EQ(x.Area_city_Code, 999);
    EXPECT_EQ(x.Phone_Number, 5550123);
    EXPECT_EQ(x.Extension, -1);  // not a number: no value, no error
    EXPECT_EQ(x.Any_Text, "Note");

    // Reading into a used object does not clear it: the empty or absent text components keep PRN,
    // P and Note, while the empty country code resets 1 to -1. Spaces around the extension are
    // ignored.
    x.LireComposite("^^^^^045^0001234^ 12 ");
    EXPECT_EQ(x.Country_Code, -1);
    EXPECT_EQ(x.Area_city_Code, 45);
    EXPECT_EQ(x.Phone_Number, 1234);
    EXPECT_EQ(x.Extension, 12);
    // The numbers are stored without leading zeros; the digit patterns restore them, 45 as 045 and
    // 1234 as 0001234.
    EXPECT_EQ(x.GenererComposite(), "^PRN^P^^^045^0001234^12^Note");
}

// A bad country code, area code or number raises; the components before it are
// stored, the number itself and those after it keep their values.
TEST(PersonTypes, TelephoneConversionErrors) {
    struct Case {
        const char* received;
        // The field whose component is bad, from which the checks below work out how far the
        // reading got.
        double TCompositeXTN::*raising;
    };
    const Case cases[] = {
        {"T^^^^A^999^5550123^5^Z", &TCompositeXTN::Country_Code},
        {"T^^^^1^5A4^5550123^5^Z", &TCompositeXTN::Area_city_Code},
        {"T^^^^1^999^555-0123^5^Z", &TCompositeXTN::Phone_Number},
    };
    for (const auto& c : cases) {
        TCompositeXTN x;
        // The presets differ from the received numbers and from -1, so a field that was
        // overwritten or reset cannot pass for one left alone.
        x.Country_Code = 7;
        x.Area_city_Code = 8;
        x.Phone_Number = 9;
        x.Extension = 10;
        x.Any_Text = "old";
        EXPECT_THROW(x.LireComposite(c.received), EConvertError) << c.received;
        EXPECT_EQ(x.Text, "T") << c.received;
        EXPECT_EQ(x.Country_Code, c.raising == &TCompositeXTN::Country_Code ? 7 : 1);
        // Components are stored in order: a bad number comes after the area code has become 999,
        // while a bad country code or area code leaves it at 8.
        EXPECT_EQ(x.Area_city_Code, c.raising == &TCompositeXTN::Phone_Number ? 999 : 8);
        EXPECT_EQ(x.Phone_Number, 9);
        EXPECT_EQ(x.Extension, 10);
        EXPECT_EQ(x.Any_Text, "old");
    }
}

// The test framework builds a new fixture for each test, so the comma setting is made before the
// body runs and destroyed after it.
class PersonTypesComma : public testing::Test {
private:
    test::DecimalSeparator comma_{','};
};

TEST_F(PersonTypesComma, TelephoneNumbersUseTheRegionalSeparator) {
    TCompositeXTN x;
    x.Country_Code = 1.5;
    x.Area_city_Code = 999;
    x.Extension = 2.25;
    // The separator shows only in the general form; the area code goes through the whole-digit
    // pattern.
    EXPECT_EQ(x.GenererComposite(), "^^^^1,5^999^^2,25");

    TCompositeXTN read;
    // One text mixes both separators on purpose: under a comma setting, 1.5 and 2,25 must both be
    // read.
    read.LireComposite("^^^^1.5^999^^2,25");
    EXPECT_EQ(read.Country_Code, 1.5);
    EXPECT_EQ(read.Extension, 2.25);
}

}  // namespace
}  // namespace qax
