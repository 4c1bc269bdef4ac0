// The event, patient, next-of-kin and visit segments: golden lines, the
// repeating fields, numbers, and what a parse keeps or replaces.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include <qaxhl7/DateTime.h>
#include <qaxhl7/DeclarationCheck.h>
#include <qaxhl7/SegmentRegistry.h>
#include <qaxhl7/Segments_Patient.h>
#include <qaxhl7/Segments_Visit.h>
#include "RegistryTypes.h"
#include "TestSupport.h"

namespace qax {
namespace {

using Fields = std::vector<std::string>;

// One field as text, for comparing what a parse stored with what was set.
template <std::size_t N>
std::string Text(const BoundedText<N>& x) {
    // Partial ordering of templates makes this overload win over the generic one below for any
    // BoundedText, so bounded strings are compared as their plain characters.
    return x.str();
}
// The point is fixed here, so the comparison text of a number does not depend on the regional
// decimal separator that the writer follows.
std::string Text(double x) {
    return FormatNumber(x, '.');
}
// Takes what the two overloads above do not: composites and lists of composites. Both are compared
// through GenererComposite, so two composites count as equal when they would be written the same.
std::string Text(const auto& x) {
    // The branch is chosen at compile time because a list has no GenererComposite of its own; a
    // plain if would not compile for both kinds.
    if constexpr (IsList<std::remove_cvref_t<decltype(x)>>::value) {
        std::string joined;
        // The braces keep the entry boundaries and count visible. Two patient identifiers give
        // "{ALT1}{ALT2}", and an extra blank entry would show as "{}" instead of vanishing in the
        // joined text.
        for (const auto& entry : x) joined += "{" + entry.GenererComposite() + "}";
        return joined;
    } else {
        return x.GenererComposite();
    }
}

// Per segment: Make builds it as the messages do; Fresh is its line; Fill sets
// every field; Full is the filled line; Of gives every field in HL7 order.
template <class T>
struct Golden;

// The fresh line stops after the event type: the three unset date fields here write nothing,
// unlike the birth date of PID, which writes a quoted empty value.
template <>
struct Golden<TSegment_EVN> {
    static TSegment_EVN Make() { return TSegment_EVN("A08"); }
    static constexpr const char* Fresh = "EVN|A08";
    static constexpr const char* Full =
        "EVN|A08|20111027143005|20111028080000|01|OP1^Smith|20111027140000";
    static void Fill(TSegment_EVN& x) {
        // A value made with a time is written with 14 digits, here 20111027143005. EncodeDate
        // values, used further down, give 8 digits such as 19700102.
        x.Recorded.DateComposite = EncodeDateTime(2011, 10, 27, 14, 30, 5);
        x.DateTime_Planned_Event.DateComposite = EncodeDateTime(2011, 10, 28, 8, 0, 0);
        x.Event_Reason_Code = "01";
        x.Operator_ID.ID_Number = "OP1";
        x.Operator_ID.Family_Last_Name.Family_Name = "Smith";
        x.Event_Occurred.DateComposite = EncodeDateTime(2011, 10, 27, 14, 0, 0);
    }
    // The name comes first, as position 0, so the index of an entry in the result equals its HL7
    // position. Keep that order when a field is added, or a failed comparison points at the wrong
    // place.
    static Fields Of(const TSegment_EVN& x) {
        return {Text(x.Name),
                Text(x.Event_Type_Code),
                Text(x.Recorded),
                Text(x.DateTime_Planned_Event),
                Text(x.Event_Reason_Code),
                Text(x.Operator_ID),
                Text(x.Event_Occurred)};
    }
};

template <>
struct Golden<TSegment_PID> {
    static TSegment_PID Make() { return TSegment_PID(1); }
    // The argument 1 becomes the set identifier 0001. Six separators after it lead to position 7,
    // the unset birth date, written as two quote characters. The unset death date at position 29
    // writes nothing, so the line ends here.
    static constexpr const char* Fresh = "PID|0001||||||\"\"";
    static constexpr const char* Full =
        "PID|0001|123^4|MRN1^^^^MR|ALT1~ALT2|Doe^John|Roe|19700102|M|Smith^J~Brown|W|"
        "1 rue A^^Montreal~^^Laval|MTL|^^^^^514^5550101|555-0202|FR|S|CAT|ACC9|123456789|D1234|"
        "MOM1|E1|Montreal|N|2|CA|V|CAN|20111027143005|Y";
    // Meant to run once per object: the Add calls append, so a second run on the same segment
    // would leave extra repetitions and no longer match Full.
    static void Fill(TSegment_PID& x) {
        x.Patient_ID.ID = "123";
        x.Patient_ID.Check_Digit = 4;
        x.Patient_Identifier_List.ID = "MRN1";
        x.Patient_Identifier_List.Identifier_Type_Code = "MR";
        // Index 0 is valid because the constructor already creates one entry in this list. The
        // next line appends the second, giving ALT1~ALT2. The alias and address lists below are
        // filled the same way.
        x.Alternate_Patient_ID[0].ID = "ALT1";
        x.AddAlternate_Patient_ID().ID = "ALT2";
        x.Patient_Name.Family_Last_Name.Family_Name = "Doe";
        x.Patient_Name.Given_Name = "John";
        x.Mothers_Maiden_Name.Family_Last_Name.Family_Name = "Roe";
        x.Date_time_Of_Birth.DateComposite = EncodeDate(1970, 1, 2);
        x.Sex = "M";
        x.Patient_Alias[0].Family_Last_Name.Family_Name = "Smith";
        x.Patient_Alias[0].Given_Name = "J";
        x.AddPatient_Alias().Family_Last_Name.Family_Name = "Brown";
        x.Race.Identifier = "W";
        x.Patient_Address[0].Street_Address = "1 rue A";
        x.Patient_Address[0].City = "Montreal";
        x.AddPatient_Address().City = "Laval";
        x.County_Code = "MTL";
        // Area code and number are numeric components 6 and 7, hence the five leading carets in
        // ^^^^^514^5550101. The business number uses the free text component instead, which comes
        // first and needs no carets.
        x.Phone_Number_Home.Area_city_Code = 514;
        x.Phone_Number_Home.Phone_Number = 5550101;
        x.Phone_Number_Business.Text = "555-0202";
        x.Primary_Language.Identifier = "FR";
        x.Marital_Status.Identifier = "S";
        x.Religion.Identifier = "CAT";
        x.Patient_Account_Number.ID = "ACC9";
        x.Ssn_Number_Patient = "123456789";
        x.Driver_License_Number = "D1234";
        x.Mother_Identifier.ID = "MOM1";
        x.Ethnic_Group.Identifier = "E1";
        x.Birth_Place = "Montreal";
        x.Multiple_Birth_Indicator = "N";
        x.Birth_Order = 2;
        x.Citizenship.Identifier = "CA";
        x.Veterans_Military_Status.Identifier = "V";
        x.Nationality.Identifier = "CAN";
        x.Patient_Death_DateTime.DateComposite = EncodeDateTime(2011, 10, 27, 14, 30, 5);
        x.Patient_Death_Indicator = "Y";
    }
    static Fields Of(const TSegment_PID& x) {
        return {Text(x.Name),
                Text(x.Set_ID),
                Text(x.Patient_ID),
                Text(x.Patient_Identifier_List),
                Text(x.Alternate_Patient_ID),
                Text(x.Patient_Name),
                Text(x.Mothers_Maiden_Name),
                Text(x.Date_time_Of_Birth),
                Text(x.Sex),
                Text(x.Patient_Alias),
                Text(x.Race),
                Text(x.Patient_Address),
                Text(x.County_Code),
                Text(x.Phone_Number_Home),
                Text(x.Phone_Number_Business),
                Text(x.Primary_Language),
                Text(x.Marital_Status),
                Text(x.Religion),
                Text(x.Patient_Account_Number),
                Text(x.Ssn_Number_Patient),
                Text(x.Driver_License_Number),
                Text(x.Mother_Identifier),
                Text(x.Ethnic_Group),
                Text(x.Birth_Place),
                Text(x.Multiple_Birth_Indicator),
                Text(x.Birth_Order),
                Text(x.Citizenship),
                Text(x.Veterans_Military_Status),
                Text(x.Nationality),
                Text(x.Patient_Death_DateTime),
                Text(x.Patient_Death_Indicator)};
    }
};

// It has no date field, so the fresh line ends at the set identifier. Address is one composite
// here, not a list as in PID, and is filled without an index.
template <>
struct Golden<TSegment_NK1> {
    static TSegment_NK1 Make() { return TSegment_NK1(1); }
    static constexpr const char* Fresh = "NK1|0001";
    static constexpr const char* Full =
        "NK1|0001|Doe^Jane|SPO^Spouse|2 rue B^^Laval|555-0303|555-0404|EC";
    static void Fill(TSegment_NK1& x) {
        x.NomComplet.Family_Last_Name.Family_Name = "Doe";
        x.NomComplet.Given_Name = "Jane";
        x.Relationship.Identifier = "SPO";
        x.Relationship.Text = "Spouse";
        x.Address.Street_Address = "2 rue B";
        x.Address.City = "Laval";
        x.Phone_Number_Home.Text = "555-0303";
        x.Phone_Number_Business.Text = "555-0404";
        x.Contact_Role.Identifier = "EC";
    }
    static Fields Of(const TSegment_NK1& x) {
        return {Text(x.Name),
                Text(x.Set_ID),
                Text(x.NomComplet),
                Text(x.Relationship),
                Text(x.Address),
                Text(x.Phone_Number_Home),
                Text(x.Phone_Number_Business),
                Text(x.Contact_Role)};
    }
};

template <>
struct Golden<TSegment_PV1_QAX> {
    static TSegment_PV1_QAX Make() { return TSegment_PV1_QAX(1); }
    // Its three dates are unset and write "".
    static constexpr const char* Fresh = "PV1|0001||||||||||||||||||||||||\"\"|||||\"\"|||||\"\"";
    // Position 7 carries two repetitions, D1^House~D2. The bad debt recovery amount at position 33
    // appears as 0, which shows that zero is a real value and not the unset state.
    static constexpr const char* Full =
        "PV1|0001|I|UNIT^12^A|URG|PRE1|OLD^1|D1^House~D2|D3|D4|MED|TMP|PT|R|ER|A0|V|D5|IP|V123|"
        "PUB|CP|CC|CR|CT|20110101|1500.5|12|IC|B|20110202|AG|10|0|D|20110303|HOME|Laval|REG|SF|"
        "O|AS|PEND|PTMP|20111027143005|20111028100000|250.75|300|25.5|24.25|AV1|V|D6";
    // The doctors get D1 to D6 and the amounts differ from one another, so a swap of two such
    // positions changes the written line and the test fails.
    static void Fill(TSegment_PV1_QAX& x) {
        x.Patient_Class = "I";
        x.Assigned_Patient_Location.Point_Of_Care = "UNIT";
        x.Assigned_Patient_Location.Room = "12";
        x.Assigned_Patient_Location.Bed = "A";
        x.Admission_Type = "URG";
        x.Preadmit_Number.ID = "PRE1";
        x.Prior_Patient_Location.Point_Of_Care = "OLD";
        x.Prior_Patient_Location.Room = "1";
        // The attending list starts empty, so the first doctor must be added too; indexing entry 0
        // here would be out of range. The reference is finished with before the next Add call, so
        // nothing depends on it surviving growth of the list.
        TCompositeXCN& first = x.AddAttending_Doctor();
        first.ID_Number = "D1";
        first.Family_Last_Name.Family_Name = "House";
        x.AddAttending_Doctor().ID_Number = "D2";
        x.Referring_Doctor.ID_Number = "D3";
        x.Consulting_Doctor.ID_Number = "D4";
        x.Hospital_Service = "MED";
        x.Temporary_Location.Point_Of_Care = "TMP";
        x.Preadmit_Test_Indicator = "PT";
        x.Re_admission_Indicator = "R";
        x.Admit_Source = "ER";
        x.Ambulatory_Status = "A0";
        x.Vip_Indicator = "V";
        x.Admitting_Doctor.ID_Number = "D5";
        x.Patient_Type = "IP";
        x.Visit_Number.ID = "V123";
        x.Financial_Class.Financial_Class = "PUB";
        x.Charge_Price_Indicator = "CP";
        x.Courtesy_Code = "CC";
        x.Credit_Rating = "CR";
        x.Contract_Code = "CT";
        x.Contract_Effective_Date.DateComposite = EncodeDate(2011, 1, 1);
        x.Contract_Amount = 1500.5;
        x.Contract_Period = 12;
        x.Interest_Code = "IC";
        x.Transfer_To_Bad_Debt_Code = "B";
        x.Transfer_To_Bad_Debt_Date.DateComposite = EncodeDate(2011, 2, 2);
        x.Bad_Debt_Agency_Code = "AG";
        x.Bad_Debt_Transfer_Amount = 10;
        // Zero is set on purpose: numbers are left out from -1 downwards, so 0 must still appear
        // in the line.
        x.Bad_Debt_Recovery_Amount = 0;
        x.Delete_Account_Indicator = "D";
        x.Delete_Account_Date.DateComposite = EncodeDate(2011, 3, 3);
        x.Discharge_Disposition = "HOME";
        x.Discharged_To_Location = "Laval";
        x.Diet_Type.Identifier = "REG";
        x.Servicing_Facility = "SF";
        x.Bed_Status = "O";
        x.Account_Status = "AS";
        x.Pending_Location.Point_Of_Care = "PEND";
        x.Prior_Temporary_Location.Point_Of_Care = "PTMP";
        x.Admit_DateTime.DateComposite = EncodeDateTime(2011, 10, 27, 14, 30, 5);
        x.Discharge_DateTime.DateComposite = EncodeDateTime(2011, 10, 28, 10, 0, 0);
        x.Current_Patient_Balance = 250.75;
        x.Total_Charges = 300;
        x.Total_Adjustments = 25.5;
        x.Total_Payments = 24.25;
        x.Alternate_Visit_ID.ID = "AV1";
        x.Visit_Indicator = "V";
        x.Other_Healthcare_Provider.ID_Number = "D6";
    }
    // Fifty-two positions follow the name without a gap, so entry 47 is Total_Charges, the same
    // number that the error texts and separator counts in the tests below use.
    static Fields Of(const TSegment_PV1_QAX& x) {
        return {Text(x.Name),
                Text(x.Set_ID),
                Text(x.Patient_Class),
                Text(x.Assigned_Patient_Location),
                Text(x.Admission_Type),
                Text(x.Preadmit_Number),
                Text(x.Prior_Patient_Location),
                Text(x.Attending_Doctor),
                Text(x.Referring_Doctor),
                Text(x.Consulting_Doctor),
                Text(x.Hospital_Service),
                Text(x.Temporary_Location),
                Text(x.Preadmit_Test_Indicator),
                Text(x.Re_admission_Indicator),
                Text(x.Admit_Source),
                Text(x.Ambulatory_Status),
                Text(x.Vip_Indicator),
                Text(x.Admitting_Doctor),
                Text(x.Patient_Type),
                Text(x.Visit_Number),
                Text(x.Financial_Class),
                Text(x.Charge_Price_Indicator),
                Text(x.Courtesy_Code),
                Text(x.Credit_Rating),
                Text(x.Contract_Code),
                Text(x.Contract_Effective_Date),
                Text(x.Contract_Amount),
                Text(x.Contract_Period),
                Text(x.Interest_Code),
                Text(x.Transfer_To_Bad_Debt_Code),
                Text(x.Transfer_To_Bad_Debt_Date),
                Text(x.Bad_Debt_Agency_Code),
                Text(x.Bad_Debt_Transfer_Amount),
                Text(x.Bad_Debt_Recovery_Amount),
                Text(x.Delete_Account_Indicator),
                Text(x.Delete_Account_Date),
                Text(x.Discharge_Disposition),
                Text(x.Discharged_To_Location),
                Text(x.Diet_Type),
                Text(x.Servicing_Facility),
                Text(x.Bed_Status),
                Text(x.Account_Status),
                Text(x.Pending_Location),
                Text(x.Prior_Temporary_Location),
                Text(x.Admit_DateTime),
                Text(x.Discharge_DateTime),
                Text(x.Current_Patient_Balance),
                Text(x.Total_Charges),
                Text(x.Total_Adjustments),
                Text(x.Total_Payments),
                Text(x.Alternate_Visit_ID),
                Text(x.Visit_Indicator),
                Text(x.Other_Healthcare_Provider)};
    }
};

template <>
struct Golden<TSegment_PV2> {
    // The constructor takes no set identifier, and position 1 is already the prior pending
    // location.
    static TSegment_PV2 Make() { return TSegment_PV2(); }
    // Positions 5 to 7 and 9 to 21 are always empty.
    static constexpr const char* Fresh = "PV2||||||||\"\"";
    // Fourteen separators after the date at position 8 lead to the protection indicator at
    // position 22. A change in the number of skipped positions moves the Y and breaks this line.
    static constexpr const char* Full = "PV2|PP^1|PRV|CHK^Checkup|TR||||20111101||||||||||||||Y";
    static void Fill(TSegment_PV2& x) {
        x.Prior_Pending_Location.Point_Of_Care = "PP";
        x.Prior_Pending_Location.Room = "1";
        x.Accommodation_Code.Identifier = "PRV";
        x.Admit_Reason.Identifier = "CHK";
        x.Admit_Reason.Text = "Checkup";
        x.Transfer_Reason.Identifier = "TR";
        x.Expected_Admit_Date.DateComposite = EncodeDate(2011, 11, 1);
        x.Visit_Protection_Indicator = "Y";
    }
    // Holds the name and the six fields that the class has, so here the index in the result does
    // not match the HL7 position: the expected admit date is entry 5 but position 8.
    static Fields Of(const TSegment_PV2& x) {
        return {Text(x.Name),
                Text(x.Prior_Pending_Location),
                Text(x.Accommodation_Code),
                Text(x.Admit_Reason),
                Text(x.Transfer_Reason),
                Text(x.Expected_Admit_Date),
                Text(x.Visit_Protection_Indicator)};
    }
};

// The fixture carries no state; each typed test builds its own segments from Golden.
template <class T>
class PatientVisitGolden : public testing::Test {};
// The registered segment classes that have golden lines in this file.
template <class T>
    struct HasGolden : std::bool_constant < requires {
    // The primary Golden template is declared but not defined, so naming Full is ill-formed for a
    // segment without a specialization, and the requires expression yields false instead of a
    // compile error.
    Golden<T>::Full;
} > {};
using PatientVisitSegments = test::TypesWhere<SegmentTypes, HasGolden>::type;
// The list is the registered types filtered by HasGolden. A new Golden specialization is therefore
// tested without a further entry here, but only if its segment is also in SegmentTypes.
TYPED_TEST_SUITE(PatientVisitGolden, PatientVisitSegments);

TYPED_TEST(PatientVisitGolden, WritesFreshAndFilledLines) {
    using G = Golden<TypeParam>;
    EXPECT_TRUE(CheckDeclaration<TypeParam>());
    // The fresh line has to be checked before Fill, which changes this same object.
    TypeParam segment = G::Make();
    EXPECT_EQ(segment.GenererSegment(), G::Fresh);
    G::Fill(segment);
    EXPECT_EQ(segment.GenererSegment(), G::Full);
}

TYPED_TEST(PatientVisitGolden, ReadsEachFieldAndWritesItBack) {
    using G = Golden<TypeParam>;
    TypeParam filled = G::Make();
    G::Fill(filled);
    // Starting from a default object proves that the set identifier or event type in the result
    // came from the line and was not left there by the constructor argument.
    TypeParam read;  // without the set identifier or event type of Make
    read.LireSegment(G::Full);
    // Compared field by field first, so a value stored in the wrong member is reported even when
    // the line written back would look right.
    EXPECT_EQ(G::Of(read), G::Of(filled));
    EXPECT_EQ(read.GenererSegment(), G::Full);
    // A second parse of the same line changes nothing: repetitions reuse their entries.
    read.LireSegment(G::Full);
    // For PID this means two alternate identifiers after both parses, not four.
    EXPECT_EQ(G::Of(read), G::Of(filled));
}

TEST(PatientVisitSegments, ConstructorArgumentsAreCut) {
    // Set identifiers are padded with zeros to four characters, so 7 gives 0007. Longer values
    // lose their end: 12345 becomes 1234, and the event code A08X becomes A08.
    const std::pair<std::string, std::string> cases[] = {
        {TSegment_PID(7).Set_ID.str(), "0007"},
        {TSegment_PID(0).Set_ID.str(), "0000"},
        {TSegment_PID(12345).Set_ID.str(), "1234"},
        {TSegment_NK1(3).Set_ID.str(), "0003"},
        {TSegment_PV1_QAX(1).Set_ID.str(), "0001"},
        {TSegment_EVN("A08").Event_Type_Code.str(), "A08"},
        {TSegment_EVN("A08X").Event_Type_Code.str(), "A08"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(PatientVisitSegments, PatientListsStartWithOneEntryAndGrowPerRepetition) {
    TSegment_PID pid(1);
    EXPECT_EQ(pid.Alternate_Patient_ID.size(), 1u);
    EXPECT_EQ(pid.Patient_Alias.size(), 1u);
    EXPECT_EQ(pid.Patient_Address.size(), 1u);
    TCompositeXPN& alias = pid.AddPatient_Alias();
    // Comparing addresses shows that the Add method returns the stored entry itself. With a copy,
    // the chained assignments in Fill would be lost.
    EXPECT_EQ(&alias, &pid.Patient_Alias.back());

    TSegment_PID read(1);
    read.LireSegment("PID|0002|||X1~X2~X3");
    EXPECT_EQ(read.Set_ID, "0002");
    // The first repetition goes into the entry that the constructor made and two more are added,
    // so three repetitions give three entries and not four.
    ASSERT_EQ(read.Alternate_Patient_ID.size(), 3u);
    EXPECT_EQ(read.Alternate_Patient_ID[0].ID, "X1");
    EXPECT_EQ(read.Alternate_Patient_ID[1].ID, "X2");
    EXPECT_EQ(read.Alternate_Patient_ID[2].ID, "X3");
    EXPECT_EQ(read.Patient_Alias.size(), 1u);
    // The line ends at position 4, so the birth order keeps its default of -1, the unset mark for
    // numbers.
    EXPECT_EQ(read.Birth_Order, -1);
    EXPECT_EQ(read.GenererSegment(), "PID|0002|||X1~X2~X3|||\"\"");
}

TEST(PatientVisitSegments, OnlyTheListPositionsAreSplit) {
    TSegment_PID pid(1);
    pid.LireSegment("PID|0001||X1~X2");
    // Position 3 is a single composite, so the tilde is ordinary text and stays in its first
    // component.
    EXPECT_EQ(pid.Patient_Identifier_List.ID, "X1~X2");
    EXPECT_EQ(pid.Alternate_Patient_ID.size(), 1u);
    // On writing, the stored tilde is escaped as \R\, so that a receiver does not take it for a
    // repetition separator.
    EXPECT_EQ(pid.GenererSegment(), "PID|0001||X1\\R\\X2||||\"\"");
}

TEST(PatientVisitSegments, AttendingDoctorsStartEmptyAndFollowTheLine) {
    TSegment_PV1_QAX pv1(1);
    // Unlike the PID lists, which begin with one blank entry, this one begins with none.
    EXPECT_TRUE(pv1.Attending_Doctor.empty());
    TCompositeXCN& doctor = pv1.AddAttending_Doctor();
    EXPECT_EQ(&doctor, &pv1.Attending_Doctor.back());

    TSegment_PV1_QAX read(1);
    const std::string line = "PV1|0001||||||D1^House~D2^Wilson";
    read.LireSegment(line);
    ASSERT_EQ(read.Attending_Doctor.size(), 2u);
    EXPECT_EQ(read.Attending_Doctor[0].Family_Last_Name.Family_Name, "House");
    EXPECT_EQ(read.Attending_Doctor[1].ID_Number, "D2");
    // The doctors stand at position 7; 18 separators lead to position 25, the first of the three
    // dates that write a quoted empty value.
    EXPECT_EQ(read.GenererSegment(), line + std::string(18, '|') + "\"\"|||||\"\"|||||\"\"");
    // Read again, the same repetitions fill the same entries.
    read.LireSegment("PV1|0001||||||D3~D4");
    ASSERT_EQ(read.Attending_Doctor.size(), 2u);
    // The second parse overwrote D2 in place and left the size at two, so parsing into a used
    // segment does not pile up entries.
    EXPECT_EQ(read.Attending_Doctor[1].ID_Number, "D4");
}

TEST(PatientVisitSegments, TextIsEscapedTrimmedAndStoredLiterally) {
    TSegment_PID pid(1);
    pid.Sex = "|";
    pid.Birth_Place = "Montreal  ";
    EXPECT_EQ(pid.GenererSegment(), "PID|0001||||||\"\"|\\F\\" + std::string(15, '|') + "Montreal");

    TSegment_PID read(1);
    read.LireSegment("PID|0001" + std::string(22, '|') + "A\\F\\B");
    // Parsing does not decode escape sequences: the backslashes are stored as ordinary characters.
    EXPECT_EQ(read.Birth_Place, "A\\F\\B");
    EXPECT_EQ(read.GenererSegment(), "PID|0001||||||\"\"" + std::string(16, '|') + "A\\E\\F\\E\\B");
}

TEST(PatientVisitSegments, EmptyPositionsKeepTextButClearNumbers) {
    TSegment_PID pid(1);
    pid.Sex = "F";
    pid.Birth_Order = 3;
    pid.Citizenship.Identifier = "CA";
    // Twenty-five separators after position 1 put FR at position 26, the citizenship. Positions 8
    // and 25 are present but empty: the sex keeps F, while the birth order falls from 3 to -1.
    pid.LireSegment("PID|0001" + std::string(25, '|') + "FR");  // PID-25 empty
    EXPECT_EQ(pid.Sex, "F");
    EXPECT_EQ(pid.Birth_Order, -1);
    EXPECT_EQ(pid.Citizenship.Identifier, "FR");

    // A visit that stops after position 20 keeps the later defaults.
    const std::string line = "PV1|0002|I" + std::string(18, '|') + "PUB";
    TSegment_PV1_QAX pv1(1);
    pv1.LireSegment(line);
    EXPECT_EQ(pv1.Financial_Class.Financial_Class, "PUB");
    for (double number : {pv1.Contract_Amount, pv1.Contract_Period, pv1.Bad_Debt_Transfer_Amount,
                          pv1.Bad_Debt_Recovery_Amount, pv1.Current_Patient_Balance,
                          pv1.Total_Charges, pv1.Total_Adjustments, pv1.Total_Payments}) {
        // These positions lie beyond the end of the line, and each amount still holds the -1 it
        // was constructed with.
        EXPECT_EQ(number, -1);
    }
    EXPECT_EQ(pv1.GenererSegment(), line + "|||||\"\"|||||\"\"|||||\"\"");

    // PV2 reads only its six positions: text elsewhere is lost without error.
    TSegment_PV2 pv2;
    // LOST stands at position 5 and GONE at position 9, neither of which the segment has a field
    // for, so they are absent from the line written back.
    pv2.LireSegment("PV2|PP|||TR|LOST||||GONE");
    EXPECT_EQ(pv2.GenererSegment(), "PV2|PP|||TR||||\"\"");
    TSegment_PV2 protection;
    // A date of -1 writes an empty position, whereas the untouched default writes a quoted empty
    // value. That is why no quotes appear at position 8 in the line expected below.
    protection.Expected_Admit_Date.DateComposite = -1;
    protection.Visit_Protection_Indicator = "Y";
    EXPECT_EQ(protection.GenererSegment(), "PV2" + std::string(22, '|') + "Y");
}

TEST(PatientVisitSegments, NumbersAreWrittenAboveMinusOneInTheRegionalForm) {
    struct Case {
        char separator;
        double value;
        std::string text;
    };
    // The boundary lies at -1: 0 is written, while -1 and -25 both give an empty position. The
    // last two cases write the same value with a point and with a comma.
    const Case cases[] = {
        {'.', 0, "0"}, {'.', -1, ""}, {'.', -25, ""}, {'.', 2.5, "2.5"}, {',', 2.5, "2,5"},
    };
    // The text at `gap` positions after a fresh line, or the fresh line alone.
    auto after = [](std::string fresh, std::size_t gap, const std::string& text) {
        return text.empty() ? fresh : fresh + std::string(gap, '|') + text;
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that each case is built and written under its own separator.
        test::DecimalSeparator regional(c.separator);
        TSegment_PV1_QAX pv1(1);
        pv1.Total_Charges = c.value;
        // The gap counts from the last position in the fresh line: 35 to 47 is 12 for the total
        // charges, and 7 to 25 is 18 for the birth order in PID below.
        EXPECT_EQ(pv1.GenererSegment(), after(Golden<TSegment_PV1_QAX>::Fresh, 12, c.text))
            << c.value;
        TSegment_PID pid(1);
        pid.Birth_Order = c.value;
        EXPECT_EQ(pid.GenererSegment(), after(Golden<TSegment_PID>::Fresh, 18, c.text)) << c.value;
    }
}

TEST(PatientVisitSegments, NumbersReadWithAPointUnderAnySeparator) {
    struct Case {
        char separator;
        std::string text;
        double value;
    };
    // With a comma as the regional separator, both 2.5 and 2,5 are read as the same number. A
    // comma under the point separator is not covered by these cases.
    const Case cases[] = {{'.', "2.5", 2.5}, {',', "2.5", 2.5}, {',', "2,5", 2.5}};
    for (const Case& c : cases) {
        test::DecimalSeparator regional(c.separator);
        TSegment_PID pid(1);
        pid.LireSegment("PID|0001" + std::string(24, '|') + c.text);
        EXPECT_EQ(pid.Birth_Order, c.value) << c.text;
        TSegment_PV1_QAX pv1(1);
        // Forty-six separators after position 1 reach position 47, so the same text is read once
        // through a PID field and once through a PV1 field.
        pv1.LireSegment("PV1|0001" + std::string(46, '|') + c.text);
        EXPECT_EQ(pv1.Total_Charges, c.value) << c.text;
    }
}

TEST(PatientVisitSegments, BadNumberStopsTheParseAndNamesItsPlace) {
    // The place is segment, position, repetition from the second on, then component. In A^1~B^x
    // the x is component 2 of repetition 2, hence PID-4[2].2. The text 51a shows that a numeric
    // start is not enough: the whole component must be a number.
    const std::pair<std::string, std::string> cases[] = {
        {"PID|0001" + std::string(24, '|') + "abc", R"(PID-25: "abc" is not a number)"},
        {"PID|0001|||A^1~B^x", R"(PID-4[2].2: "x" is not a number)"},
        {"PID|0001" + std::string(12, '|') + "^^^^^51a", R"(PID-13.6: "51a" is not a number)"},
        {"PV1|0001" + std::string(25, '|') + "x", R"(PV1-26: "x" is not a number)"},
        {"PV1|0001" + std::string(26, '|') + "x", R"(PV1-27: "x" is not a number)"},
        {"PV1|0001" + std::string(31, '|') + "x", R"(PV1-32: "x" is not a number)"},
        {"PV1|0001" + std::string(32, '|') + "x", R"(PV1-33: "x" is not a number)"},
        {"PV1|0001" + std::string(45, '|') + "x", R"(PV1-46: "x" is not a number)"},
        {"PV1|0001" + std::string(46, '|') + "x", R"(PV1-47: "x" is not a number)"},
        {"PV1|0001" + std::string(47, '|') + "x", R"(PV1-48: "x" is not a number)"},
        {"PV1|0001" + std::string(48, '|') + "x", R"(PV1-49: "x" is not a number)"},
    };
    for (const auto& [line, message] : cases) {
        // Caught by hand, not with EXPECT_THROW, because the message has to be compared as well as
        // the type.
        try {
            if (line.starts_with("PID")) {
                TSegment_PID(1).LireSegment(line);
            } else {
                TSegment_PV1_QAX(1).LireSegment(line);
            }
            // Reached only if the parse did not throw, so a bad number that is silently accepted
            // still fails the test.
            ADD_FAILURE() << line;
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }

    // The fields before the bad number are stored, those after it left as they were.
    TSegment_PID pid(1);
    pid.Citizenship.Identifier = "CA";
    // F lands at position 8, abc at 25 and FR at 26. Fields are stored in line order and nothing
    // is rolled back, so a caller that catches the error holds a partly updated segment.
    EXPECT_THROW(
        pid.LireSegment("PID|0002" + std::string(7, '|') + "F" + std::string(17, '|') + "abc|FR"),
        EConvertError);
    EXPECT_EQ(pid.Set_ID, "0002");
    EXPECT_EQ(pid.Sex, "F");
    EXPECT_EQ(pid.Citizenship.Identifier, "CA");

    TSegment_PV1_QAX pv1(1);
    pv1.Total_Charges = 300;
    // The x is at position 26. The valid 12 after it is never stored, so the contract period keeps
    // -1, and the total charges set beforehand keep 300.
    EXPECT_THROW(pv1.LireSegment("PV1|0002|I" + std::string(24, '|') + "x|12"), EConvertError);
    EXPECT_EQ(pv1.Patient_Class, "I");
    EXPECT_EQ(pv1.Contract_Period, -1);
    EXPECT_EQ(pv1.Total_Charges, 300);
}

TEST(PatientVisitSegments, ListsNamedFields) {
    TSegment_PID pid(1);
    pid.LireSegment("PID|0001|||A1~A2" + std::string(21, '|') + "2");
    std::vector<std::string> lines;
    // The callback receives one entry per listed field or component. Depth becomes two spaces of
    // indent, so a component appears indented below the composite it belongs to.
    pid.ListFields([&](const ListedField& f) {
        lines.push_back(std::string(f.depth * 2, ' ') + f.place + " " + std::string(f.name) + " " +
                        f.text);
    });
    // Empty fields are skipped, but the unset birth date is listed because its text is the quoted
    // empty value. The name counts as position 0, and the repetition index appears from the second
    // entry on, as in the error messages.
    const std::vector<std::string> expected = {
        "PID-0 Name PID",
        "PID-1 Set_ID 0001",
        "PID-4 Alternate_Patient_ID A1",
        "  PID-4.1 ID A1",
        "PID-4[2] Alternate_Patient_ID A2",
        "  PID-4[2].1 ID A2",
        "PID-7 Date_time_Of_Birth \"\"",
        "PID-25 Birth_Order 2",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace qax
