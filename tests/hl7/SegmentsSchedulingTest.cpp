// The scheduling segments: golden lines of each class, the fields a received
// line fills, and the rules particular to the family (the unbounded note, the
// contact mode's empty positions, numbers and their errors).
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <qaxhl7/DateTime.h>
#include <qaxhl7/DeclarationCheck.h>
#include <qaxhl7/SegmentRegistry.h>
#include <qaxhl7/Segments_Scheduling.h>
#include "RegistryTypes.h"
#include "TestSupport.h"

namespace qax {
namespace {

using Fields = std::vector<std::string>;

// Formats with a point whatever the decimal setting is, so the lists built by Of compare the value
// a number field holds and not the way the segment would write it. It also lets one list of
// strings hold text, numbers and data types alike.
std::string Num(double value) {
    return FormatNumber(value, '.');
}

// The moment shared by the Fill functions that set a start or accident time. It is 27 October
// 2011, 14:30:00, which the golden lines show as 20111027143000, so changing it means changing
// each of those lines too.
const double StartTime = EncodeDateTime(2011, 10, 27, 14, 30, 0);

// Per class: Make gives a new object as the messages create it; Fresh is its
// line; Fill sets every field by name; Full is the exact line of a filled
// object; Of lists the fields by name (a data type by its own text).
template <class T>
struct Golden;

// The 25 positions of this segment are filled, and the plain contact texts are the letters a to k
// in order, so two fields exchanged in the declaration show up as letters out of sequence. This
// class takes no set identifier, so position 1 is already a placeholder text.
template <>
struct Golden<TSegment_SCH> {
    static TSegment_SCH Make() { return TSegment_SCH(); }
    // A new object writes its name alone. Its two numbers and its timing field are unset and give
    // no text, and the separators of empty positions at the end of a line are dropped.
    static constexpr const char* Fresh = "SCH";
    static constexpr const char* Full =
        "SCH|P|RDV123|2|G|S|ER^Raison|R|T1^Type|30|MIN|1^^^20111027143000|a|b|c|d|DR1^Docteur|"
        "e|f|g|OP1|h|i|j|k|BOOKED^Confirmé";
    static void Fill(TSegment_SCH& x) {
        x.Placer_Appointment_ID = "P";
        x.Filler_Appointment_ID = "RDV123";
        x.Occurence_Number = 2;
        x.Placer_Group_Number = "G";
        x.Schedule_ID = "S";
        x.EventReason.Identifier = "ER";
        x.EventReason.Text = "Raison";
        x.Appointment_Reason = "R";
        x.Appointment_Type.Identifier = "T1";
        x.Appointment_Type.Text = "Type";
        x.Appointment_Duration = 30;
        x.Appointment_Duration_Units.Identifier = "MIN";
        x.Appointment_Timing_Quantity.Quantity = "1";
        // The start time is the fourth component of position 11. Quantity "1" is the first, and
        // the two between them stay empty, hence "1^^^20111027143000" in the golden line.
        x.Appointment_Timing_Quantity.Start_DateTime.DateComposite = StartTime;
        x.Placer_Contact_Person = "a";
        x.Placer_Contact_Phone_Number = "b";
        x.Placer_Contact_Address = "c";
        x.Placer_Contact_Location = "d";
        x.Filler_Contact_Person.Identifier = "DR1";
        x.Filler_Contact_Person.Text = "Docteur";
        x.Filler_Contact_Phone_Number = "e";
        x.Filler_Contact_Address = "f";
        x.Filler_Contact_Location = "g";
        x.Entered_by_Person.Identifier = "OP1";
        x.Entered_by_Phone_Number = "h";
        x.Entered_by_Location = "i";
        x.Parent_Placer_Appointment_ID = "j";
        x.Parent_Filler_Appointment_ID = "k";
        x.Filler_Status_Code.Identifier = "BOOKED";
        x.Filler_Status_Code.Text = "Confirmé";
    }
    // The list follows the order of the line, beginning with the name, so the index of a
    // difference reported by the test is the position in the segment. A data type is compared
    // through its composed text, which covers its components in one entry.
    static Fields Of(const TSegment_SCH& x) {
        return {x.Name,
                x.Placer_Appointment_ID,
                x.Filler_Appointment_ID,
                Num(x.Occurence_Number),
                x.Placer_Group_Number,
                x.Schedule_ID,
                x.EventReason.GenererComposite(),
                x.Appointment_Reason,
                x.Appointment_Type.GenererComposite(),
                Num(x.Appointment_Duration),
                x.Appointment_Duration_Units.GenererComposite(),
                x.Appointment_Timing_Quantity.GenererComposite(),
                x.Placer_Contact_Person,
                x.Placer_Contact_Phone_Number,
                x.Placer_Contact_Address,
                x.Placer_Contact_Location,
                x.Filler_Contact_Person.GenererComposite(),
                x.Filler_Contact_Phone_Number,
                x.Filler_Contact_Address,
                x.Filler_Contact_Location,
                x.Entered_by_Person.GenererComposite(),
                x.Entered_by_Phone_Number,
                x.Entered_by_Location,
                x.Parent_Placer_Appointment_ID,
                x.Parent_Filler_Appointment_ID,
                x.Filler_Status_Code.GenererComposite()};
    }
};

// The comment keeps characters a single-byte text would turn into '?'.
template <>
struct Golden<TSegment_NTE> {
    // The number given to the constructor becomes a set identifier of four digits, so 1 is written
    // "0001". The other three fields of a new note are empty and leave no separators behind.
    static TSegment_NTE Make() { return TSegment_NTE(1); }
    static constexpr const char* Fresh = "NTE|0001";
    static constexpr const char* Full = "NTE|0001|L|Résumé ❤ 500 mg|RE";
    static void Fill(TSegment_NTE& x) {
        x.Source_Of_Comment = "L";
        x.Comment = "Résumé ❤ 500 mg";
        x.Comment_Type = "RE";
    }
    static Fields Of(const TSegment_NTE& x) {
        return {x.Name, x.Set_ID, x.Source_Of_Comment, x.Comment, x.Comment_Type};
    }
};

// The identifier is the one field here, so Fill replaces the constructor's "0001" by "0007".
// Without a different value, reading the full line into a new object would prove nothing, since
// the object would already hold the expected text.
template <>
struct Golden<TSegment_RGS> {
    static TSegment_RGS Make() { return TSegment_RGS(1); }
    static constexpr const char* Fresh = "RGS|0001";
    static constexpr const char* Full = "RGS|0007";
    static void Fill(TSegment_RGS& x) { x.Set_ID = "0007"; }
    static Fields Of(const TSegment_RGS& x) { return {x.Name, x.Set_ID}; }
};

// Positions 5 and 7 are numbers, each followed by its units. The duration 45.5 has a fraction on
// purpose of coverage: its golden text needs the point as decimal setting, because writing follows
// that setting while reading does not.
template <>
struct Golden<TSegment_AIS> {
    static TSegment_AIS Make() { return TSegment_AIS(1); }
    static constexpr const char* Fresh = "AIS|0001";
    static constexpr const char* Full =
        "AIS|0001|A|US1^Service|20111027143000|15|MIN|45.5|MIN|Y|BOOKED";
    static void Fill(TSegment_AIS& x) {
        x.Segment_Action_Code = "A";
        x.Universal_Service_Identifier.Identifier = "US1";
        x.Universal_Service_Identifier.Text = "Service";
        x.Start_DateTime.DateComposite = StartTime;
        x.Start_DateTime_Offset = 15;
        x.Start_DateTime_Offset_Units.Identifier = "MIN";
        x.Duration = 45.5;
        x.Duration_Units.Identifier = "MIN";
        x.Allow_Substitution_Code = "Y";
        x.Filler_Status_Code.Identifier = "BOOKED";
    }
    static Fields Of(const TSegment_AIS& x) {
        return {x.Name,
                x.Set_ID,
                x.Segment_Action_Code,
                x.Universal_Service_Identifier.GenererComposite(),
                x.Start_DateTime.GenererComposite(),
                Num(x.Start_DateTime_Offset),
                x.Start_DateTime_Offset_Units.GenererComposite(),
                Num(x.Duration),
                x.Duration_Units.GenererComposite(),
                x.Allow_Substitution_Code,
                x.Filler_Status_Code.GenererComposite()};
    }
};

// This class has three numbers, the quantity at 6, the offset at 9 and the duration at 11, because
// the resource type, group and quantity with its units come before the start time. The action code
// "DEL" fills the three characters that the field can hold.
template <>
struct Golden<TSegment_AIG> {
    static TSegment_AIG Make() { return TSegment_AIG(1); }
    static constexpr const char* Fresh = "AIG|0001";
    static constexpr const char* Full =
        "AIG|0001|DEL|R1^Salle|EQ^Equipement|GRP|2.5|U|20111027143000|10|MIN|60|MIN|N|PENDING";
    static void Fill(TSegment_AIG& x) {
        x.Segment_Action_Code = "DEL";
        x.Resource_ID.Identifier = "R1";
        x.Resource_ID.Text = "Salle";
        x.Resource_Type.Identifier = "EQ";
        x.Resource_Type.Text = "Equipement";
        x.Resource_Group.Identifier = "GRP";
        x.Resource_Quantity = 2.5;
        x.Resource_Quantity_Units.Identifier = "U";
        x.Start_DateTime.DateComposite = StartTime;
        x.Start_DateTime_Offset = 10;
        x.Start_DateTime_Offset_Units.Identifier = "MIN";
        x.Duration = 60;
        x.Duration_Units.Identifier = "MIN";
        x.Allow_Substitution_Code = "N";
        x.Filler_Status_Code.Identifier = "PENDING";
    }
    static Fields Of(const TSegment_AIG& x) {
        return {x.Name,
                x.Set_ID,
                x.Segment_Action_Code,
                x.Resource_ID.GenererComposite(),
                x.Resource_Type.GenererComposite(),
                x.Resource_Group.GenererComposite(),
                Num(x.Resource_Quantity),
                x.Resource_Quantity_Units.GenererComposite(),
                x.Start_DateTime.GenererComposite(),
                Num(x.Start_DateTime_Offset),
                x.Start_DateTime_Offset_Units.GenererComposite(),
                Num(x.Duration),
                x.Duration_Units.GenererComposite(),
                x.Allow_Substitution_Code,
                x.Filler_Status_Code.GenererComposite()};
    }
};

// An offset of 0 is a value, written "0".
template <>
struct Golden<TSegment_AIL> {
    // The action code in Fill is the single letter "U" because this class keeps one character of
    // it. A longer code would be cut on reading, and the read object would no longer equal the
    // filled one.
    static TSegment_AIL Make() { return TSegment_AIL(1); }
    static constexpr const char* Fresh = "AIL|0001";
    static constexpr const char* Full =
        "AIL|0001|U|URG^101^A^HOSP|CLI|G1|20111027143000|0|MIN|20|MIN|Y|BOOKED";
    static void Fill(TSegment_AIL& x) {
        x.Segment_Action_Code = "U";
        x.Location_Resource_ID.Point_Of_Care = "URG";
        x.Location_Resource_ID.Room = "101";
        x.Location_Resource_ID.Bed = "A";
        x.Location_Resource_ID.Facility = "HOSP";
        x.Location_Type.Identifier = "CLI";
        x.Location_Group.Identifier = "G1";
        x.Start_DateTime.DateComposite = StartTime;
        // Zero must stay distinct from an unset number. A new object writes "AIL|0001" with
        // nothing at position 7, whereas this assignment has to produce the "0" between the start
        // time and its units.
        x.Start_DateTime_Offset = 0;
        x.Start_DateTime_Offset_Units.Identifier = "MIN";
        x.Duration = 20;
        x.Duration_Units.Identifier = "MIN";
        x.Allow_Substitution_Code = "Y";
        x.Filler_Status_Code.Identifier = "BOOKED";
    }
    static Fields Of(const TSegment_AIL& x) {
        return {x.Name,
                x.Set_ID,
                x.Segment_Action_Code,
                x.Location_Resource_ID.GenererComposite(),
                x.Location_Type.GenererComposite(),
                x.Location_Group.GenererComposite(),
                x.Start_DateTime.GenererComposite(),
                Num(x.Start_DateTime_Offset),
                x.Start_DateTime_Offset_Units.GenererComposite(),
                Num(x.Duration),
                x.Duration_Units.GenererComposite(),
                x.Allow_Substitution_Code,
                x.Filler_Status_Code.GenererComposite()};
    }
};

template <>
struct Golden<TSegment_AIP> {
    // The number 2 differs from the 1 used for the other classes, so the fresh line "AIP|0002"
    // shows that the constructor's argument reaches the identifier and is not a constant.
    static TSegment_AIP Make() { return TSegment_AIP(2); }
    static constexpr const char* Fresh = "AIP|0002";
    static constexpr const char* Full =
        "AIP|0002|ADD|D123^Tremblay^Marie|MD^Medecin|G2|20111027143000|5|MIN|30|MIN|N|BOOKED";
    static void Fill(TSegment_AIP& x) {
        x.Segment_Action_Code = "ADD";
        x.Personnel_Resource_ID.ID_Number = "D123";
        // The family name is a data type nested in the personnel data type, so it sits one level
        // deeper than Given_Name. With its first part alone filled, the component reads simply
        // "Tremblay" in "D123^Tremblay^Marie".
        x.Personnel_Resource_ID.Family_Last_Name.Family_Name = "Tremblay";
        x.Personnel_Resource_ID.Given_Name = "Marie";
        x.Resource_Role.Identifier = "MD";
        x.Resource_Role.Text = "Medecin";
        x.Resource_Group.Identifier = "G2";
        x.Start_DateTime.DateComposite = StartTime;
        x.Start_DateTime_Offset = 5;
        x.Start_DateTime_Offset_Units.Identifier = "MIN";
        x.Duration = 30;
        x.Duration_Units.Identifier = "MIN";
        x.Allow_Substitution_Code = "N";
        x.Filler_Status_Code.Identifier = "BOOKED";
    }
    static Fields Of(const TSegment_AIP& x) {
        return {x.Name,
                x.Set_ID,
                x.Segment_Action_Code,
                x.Personnel_Resource_ID.GenererComposite(),
                x.Resource_Role.GenererComposite(),
                x.Resource_Group.GenererComposite(),
                x.Start_DateTime.GenererComposite(),
                Num(x.Start_DateTime_Offset),
                x.Start_DateTime_Offset_Units.GenererComposite(),
                Num(x.Duration),
                x.Duration_Units.GenererComposite(),
                x.Allow_Substitution_Code,
                x.Filler_Status_Code.GenererComposite()};
    }
};

// Texts fill this segment apart from the date at position 11. An unset date writes nothing here,
// so a new object gives "ZS1|0001" without any marker for it.
template <>
struct Golden<TSegment_ZS1> {
    static TSegment_ZS1 Make() { return TSegment_ZS1(1); }
    static constexpr const char* Fresh = "ZS1|0001";
    static constexpr const char* Full =
        "ZS1|0001|D12345|HOSP|REF1|Dr Referant|1234567|514-555-1234|123|PAY1|Payeur|"
        "20111027143000|ACC|Chute";
    static void Fill(TSegment_ZS1& x) {
        x.Numero_Dossier_Local = "D12345";
        x.Installation = "HOSP";
        x.Interv_Referant_Code = "REF1";
        x.Interv_Referant_Description = "Dr Referant";
        x.Interv_Referant_Licence = "1234567";
        x.Autre_No_Telephone = "514-555-1234";
        x.Ext_Telephone = "123";
        x.Respons_Paiement_ID = "PAY1";
        x.Respons_Paiement_Description = "Payeur";
        x.Date_Heure_Accident.DateComposite = StartTime;
        x.Accident_Code = "ACC";
        x.Accident_Description = "Chute";
    }
    static Fields Of(const TSegment_ZS1& x) {
        return {x.Name,
                x.Set_ID,
                x.Numero_Dossier_Local,
                x.Installation,
                x.Interv_Referant_Code,
                x.Interv_Referant_Description,
                x.Interv_Referant_Licence,
                x.Autre_No_Telephone,
                x.Ext_Telephone,
                x.Respons_Paiement_ID,
                x.Respons_Paiement_Description,
                x.Date_Heure_Accident.GenererComposite(),
                x.Accident_Code,
                x.Accident_Description};
    }
};

// The two fields that follow the identifier sit at positions 12 and 13. Eleven separators
// therefore stand between "0001" and "T", and a change in that count would move both contact
// fields for a receiver.
template <>
struct Golden<TSegment_ZV5> {
    static TSegment_ZV5 Make() { return TSegment_ZV5(1); }
    static constexpr const char* Fresh = "ZV5|0001";
    static constexpr const char* Full = "ZV5|0001|||||||||||T|Tel";
    static void Fill(TSegment_ZV5& x) {
        x.Contact_Mode_Code = "T";
        x.Contact_Mode_Description = "Tel";
    }
    static Fields Of(const TSegment_ZV5& x) {
        return {x.Name, x.Set_ID, x.Contact_Mode_Code, x.Contact_Mode_Description};
    }
};

// Position 1 is the segment's own identifier and position 2 a second one, Set_ID_AIG. Fill gives
// the second the value "0002" so that it cannot be mistaken for the "0001" set by the constructor.
template <>
struct Golden<TSegment_ZS3> {
    static TSegment_ZS3 Make() { return TSegment_ZS3(1); }
    static constexpr const char* Fresh = "ZS3|0001";
    static constexpr const char* Full =
        "ZS3|0001|0002|Apporter les resultats|DEM1|Demandeur|514 555-1234 poste 12|O";
    static void Fill(TSegment_ZS3& x) {
        x.Set_ID_AIG = "0002";
        x.Commentaire = "Apporter les resultats";
        x.Demandeur = "DEM1";
        x.Demandeur_Description = "Demandeur";
        x.Coordonnees = "514 555-1234 poste 12";
        x.Requisition_Stat = "O";
    }
    static Fields Of(const TSegment_ZS3& x) {
        return {x.Name,        x.Set_ID,          x.Set_ID_AIG,
                x.Commentaire, x.Demandeur,       x.Demandeur_Description,
                x.Coordonnees, x.Requisition_Stat};
    }
};

// The fixture has no state; it exists because a typed suite needs a class template to instantiate
// for each type. Each test builds its own objects, so the order in which the tests run does not
// matter.
template <class T>
class SchedulingGolden : public testing::Test {};
// The registered segment classes that have golden lines in this file.
template <class T>
    struct HasGolden : std::bool_constant < requires {
    // For a class without a specialization, Golden<T> is declared but incomplete, so naming Full
    // is ill-formed and the requirement gives false instead of stopping compilation. Specializing
    // Golden above is therefore enough to bring a registered class into the suite, and it has to
    // be done before this trait is evaluated for that class.
    Golden<T>::Full;
} > {};
using SchedulingSegments = test::TypesWhere<SegmentTypes, HasGolden>::type;
// The suite is the registered types filtered by HasGolden. A registered class without golden lines
// is left out without any message, so a new scheduling segment needs its own specialization to be
// covered here.
TYPED_TEST_SUITE(SchedulingGolden, SchedulingSegments);

// The declaration is checked first, then the line of an untouched object, then the line after
// Fill. The fresh line catches wrong defaults, such as a number starting at 0 instead of unset,
// which a filled object would hide.
TYPED_TEST(SchedulingGolden, WritesFreshAndFilledLines) {
    using G = Golden<TypeParam>;
    EXPECT_TRUE(CheckDeclaration<TypeParam>());
    EXPECT_EQ(G::Make().GenererSegment(), G::Fresh);
    TypeParam filled = G::Make();
    G::Fill(filled);
    EXPECT_EQ(filled.GenererSegment(), G::Full);
}

TYPED_TEST(SchedulingGolden, ReadsEachFieldAndWritesItBack) {
    using G = Golden<TypeParam>;
    TypeParam filled = G::Make();
    G::Fill(filled);
    TypeParam read = G::Make();
    read.LireSegment(G::Full);
    // The fields are compared by name before the line is. Two positions exchanged in the
    // declaration would be read and written in the same wrong order, so the rewritten line would
    // still match; only the comparison with the named fields reveals the exchange.
    EXPECT_EQ(G::Of(read), G::Of(filled));
    EXPECT_EQ(read.GenererSegment(), G::Full);
}

// The identifier is padded with zeros to four digits, so 12 gives "0012". Without an argument the
// number is 0, and "0000" is still written because it is a text and not an unset number.
TEST(SchedulingSegments, SetIdentifierOfTheNumberGiven) {
    EXPECT_EQ(TSegment_AIL(1).GenererSegment(), "AIL|0001");
    EXPECT_EQ(TSegment_AIP(2).GenererSegment(), "AIP|0002");
    EXPECT_EQ(TSegment_NTE(12).GenererSegment(), "NTE|0012");
    EXPECT_EQ(TSegment_RGS().GenererSegment(), "RGS|0000");
}

TEST(SchedulingSegments, AppointmentWithTwoFields) {
    TSegment_SCH sch;
    sch.Filler_Appointment_ID = "RDV123";
    sch.Appointment_Duration = 30;
    // The identifier is at position 2 and the duration at 9, so seven separators stand between
    // them. The unset occurrence number at 3 is one of the empty positions and must not appear as
    // "-1".
    EXPECT_EQ(sch.GenererSegment(), "SCH||RDV123|||||||30");

    TSegment_SCH read;
    read.LireSegment("SCH|AB|X");  // placeholders hold one character
    EXPECT_EQ(read.Placer_Appointment_ID, "A");
    EXPECT_EQ(read.Filler_Appointment_ID, "X");
    // The line ends at position 2, so both numbers lie beyond it and hold -1, the value that
    // stands for an unset number.
    EXPECT_EQ(read.Occurence_Number, -1);
    EXPECT_EQ(read.Appointment_Duration, -1);

    // A shorter line does not bring back the numbers of a longer one.
    read.LireSegment("SCH||RDV123|4||||||30");
    // The same object is read again. The first line gave it the numbers 4 and 30; the second stops
    // at position 2, and both numbers must return to -1 so that one appointment does not inherit
    // the duration of another.
    read.LireSegment("SCH||RDV124");
    EXPECT_EQ(read.Filler_Appointment_ID, "RDV124");
    EXPECT_EQ(read.Occurence_Number, -1);
    EXPECT_EQ(read.Appointment_Duration, -1);
}

TEST(SchedulingSegments, GeneralResourceFromAReceivedLine) {
    TSegment_AIG aig(1);
    // Positions 4 and 5 are empty, which puts 2.5 at position 6. The value has an exact binary
    // form, so comparing it for equality further down is reliable.
    aig.LireSegment("AIG|0001|A|R1^Salle|||2.5");
    EXPECT_EQ(aig.Segment_Action_Code, "A");
    EXPECT_EQ(aig.Resource_ID.Identifier, "R1");
    EXPECT_EQ(aig.Resource_ID.Text, "Salle");
    EXPECT_EQ(aig.Resource_Quantity, 2.5);
    EXPECT_EQ(aig.Start_DateTime_Offset, -1);
    EXPECT_EQ(aig.Duration, -1);
}

// The same field name has two widths: one character in the location segment, where "ADD" becomes
// "A", and three in the service, general resource and personnel segments, where "ADDX" becomes
// "ADD". Code that compares action codes across these classes has to allow for the difference.
TEST(SchedulingSegments, ActionCodeHoldsOneCharacterOnlyForTheLocation) {
    TSegment_AIL ail(1);
    TSegment_AIS ais(1);
    TSegment_AIG aig(1);
    TSegment_AIP aip(1);
    ail.LireSegment("AIL|0001|ADD");
    ais.LireSegment("AIS|0001|ADDX");
    aig.LireSegment("AIG|0001|ADDX");
    aip.LireSegment("AIP|0001|ADDX");
    EXPECT_EQ(ail.Segment_Action_Code, "A");
    EXPECT_EQ(ais.Segment_Action_Code, "ADD");
    EXPECT_EQ(aig.Segment_Action_Code, "ADD");
    EXPECT_EQ(aip.Segment_Action_Code, "ADD");
}

TEST(SchedulingSegments, ContactModeSkipsItsEmptyPositions) {
    TSegment_ZV5 zv5(1);
    // The letters a to j occupy positions 2 to 11, which have no field, and "extra" is at 14, past
    // the last one. None of them is stored, so the line written back has empty positions where
    // they stood.
    zv5.LireSegment("ZV5|0003|a|b|c|d|e|f|g|h|i|j|T|Tel|extra");
    EXPECT_EQ(zv5.Set_ID, "0003");
    EXPECT_EQ(zv5.Contact_Mode_Code, "T");
    EXPECT_EQ(zv5.Contact_Mode_Description, "Tel");
    EXPECT_EQ(zv5.GenererSegment(), "ZV5|0003|||||||||||T|Tel");

    TSegment_ZV5 only_description(1);
    only_description.Contact_Mode_Description = "Courriel";
    // With the code at position 12 empty, twelve separators still precede the description.
    // Dropping the one for the empty code would turn the description into a code.
    EXPECT_EQ(only_description.GenererSegment(), "ZV5|0001||||||||||||Courriel");
}

TEST(SchedulingSegments, ResourceGroupReadsItsIdentifierOnly) {
    TSegment_RGS rgs(1);
    // Positions 2 and 3 carry text but have no field in this class. They are passed over without
    // an error, and they are lost when the segment is written again.
    rgs.LireSegment("RGS|0003|A|B^C");
    EXPECT_EQ(rgs.Set_ID, "0003");
    EXPECT_EQ(rgs.GenererSegment(), "RGS|0003");
}

TEST(SchedulingSegments, NoteCommentIsUnboundedAndKeptAsReceived) {
    std::string comment;
    // Fifty rounds of ten digits make 500 characters. Comparing the whole text as well as its size
    // shows that nothing is dropped or altered along the way.
    for (int i = 0; i < 50; ++i) comment += "0123456789";
    TSegment_NTE nte(1);
    nte.LireSegment("NTE|0001||" + comment);
    EXPECT_EQ(nte.Comment.size(), 500u);
    EXPECT_EQ(nte.Comment, comment);

    // Escape sequences stay as received; separators are escaped when written.
    nte.LireSegment("NTE|0001||Dose \\F\\ 2|RE");
    EXPECT_EQ(nte.Comment, "Dose \\F\\ 2");
    nte.Comment = "A|B^C~D&E\\F";
    EXPECT_EQ(nte.GenererSegment(), "NTE|0001||A\\F\\B\\S\\C\\R\\D\\T\\E\\E\\F|RE");
}

TEST(SchedulingSegments, TextsAreCutToTheirLength) {
    TSegment_ZS3 zs3(1);
    // Each text exceeds its field: "000123" keeps 4 characters, the comment 80 of 100,
    // "DEMANDEUR123" 10, the contact details 80 of 90 and "OUI" 1. The empty position 5 shows that
    // the cuts do not shift the fields behind them.
    zs3.LireSegment("ZS3|0001|000123|" + std::string(100, 'c') + "|DEMANDEUR123||" +
                    std::string(90, 'x') + "|OUI");
    EXPECT_EQ(zs3.Set_ID_AIG, "0001");
    EXPECT_EQ(zs3.Commentaire.size(), 80u);
    EXPECT_EQ(zs3.Demandeur, "DEMANDEUR1");
    EXPECT_EQ(zs3.Coordonnees.size(), 80u);
    EXPECT_EQ(zs3.Requisition_Stat, "O");
}

// Reads `line` into a new T, which must fail; gives the error's message and the
// line the segment writes afterwards.
template <class T>
std::pair<std::string, std::string> FailedRead(const std::string& line) {
    // The segment is declared outside the try block so that the handler can still write out what
    // was stored before the error. T needs a default constructor, and the identifier then comes
    // from the line.
    T segment;
    try {
        segment.LireSegment(line);
    } catch (const EConvertError& e) {
        return {e.what(), segment.GenererSegment()};
    }
    // Reached when the read raised nothing. The text matches no expected message, so the case
    // fails and still shows the line that was accepted.
    return {"no error", segment.GenererSegment()};
}

TEST(SchedulingSegments, BadNumberNamesItsPlaceAndStopsTheRead) {
    struct Case {
        std::pair<std::string, std::string> result;
        std::string message;
        std::string stored;
    };
    // Each row puts a bad number in another position and leaves valid text behind it. Fields ahead
    // of the error are kept and those after it are not read: in "SCH||RDV|1||||||3O|MIN" the
    // occurrence 1 is stored, position 9 holds a letter O and fails, and MIN never arrives. The
    // case "1e" shows that an exponent without digits is refused as well.
    const Case cases[] = {
        {FailedRead<TSegment_SCH>("SCH||RDV|x|G"), R"(SCH-3: "x" is not a number)", "SCH||RDV"},
        {FailedRead<TSegment_SCH>("SCH||RDV|1||||||3O|MIN"), R"(SCH-9: "3O" is not a number)",
         "SCH||RDV|1"},
        {FailedRead<TSegment_AIS>("AIS|0001|A|US1||x|MIN"), R"(AIS-5: "x" is not a number)",
         "AIS|0001|A|US1"},
        {FailedRead<TSegment_AIS>("AIS|0001|A|||||x|MIN"), R"(AIS-7: "x" is not a number)",
         "AIS|0001|A"},
        {FailedRead<TSegment_AIG>("AIG|0001|||||x"), R"(AIG-6: "x" is not a number)", "AIG|0001"},
        {FailedRead<TSegment_AIG>("AIG|0001|A||||2|U||x|MIN"), R"(AIG-9: "x" is not a number)",
         "AIG|0001|A||||2|U"},
        {FailedRead<TSegment_AIG>("AIG|0001|A|||||||||x|MIN"), R"(AIG-11: "x" is not a number)",
         "AIG|0001|A"},
        {FailedRead<TSegment_AIL>("AIL|0001|U|||||x|MIN"), R"(AIL-7: "x" is not a number)",
         "AIL|0001|U"},
        {FailedRead<TSegment_AIL>("AIL|0001|U|||||5|MIN|x|MIN"), R"(AIL-9: "x" is not a number)",
         "AIL|0001|U|||||5|MIN"},
        {FailedRead<TSegment_AIP>("AIP|0002|A|D1||||1e||"), R"(AIP-7: "1e" is not a number)",
         "AIP|0002|A|D1"},
        {FailedRead<TSegment_AIP>("AIP|0002|A|||||||abc|MIN"), R"(AIP-9: "abc" is not a number)",
         "AIP|0002|A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.first, c.message);
        // The message is added to a failure because it names the segment and position, which tells
        // the rows apart inside the loop.
        EXPECT_EQ(c.result.second, c.stored) << c.message;
    }
}

// Reads `line` into a new T and gives the line it writes back.
template <class T>
std::string Rewritten(const std::string& line) {
    // The result depends on the decimal setting in force at the time of the call, since the
    // numbers are written with it. Callers must therefore establish the setting first.
    T segment;
    segment.LireSegment(line);
    return segment.GenererSegment();
}

TEST(SchedulingSegments, NumbersWithAPointUnderACommaSetting) {
    // This must come before the table below, whose rows are computed while the array is being
    // initialized. Reading accepts the point even under the comma setting, and the setting shows
    // only when a number is written.
    test::DecimalSeparator comma(',');
    TSegment_AIG aig(1);
    aig.LireSegment("AIG|0001|A|R1^Salle|||2.5");
    EXPECT_EQ(aig.Resource_Quantity, 2.5);
    // The rows cover each number field of the five classes. In the first, 2.5, 0.5 and 1.25 stand
    // at positions 6, 9 and 11 and come back with commas in the same places.
    const std::pair<std::string, std::string> cases[] = {
        {Rewritten<TSegment_AIG>("AIG|0001|||||2.5|||0.5||1.25"), "AIG|0001|||||2,5|||0,5||1,25"},
        {Rewritten<TSegment_SCH>("SCH|||1.5||||||30.5"), "SCH|||1,5||||||30,5"},
        {Rewritten<TSegment_AIS>("AIS|0001||||0.5||7.5"), "AIS|0001||||0,5||7,5"},
        {Rewritten<TSegment_AIL>("AIL|0001||||||0.5||7.5"), "AIL|0001||||||0,5||7,5"},
        {Rewritten<TSegment_AIP>("AIP|0001||||||0.5||7.5"), "AIP|0001||||||0,5||7,5"},
    };
    for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

TEST(SchedulingSegments, ListsNamedNonEmptyFields) {
    TSegment_AIP aip(1);
    aip.LireSegment("AIP|0001|A|D123^Tremblay^Marie|MD|||||60");
    std::vector<std::string> lines;
    // The callback turns each reported field into one line, indented by two spaces per level of
    // nesting. A data type is reported before its components, so AIP-3 comes first, then AIP-3.1,
    // and AIP-3.2.1 lies two levels down.
    aip.ListFields([&](const ListedField& f) {
        lines.push_back(std::string(f.depth * 2, ' ') + f.place + " " + std::string(f.name) + " " +
                        f.text);
    });
    // Empty positions 5 to 8 and those after 9 are absent, which includes the unset offset at 7:
    // its -1 must not be listed as a value. The name is listed as position 0.
    const std::vector<std::string> expected = {
        "AIP-0 Name AIP",
        "AIP-1 Set_ID 0001",
        "AIP-2 Segment_Action_Code A",
        "AIP-3 Personnel_Resource_ID D123^Tremblay^Marie",
        "  AIP-3.1 ID_Number D123",
        "  AIP-3.2 Family_Last_Name Tremblay",
        "    AIP-3.2.1 Family_Name Tremblay",
        "  AIP-3.3 Given_Name Marie",
        "AIP-4 Resource_Role MD",
        "  AIP-4.1 Identifier MD",
        "AIP-9 Duration 60",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace qax
