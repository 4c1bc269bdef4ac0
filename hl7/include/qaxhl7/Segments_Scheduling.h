// The scheduling segments: the appointment, its notes, its resource groups and
// resources, and the site's administrative, contact-mode and requisition
// segments.
#pragma once

#include <string>

#include <qaxhl7/CodedTypes.h>
#include <qaxhl7/DateTypes.h>
#include <qaxhl7/PersonTypes.h>
#include <qaxhl7/Segment.h>

namespace qax {

// The appointment. The one-character texts are placeholders; the filler contact
// and the person who entered it are coded elements.
class TSegment_SCH : public Segment<TSegment_SCH> {
public:
    BoundedText<3> Name = "SCH";
    BoundedText<1> Placer_Appointment_ID;
    BoundedText<10> Filler_Appointment_ID;
    // A field left empty on the line puts this number back to -1, so 0 remains usable as a real
    // occurrence number.
    double Occurence_Number = -1;
    BoundedText<1> Placer_Group_Number;
    BoundedText<1> Schedule_ID;
    TCompositeCE EventReason;
    BoundedText<1> Appointment_Reason;
    TCompositeCE Appointment_Type;
    // The number and its unit travel in two fields, SCH-9 and SCH-10. An empty SCH-9 resets the
    // duration to -1, while an empty SCH-10 leaves the unit held before, so the two belong to the
    // same line for certain only when it is read into a fresh object.
    double Appointment_Duration = -1;
    TCompositeCE Appointment_Duration_Units;
    TCompositeTQ Appointment_Timing_Quantity;
    BoundedText<1> Placer_Contact_Person;
    BoundedText<1> Placer_Contact_Phone_Number;
    BoundedText<1> Placer_Contact_Address;
    BoundedText<1> Placer_Contact_Location;
    TCompositeCE Filler_Contact_Person;
    BoundedText<1> Filler_Contact_Phone_Number;
    BoundedText<1> Filler_Contact_Address;
    BoundedText<1> Filler_Contact_Location;
    TCompositeCE Entered_by_Person;
    BoundedText<1> Entered_by_Phone_Number;
    BoundedText<1> Entered_by_Location;
    BoundedText<1> Parent_Placer_Appointment_ID;
    BoundedText<1> Parent_Filler_Appointment_ID;
    TCompositeCE Filler_Status_Code;

    // Positions run without a gap from 0 to 25, and each is both the HL7 field number and the
    // slot, since this class keeps Segment::SlotOf. A member added in the middle of the class must
    // not renumber the lines after it.
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Placer_Appointment_ID));
        v(2, QAX_FIELD(s.Filler_Appointment_ID));
        v(3, QAX_FIELD(s.Occurence_Number));
        v(4, QAX_FIELD(s.Placer_Group_Number));
        v(5, QAX_FIELD(s.Schedule_ID));
        v(6, QAX_FIELD(s.EventReason));
        v(7, QAX_FIELD(s.Appointment_Reason));
        v(8, QAX_FIELD(s.Appointment_Type));
        v(9, QAX_FIELD(s.Appointment_Duration));
        v(10, QAX_FIELD(s.Appointment_Duration_Units));
        v(11, QAX_FIELD(s.Appointment_Timing_Quantity));
        v(12, QAX_FIELD(s.Placer_Contact_Person));
        v(13, QAX_FIELD(s.Placer_Contact_Phone_Number));
        v(14, QAX_FIELD(s.Placer_Contact_Address));
        v(15, QAX_FIELD(s.Placer_Contact_Location));
        v(16, QAX_FIELD(s.Filler_Contact_Person));
        v(17, QAX_FIELD(s.Filler_Contact_Phone_Number));
        v(18, QAX_FIELD(s.Filler_Contact_Address));
        v(19, QAX_FIELD(s.Filler_Contact_Location));
        v(20, QAX_FIELD(s.Entered_by_Person));
        v(21, QAX_FIELD(s.Entered_by_Phone_Number));
        v(22, QAX_FIELD(s.Entered_by_Location));
        v(23, QAX_FIELD(s.Parent_Placer_Appointment_ID));
        v(24, QAX_FIELD(s.Parent_Filler_Appointment_ID));
        // As this is the last position, a filled status makes GenererSegment keep every separator
        // before it; when it is empty, the line ends at the last filled field.
        v(25, QAX_FIELD(s.Filler_Status_Code));
    }
};

