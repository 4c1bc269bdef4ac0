// The message header segment MSH and its two small data types.
#pragma once

#include <qaxhl7/DateTypes.h>
#include <qaxhl7/Segment.h>

namespace qax {

// HL7 message type (MSH-9).
class TCompositeMSH : public Composite<TCompositeMSH> {
public:
    BoundedText<5> Message_Type;
    BoundedText<5> Trigger_Event;
    BoundedText<6> Message_Structure;

    template <class V>
    void Positions(V&& v) {
        v(0, Message_Type);
        v(1, Trigger_Event);
        v(2, Message_Structure);
    }
};

// HL7 processing type (MSH-11).
class TCompositePT : public Composite<TCompositePT> {
public:
    BoundedText<1> Processing_ID;
    BoundedText<1> Processing_Mode;

    template <class V>
    void Positions(V&& v) {
        v(0, Processing_ID);
        v(1, Processing_Mode);
    }
};

// The message header. Its first '|' is both the field separator MSH-1 and the
// separator after the name, so position k holds field MSH-(k+1).
class TSegment_MSH : public Segment<TSegment_MSH> {
public:
    BoundedText<3> Name = "MSH";
    BoundedText<4> Encoding_Characters = "^~\\&";
    BoundedText<180> Sending_Application = "VANTO";
    BoundedText<8> Sending_Facility;
    BoundedText<180> Receiving_Application = "PLOMEX";
    BoundedText<180> Receiving_Facility = "RWB";
    TCompositeTS Date_time_Of_Message;
    BoundedText<40> Security;
    TCompositeMSH Message_Type;
    BoundedText<20> Message_Control;
    TCompositePT Processing;
    BoundedText<5> Version_ID = "2.3";
    double Sequence_Number = -1;
    BoundedText<180> Continuation_Pointer;
    BoundedText<2> Accept_Acknowledgment;
    BoundedText<2> Application_Acknowledgment;
    BoundedText<2> Country_Code = "CA";
    BoundedText<16> Character_Set = "ASCII";
    BoundedText<60> Principal_Language_Of_Message;
    BoundedText<20> Alternate_Character_Set_Handling_Scheme;

    template <class V>
    void Positions(V&& v) {
        v(0, Name);
        v(1, Unescaped(Encoding_Characters));
        v(2, Sending_Application);
        v(3, Sending_Facility);
        v(4, Receiving_Application);
        v(5, Receiving_Facility);
        v(6, Date_time_Of_Message);
        v(7, Security);
        v(8, Message_Type);
        v(9, Message_Control);
        v(10, Processing);
        v(11, Version_ID);
        v(12, Sequence_Number);
        v(13, Continuation_Pointer);
        v(14, Accept_Acknowledgment);
        v(15, Application_Acknowledgment);
        v(16, Country_Code);
        v(17, Character_Set);
        v(18, Principal_Language_Of_Message);
        v(19, Alternate_Character_Set_Handling_Scheme);
    }
};

}  // namespace qax
