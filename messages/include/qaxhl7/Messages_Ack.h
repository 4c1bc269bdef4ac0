// The library's own exchanges: the acknowledgment of a sent message, the
// patient query and its response, and the patient of a message alone.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/Groups.h>
#include <qaxhl7/Message.h>

namespace qax {

// Acknowledgment of a sent message: MSH MSA [ERR], NACK^ACK in MSH-9.
class TMessage_NACK : public Message<TMessage_NACK> {
public:
    static constexpr std::string_view Name = "TMessage_NACK";

    TMessage_NACK() {
        Header.Message_Type.Message_Type = "NACK";
        Header.Message_Type.Trigger_Event = "ACK";
    }

    TSegment_MSA Mess;
    std::unique_ptr<TSegment_ERR> Erreur;

    template <class V>
    void Segments(V&& v) {
        v("MSH", Header);
        v("MSA", Mess);
        v("ERR", Erreur);
    }
};

// Reads the patient blocks of a query response. Within one reading, the first
// PID line fills the last block and each later one opens a new block; NK1, ZI1
// and QRI lines go to the last block. Blocks are never generated.
class PatientBlockRouter {
public:
    explicit PatientBlockRouter(TArray_PID_NK1_ZI1_QRI& blocks) : blocks_(blocks) {}

    void StartReading() { patients_ = 0; }
    void AppendLines(std::vector<std::string>&) const {}
    void ReadLine(std::string_view line) {
        const std::string_view name = SegmentName(line);
        if (name == "PID") {
            if (patients_ != 0) blocks_.AddSegmentK22();
            blocks_.K22.back().Patient.LireSegment(line);
            ++patients_;
        } else if (name == "NK1") {
            blocks_.K22.back().Associe.AddSegmentAssocie().LireSegment(line);
        } else if (name == "ZI1") {
            blocks_.K22.back().QAX_Additionnel.LireSegment(line);
        } else if (name == "QRI") {
            blocks_.K22.back().Query_Resp.LireSegment(line);
        }
    }

private:
    TArray_PID_NK1_ZI1_QRI& blocks_;
    int patients_ = 0;
};

// Patient query: generates the query (MSH QPD) and reads the response into
// Header, Query_Param and MultiPatient. MSH-9 is left to its user.
class TMessage_K22 : public Message<TMessage_K22> {
public:
    static constexpr std::string_view Name = "TMessage_K22";

    TSegment_QPD Query_Param;
    TArray_PID_NK1_ZI1_QRI MultiPatient;

    // Each reading starts its patient blocks afresh.
    void StartReading() { blocks_.StartReading(); }

    template <class V>
    void Segments(V&& v) {
        v("MSH", Header);
        v("QPD", Query_Param);
        v("PID", blocks_);
        v("NK1", blocks_);
        v("ZI1", blocks_);
        v("QRI", blocks_);
    }

private:
    PatientBlockRouter blocks_{MultiPatient};
};

// The header and patient of a message; generates its PID alone.
class TMessage_PID : public Message<TMessage_PID> {
public:
    static constexpr std::string_view Name = "TMessage_PID";

    TSegment_PID Patient{1};

    template <class V>
    void Segments(V&& v) {
        v("MSH", ReadOnly(Header));
        v("PID", Patient);
    }
};

}  // namespace qax
