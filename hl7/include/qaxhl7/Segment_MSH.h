// The message header segment MSH and its two small data types.
#pragma once

#include <qaxhl7/DateTypes.h>
#include <qaxhl7/Segment.h>

namespace qax {

// HL7 message type (MSH-9).
class TCompositeMSH : public Composite<TCompositeMSH> {
public:
    // TSegment_MSH has a member of the same name, so this part is reached as
    // Message_Type.Message_Type. The three parts are listed as MSH-9.1 to MSH-9.3.
    BoundedText<5> Message_Type;
    BoundedText<5> Trigger_Event;
    BoundedText<6> Message_Structure;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Message_Type));
        v(2, QAX_FIELD(s.Trigger_Event));
        v(3, QAX_FIELD(s.Message_Structure));
    }
};

// HL7 processing type (MSH-11).
class TCompositePT : public Composite<TCompositePT> {
public:
    BoundedText<1> Processing_ID;
    BoundedText<1> Processing_Mode;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Processing_ID));
        v(2, QAX_FIELD(s.Processing_Mode));
    }
};

// The message header. Its first '|' is both the field separator MSH-1 and the
// separator after the name: field MSH-k (k from 2) stands in slot k - 1.
class TSegment_MSH : public Segment<TSegment_MSH> {
public:
    // Hides Segment::SlotOf, which returns the position unchanged. In "MSH|^~\&|VANTO" slot 0
    // holds MSH, slot 1 the encoding characters and slot 2 VANTO, so positions 2 and 3 give slots
    // 1 and 2. Position 1 is the separator itself and has no slot of its own: it gives MaxFields,
    // the value of Capacity, and Fields does not visit it.
    static constexpr std::size_t SlotOf(std::size_t position) {
        return position == 0 ? 0 : position == 1 ? MaxFields : position - 1;
    }

    BoundedText<3> Name = "MSH";
    BoundedText<4> Encoding_Characters = "^~\\&";
    // This default and those below stay in place when LireSegment meets an empty field, so after a
    // read they do not prove that the line carried the value.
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

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        // The text consists of the delimiters themselves, so it is passed as it stands; escaping
        // would replace the very characters it has to declare.
        v(2, QAX_FIELD(s.Encoding_Characters), Unescaped);
        v(3, QAX_FIELD(s.Sending_Application));
        v(4, QAX_FIELD(s.Sending_Facility));
        v(5, QAX_FIELD(s.Receiving_Application));
        v(6, QAX_FIELD(s.Receiving_Facility));
        v(7, QAX_FIELD(s.Date_time_Of_Message));
        v(8, QAX_FIELD(s.Security));
        v(9, QAX_FIELD(s.Message_Type));
        v(10, QAX_FIELD(s.Message_Control));
        v(11, QAX_FIELD(s.Processing));
        v(12, QAX_FIELD(s.Version_ID));
        v(13, QAX_FIELD(s.Sequence_Number));
        v(14, QAX_FIELD(s.Continuation_Pointer));
        v(15, QAX_FIELD(s.Accept_Acknowledgment));
        v(16, QAX_FIELD(s.Application_Acknowledgment));
        v(17, QAX_FIELD(s.Country_Code));
        v(18, QAX_FIELD(s.Character_Set));
        v(19, QAX_FIELD(s.Principal_Language_Of_Message));
        v(20, QAX_FIELD(s.Alternate_Character_Set_Handling_Scheme));
    }
};

}  // namespace qax