// A note. The comment has no bound and keeps any character as received.
class TSegment_NTE : public Segment<TSegment_NTE> {
public:
    // Nbre 3 gives "0003". FormatSetID keeps four characters, the exact size of Set_ID.
    explicit TSegment_NTE(int Nbre) : Set_ID(FormatSetID(Nbre)) {}
    TSegment_NTE() : TSegment_NTE(0) {}

    BoundedText<3> Name = "NTE";
    BoundedText<4> Set_ID;
    BoundedText<1> Source_Of_Comment;
    // A raw '|' in the text ends the field, since LireSegment splits the line on that character;
    // what follows it would be taken as field 4.
    std::string Comment;
    BoundedText<4> Comment_Type;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Source_Of_Comment));
        v(3, QAX_FIELD(s.Comment));
        v(4, QAX_FIELD(s.Comment_Type));
    }
};

// A resource group: its set identifier only.
class TSegment_RGS : public Segment<TSegment_RGS> {
public:
    // The number passed is the only data a group carries: 1 writes the line "RGS|0001", and an
    // object made without a number writes "RGS|0000" rather than a bare name.
    explicit TSegment_RGS(int Nbre) : Set_ID(FormatSetID(Nbre)) {}
    TSegment_RGS() : TSegment_RGS(0) {}

    BoundedText<3> Name = "RGS";
    BoundedText<4> Set_ID;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
    }
};

// A service resource.
class TSegment_AIS : public Segment<TSegment_AIS> {
public:
    // The class keeps no counter, so the caller must pass a different number for each service
    // resource that needs its own identifier.
    explicit TSegment_AIS(int Nbre) : Set_ID(FormatSetID(Nbre)) {}
    TSegment_AIS() : TSegment_AIS(0) {}

    BoundedText<3> Name = "AIS";
    BoundedText<4> Set_ID;
    BoundedText<3> Segment_Action_Code;
    TCompositeCE Universal_Service_Identifier;
    // The seven members from here to the end recur in AIG, AIL and AIP in the same order but at
    // other positions: they start at field 4 here, at 8 in AIG and at 6 in AIL and AIP.
    TCompositeTS Start_DateTime;
    double Start_DateTime_Offset = -1;
    TCompositeCE Start_DateTime_Offset_Units;
    double Duration = -1;
    TCompositeCE Duration_Units;
    BoundedText<10> Allow_Substitution_Code;
    TCompositeCE Filler_Status_Code;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Segment_Action_Code));
        v(3, QAX_FIELD(s.Universal_Service_Identifier));
        v(4, QAX_FIELD(s.Start_DateTime));
        // A failed conversion here names "AIS-5", while the same member fails as "AIG-9" in a
        // general resource and as "AIL-7" or "AIP-7" in the other two.
        v(5, QAX_FIELD(s.Start_DateTime_Offset));
        v(6, QAX_FIELD(s.Start_DateTime_Offset_Units));
        v(7, QAX_FIELD(s.Duration));
        v(8, QAX_FIELD(s.Duration_Units));
        v(9, QAX_FIELD(s.Allow_Substitution_Code));
        v(10, QAX_FIELD(s.Filler_Status_Code));
    }
};

// A general resource.
class TSegment_AIG : public Segment<TSegment_AIG> {
public:
    // The resulting identifier is what a requisition comment refers to: TSegment_ZS3 holds it in
    // Set_ID_AIG.
    explicit TSegment_AIG(int Nbre) : Set_ID(FormatSetID(Nbre)) {}
    TSegment_AIG() : TSegment_AIG(0) {}

    BoundedText<3> Name = "AIG";
    BoundedText<4> Set_ID;
    BoundedText<3> Segment_Action_Code;
    TCompositeCE Resource_ID;
    TCompositeCE Resource_Type;
    TCompositeCE Resource_Group;
    // Among the four resource segments this one alone has a quantity and its unit. Together with
    // the type and the group they push the start time to field 8.
    double Resource_Quantity = -1;
    TCompositeCE Resource_Quantity_Units;
    TCompositeTS Start_DateTime;
    double Start_DateTime_Offset = -1;
    TCompositeCE Start_DateTime_Offset_Units;
    double Duration = -1;
    TCompositeCE Duration_Units;
    BoundedText<10> Allow_Substitution_Code;
    TCompositeCE Filler_Status_Code;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Segment_Action_Code));
        v(3, QAX_FIELD(s.Resource_ID));
        v(4, QAX_FIELD(s.Resource_Type));
        v(5, QAX_FIELD(s.Resource_Group));
        v(6, QAX_FIELD(s.Resource_Quantity));
        v(7, QAX_FIELD(s.Resource_Quantity_Units));
        v(8, QAX_FIELD(s.Start_DateTime));
        v(9, QAX_FIELD(s.Start_DateTime_Offset));
        v(10, QAX_FIELD(s.Start_DateTime_Offset_Units));
        v(11, QAX_FIELD(s.Duration));
        v(12, QAX_FIELD(s.Duration_Units));
        v(13, QAX_FIELD(s.Allow_Substitution_Code));
        v(14, QAX_FIELD(s.Filler_Status_Code));
    }
};

