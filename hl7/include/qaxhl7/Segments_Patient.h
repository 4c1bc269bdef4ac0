// The event, patient identification and next-of-kin segments.
#pragma once

#include <string_view>

#include <qaxhl7/CodedTypes.h>
#include <qaxhl7/DateTypes.h>
#include <qaxhl7/PersonTypes.h>
#include <qaxhl7/Segment.h>

namespace qax {

// Event type: the trigger event of the message ("A01", "A08", ...).
class TSegment_EVN : public Segment<TSegment_EVN> {
public:
    // The argument sets the event code alone; the other members start from their own declarations.
    // Being explicit, the constructor does not let a string turn into a segment silently.
    explicit TSegment_EVN(std::string_view EventType) : Event_Type_Code(EventType) {}
    TSegment_EVN() : TSegment_EVN("") {}

    BoundedText<3> Name = "EVN";
    BoundedText<3> Event_Type_Code;
    TCompositeTS Recorded;
    TCompositeTS DateTime_Planned_Event;
    BoundedText<3> Event_Reason_Code;
    TCompositeXCN Operator_ID;
    TCompositeTS Event_Occurred;

    // Self is const when GenererSegment writes the object and non-const when LireSegment fills it,
    // so one list of positions serves both. A member without a line here would be neither written
    // nor read.
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Event_Type_Code));
        v(2, QAX_FIELD(s.Recorded));
        v(3, QAX_FIELD(s.DateTime_Planned_Event));
        v(4, QAX_FIELD(s.Event_Reason_Code));
        v(5, QAX_FIELD(s.Operator_ID));
        v(6, QAX_FIELD(s.Event_Occurred));
    }
};

// Patient identification. Alternate identifiers, aliases and addresses repeat;
// each list starts with one entry, which takes the first repetition.
class TSegment_PID : public Segment<TSegment_PID> {
public:
    // FormatSetID pads to four digits and keeps the first four characters: 7 gives "0007" and
    // 12345 gives "1234", so positive numbers stay distinct only up to 9999.
    explicit TSegment_PID(int NbrePatient) : Set_ID(FormatSetID(NbrePatient)) {}
    // An object made without a number holds "0000", not an empty identifier, and keeps it when the
    // line read has an empty field 1.
    TSegment_PID() : TSegment_PID(0) {}

    BoundedText<3> Name = "PID";
    BoundedText<4> Set_ID;
    TCompositeCX Patient_ID;
    TCompositeCX Patient_Identifier_List;  // one identifier: '~' is not split here
    List<TCompositeCX, 1> Alternate_Patient_ID;
    TCompositeXPN Patient_Name;
    TCompositeXPN Mothers_Maiden_Name;
    // Despite the time in its name this is a TCompositeDT, whereas the time of death in PID-29 is
    // a TCompositeTS.
    TCompositeDT Date_time_Of_Birth;
    BoundedText<1> Sex;
    List<TCompositeXPN, 1> Patient_Alias;
    TCompositeCE Race;
    List<TCompositeXAD, 1> Patient_Address;
    BoundedText<3> County_Code;
    TCompositeXTN Phone_Number_Home;
    TCompositeXTN Phone_Number_Business;
    TCompositeCE Primary_Language;
    TCompositeCE Marital_Status;
    TCompositeCE Religion;
    TCompositeCX Patient_Account_Number;
    BoundedText<16> Ssn_Number_Patient;
    BoundedText<25> Driver_License_Number;
    TCompositeCX Mother_Identifier;
    TCompositeCE Ethnic_Group;
    BoundedText<60> Birth_Place;
    BoundedText<1> Multiple_Birth_Indicator;
    // -1 stands for no value: an empty PID-25 sets it even if the object held a number before,
    // whereas an empty text field leaves the old text.
    double Birth_Order = -1;
    TCompositeCE Citizenship;
    TCompositeCE Veterans_Military_Status;
    TCompositeCE Nationality;
    TCompositeTS Patient_Death_DateTime;
    BoundedText<1> Patient_Death_Indicator;

    // The list already holds one entry for the first identifier, so this call serves the second
    // one onwards. The returned reference lets the caller fill the entry in place.
    TCompositeCX& AddAlternate_Patient_ID() { return Alternate_Patient_ID.Add(); }
    TCompositeXPN& AddPatient_Alias() { return Patient_Alias.Add(); }
    TCompositeXAD& AddPatient_Address() { return Patient_Address.Add(); }

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Patient_ID));
        v(3, QAX_FIELD(s.Patient_Identifier_List));
        v(4, QAX_FIELD(s.Alternate_Patient_ID));
        v(5, QAX_FIELD(s.Patient_Name));
        v(6, QAX_FIELD(s.Mothers_Maiden_Name));
        v(7, QAX_FIELD(s.Date_time_Of_Birth));
        v(8, QAX_FIELD(s.Sex));
        v(9, QAX_FIELD(s.Patient_Alias));
        v(10, QAX_FIELD(s.Race));
        v(11, QAX_FIELD(s.Patient_Address));
        v(12, QAX_FIELD(s.County_Code));
        v(13, QAX_FIELD(s.Phone_Number_Home));
        v(14, QAX_FIELD(s.Phone_Number_Business));
        v(15, QAX_FIELD(s.Primary_Language));
        v(16, QAX_FIELD(s.Marital_Status));
        v(17, QAX_FIELD(s.Religion));
        v(18, QAX_FIELD(s.Patient_Account_Number));
        v(19, QAX_FIELD(s.Ssn_Number_Patient));
        v(20, QAX_FIELD(s.Driver_License_Number));
        v(21, QAX_FIELD(s.Mother_Identifier));
        v(22, QAX_FIELD(s.Ethnic_Group));
        v(23, QAX_FIELD(s.Birth_Place));
        v(24, QAX_FIELD(s.Multiple_Birth_Indicator));
        // Text that does not convert raises EConvertError with the place "PID-25". By then
        // positions 0 to 24 are stored while 26 to 30 still hold their former values, so the
        // object is left partly updated.
        v(25, QAX_FIELD(s.Birth_Order));
        v(26, QAX_FIELD(s.Citizenship));
        v(27, QAX_FIELD(s.Veterans_Military_Status));
        v(28, QAX_FIELD(s.Nationality));
        v(29, QAX_FIELD(s.Patient_Death_DateTime));
        v(30, QAX_FIELD(s.Patient_Death_Indicator));
    }
};

// Next of kin, numbered by its place in the group.
class TSegment_NK1 : public Segment<TSegment_NK1> {
public:
    // The caller supplies the place, as the class keeps no counter: the second relative is made
    // with 2 and gets "0002".
    explicit TSegment_NK1(int NbreAssocie) : Set_ID(FormatSetID(NbreAssocie)) {}
    TSegment_NK1() : TSegment_NK1(0) {}

    BoundedText<3> Name = "NK1";
    BoundedText<4> Set_ID;
    TCompositeXPN NomComplet;
    TCompositeCE Relationship;
    TCompositeXAD Address;
    TCompositeXTN Phone_Number_Home;
    TCompositeXTN Phone_Number_Business;
    TCompositeCE Contact_Role;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.NomComplet));
        v(3, QAX_FIELD(s.Relationship));
        v(4, QAX_FIELD(s.Address));
        v(5, QAX_FIELD(s.Phone_Number_Home));
        v(6, QAX_FIELD(s.Phone_Number_Business));
        // Position 7 is the last one declared, so a longer NK1 line is accepted and its later
        // fields are ignored.
        v(7, QAX_FIELD(s.Contact_Role));
    }
};

}  // namespace qax
