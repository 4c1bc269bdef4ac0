// The acknowledgment segments MSA and ERR and the query segments QPD and QRI.
#pragma once

#include <qaxhl7/CodedTypes.h>
#include <qaxhl7/Segment.h>

namespace qax {

// Message acknowledgment: the answer to a sent message.
class TSegment_MSA : public Segment<TSegment_MSA> {
public:
    BoundedText<3> Name = "MSA";
    BoundedText<2> Acknowledgment_Code;
    BoundedText<20> Message_Control_ID;
    BoundedText<80> Text_Message;
    double Expected_Sequence_Number = -1;
    BoundedText<1> Delayed_Acknoledgment_Type;
    TCompositeCE Error_Condition;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Acknowledgment_Code));
        v(2, QAX_FIELD(s.Message_Control_ID));
        v(3, QAX_FIELD(s.Text_Message));
        v(4, QAX_FIELD(s.Expected_Sequence_Number));
        v(5, QAX_FIELD(s.Delayed_Acknoledgment_Type));
        v(6, QAX_FIELD(s.Error_Condition));
    }
};

// Error of an acknowledgment: where the error stands and its code.
class TSegment_ERR : public Segment<TSegment_ERR> {
public:
    BoundedText<3> Name = "ERR";
    TCompositeCM Error_Code_And_Location;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Error_Code_And_Location));
    }
};

// Query parameters of a patient query and of its response. The line always
// runs through field 8 and keeps its trailing separators ("QPD|||~^|||||");
// the user parameters are only written.
class TSegment_QPD : public Segment<TSegment_QPD> {
public:
    static constexpr std::size_t WrittenThrough = 8;

    BoundedText<3> Name = "QPD";
    TCompositeCE Message_Query_Name;
    BoundedText<32> Query_Tag;
    List<TCompositeUP, 1> User_Parameters;

    TCompositeUP& AddUserParameters() { return User_Parameters.Add(); }

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Message_Query_Name));
        v(2, QAX_FIELD(s.Query_Tag));
        v(3, QAX_FIELD(s.User_Parameters), UserParameterForm);
    }
};

// Query response instance: opens each patient block of a query response. Only
// the confidence is kept; the match reasons and algorithm are ignored.
class TSegment_QRI : public Segment<TSegment_QRI> {
public:
    BoundedText<3> Name = "QRI";
    double Candidate_Confidence = -1;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Candidate_Confidence));
    }
};

}  // namespace qax