// A location resource. Its action code holds one character, not three.
class TSegment_AIL : public Segment<TSegment_AIL> {
public:
    explicit TSegment_AIL(int Nbre) : Set_ID(FormatSetID(Nbre)) {}
    TSegment_AIL() : TSegment_AIL(0) {}

    BoundedText<3> Name = "AIL";
    BoundedText<4> Set_ID;
    BoundedText<1> Segment_Action_Code;
    // Field 3 names the resource in all four resource segments but differs in type: TCompositePL
    // here, TCompositeCE in AIS and AIG, TCompositeXCN in AIP. Code that handles several of them
    // cannot assume one type.
    TCompositePL Location_Resource_ID;
    TCompositeCE Location_Type;
    TCompositeCE Location_Group;
    TCompositeTS Start_DateTime;
    double Start_DateTime_Offset = -1;
    TCompositeCE Start_DateTime_Offset_Units;
    double Duration = -1;
    TCompositeCE Duration_Units;
    BoundedText<10> Allow_Substitution_Code;
    TCompositeCE Filler_Status_Code;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Segment_Action_Code));
        v(3, QAX_FIELD(s.Location_Resource_ID));
        v(4, QAX_FIELD(s.Location_Type));
        v(5, QAX_FIELD(s.Location_Group));
        // Without the two quantity fields of AIG, the start time comes two positions earlier, at 6
        // instead of 8.
        v(6, QAX_FIELD(s.Start_DateTime));
        v(7, QAX_FIELD(s.Start_DateTime_Offset));
        v(8, QAX_FIELD(s.Start_DateTime_Offset_Units));
        v(9, QAX_FIELD(s.Duration));
        v(10, QAX_FIELD(s.Duration_Units));
        v(11, QAX_FIELD(s.Allow_Substitution_Code));
        v(12, QAX_FIELD(s.Filler_Status_Code));
    }
};

// A personnel resource.
class TSegment_AIP : public Segment<TSegment_AIP> {
public:
    explicit TSegment_AIP(int Nbre) : Set_ID(FormatSetID(Nbre)) {}
    TSegment_AIP() : TSegment_AIP(0) {}

    BoundedText<3> Name = "AIP";
    BoundedText<4> Set_ID;
    BoundedText<3> Segment_Action_Code;
    TCompositeXCN Personnel_Resource_ID;
    // Takes the place that Resource_Type has in AIG, field 4, so the group stays in field 5 in
    // both.
    TCompositeCE Resource_Role;
    TCompositeCE Resource_Group;
    TCompositeTS Start_DateTime;
    double Start_DateTime_Offset = -1;
    TCompositeCE Start_DateTime_Offset_Units;
    double Duration = -1;
    TCompositeCE Duration_Units;
    BoundedText<10> Allow_Substitution_Code;
    TCompositeCE Filler_Status_Code;

    // From field 4 on, the positions and types match those of TSegment_AIL, though fields 4 and 5
    // have other member names. Fields 2 and 3 differ in type, so the two lists are not
    // interchangeable.
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Segment_Action_Code));
        v(3, QAX_FIELD(s.Personnel_Resource_ID));
        v(4, QAX_FIELD(s.Resource_Role));
        v(5, QAX_FIELD(s.Resource_Group));
        v(6, QAX_FIELD(s.Start_DateTime));
        v(7, QAX_FIELD(s.Start_DateTime_Offset));
        v(8, QAX_FIELD(s.Start_DateTime_Offset_Units));
        v(9, QAX_FIELD(s.Duration));
        v(10, QAX_FIELD(s.Duration_Units));
        v(11, QAX_FIELD(s.Allow_Substitution_Code));
        v(12, QAX_FIELD(s.Filler_Status_Code));
    }
};

// The appointment's administrative details: local file number, facility,
// referring practitioner, other telephone, payer and accident.
class TSegment_ZS1 : public Segment<TSegment_ZS1> {
public:
    explicit TSegment_ZS1(int Nbre) : Set_ID(FormatSetID(Nbre)) {}
    TSegment_ZS1() : TSegment_ZS1(0) {}

    BoundedText<3> Name = "ZS1";
    BoundedText<4> Set_ID;
    BoundedText<20> Numero_Dossier_Local;
    BoundedText<20> Installation;
    // The referring practitioner is spread over fields 4, 5 and 6 as plain texts, not gathered in
    // one composite, so ListFields shows ZS1-4 to ZS1-6 rather than components of a single field.
    BoundedText<6> Interv_Referant_Code;
    BoundedText<30> Interv_Referant_Description;
    BoundedText<7> Interv_Referant_Licence;
    BoundedText<13> Autre_No_Telephone;
    BoundedText<5> Ext_Telephone;
    BoundedText<10> Respons_Paiement_ID;
    BoundedText<30> Respons_Paiement_Description;
    // The only composite of this segment; the accident's code and description follow as plain
    // texts in fields 12 and 13.
    TCompositeTS Date_Heure_Accident;
    BoundedText<10> Accident_Code;
    BoundedText<30> Accident_Description;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Numero_Dossier_Local));
        v(3, QAX_FIELD(s.Installation));
        v(4, QAX_FIELD(s.Interv_Referant_Code));
        v(5, QAX_FIELD(s.Interv_Referant_Description));
        v(6, QAX_FIELD(s.Interv_Referant_Licence));
        v(7, QAX_FIELD(s.Autre_No_Telephone));
        v(8, QAX_FIELD(s.Ext_Telephone));
        v(9, QAX_FIELD(s.Respons_Paiement_ID));
        v(10, QAX_FIELD(s.Respons_Paiement_Description));
        v(11, QAX_FIELD(s.Date_Heure_Accident));
        v(12, QAX_FIELD(s.Accident_Code));
        v(13, QAX_FIELD(s.Accident_Description));
    }
};

// The contact mode. Fields 2 to 11 are always empty.
class TSegment_ZV5 : public Segment<TSegment_ZV5> {
public:
    explicit TSegment_ZV5(int Nbre) : Set_ID(FormatSetID(Nbre)) {}
    TSegment_ZV5() : TSegment_ZV5(0) {}

    BoundedText<3> Name = "ZV5";
    BoundedText<4> Set_ID;
    BoundedText<10> Contact_Mode_Code;
    BoundedText<30> Contact_Mode_Description;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        // Jumps from 1 to 12. The positions between are still joined, so with Set_ID 0001 and code
        // X the line reads "ZV5|0001" followed by eleven separators and X. A value received in
        // fields 2 to 11 has no member and is absent when the line is written again.
        v(12, QAX_FIELD(s.Contact_Mode_Code));
        // When this and the code are both empty, the cleaning of trailing separators shortens the
        // line to the name and the set identifier, "ZV5|0001".
        v(13, QAX_FIELD(s.Contact_Mode_Description));
    }
};

// A requisition comment on a general resource, which Set_ID_AIG names by its
// set identifier.
class TSegment_ZS3 : public Segment<TSegment_ZS3> {
public:
    // Nbre numbers the requisition comment itself. The link to the general resource is not made
    // here: Set_ID_AIG starts empty.
    explicit TSegment_ZS3(int Nbre) : Set_ID(FormatSetID(Nbre)) {}
    TSegment_ZS3() : TSegment_ZS3(0) {}

    BoundedText<3> Name = "ZS3";
    BoundedText<4> Set_ID;
    // Set by the caller or read from field 2. It has to carry the zeros that FormatSetID adds: a
    // comment on TSegment_AIG(2) needs "0002", not "2", to match that identifier character for
    // character.
    BoundedText<4> Set_ID_AIG;
    BoundedText<80> Commentaire;
    BoundedText<10> Demandeur;
    BoundedText<30> Demandeur_Description;
    BoundedText<80> Coordonnees;
    BoundedText<1> Requisition_Stat;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Set_ID_AIG));
        v(3, QAX_FIELD(s.Commentaire));
        v(4, QAX_FIELD(s.Demandeur));
        v(5, QAX_FIELD(s.Demandeur_Description));
        v(6, QAX_FIELD(s.Coordonnees));
        v(7, QAX_FIELD(s.Requisition_Stat));
    }
};

}  // namespace qax
