// The appointment notifications: one layout under four trigger events.
#pragma once

#include <memory>
#include <string_view>

#include <qaxhl7/Groups.h>
#include <qaxhl7/Message.h>

namespace qax {

// Notification of a new appointment booking: MSH SCH ZS1 {NTE} PID [ZI1] [ZV5]
// RGS [AIS] {AIG} [ZS3] [AIL] {AIP}, SIU^S12 in MSH-9.
class TMessage_S12_QAX : public Message<TMessage_S12_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_S12_QAX";

    TMessage_S12_QAX() {
        Header.Message_Type.Message_Type = "SIU";
        Header.Message_Type.Trigger_Event = "S12";
    }

    TSegment_SCH Cedule;
    TSegment_ZS1 Complement_Cedule{1};
    TNotesComments NotesComment;
    TSegment_PID Patient{1};
    std::unique_ptr<TSegment_ZI1> Complement_Patient;
    std::unique_ptr<TSegment_ZV5> ServiceTracking;
    TSegment_RGS RGS{1};
    std::unique_ptr<TSegment_AIS> Sevices;
    TRessService Ressource_Services;
    std::unique_ptr<TSegment_ZS3> Requisition;
    std::unique_ptr<TSegment_AIL> Ressource_Location;
    TRessPerson Ressource_Personnel;

    template <class V>
    void Segments(V&& v) {
        v("MSH", Header);
        v("SCH", Cedule);
        v("ZS1", Complement_Cedule);
        v("NTE", NotesComment.NC);
        v("PID", Patient);
        v("ZI1", Complement_Patient);
        v("ZV5", Optional(ServiceTracking, 1));
        v("RGS", RGS);
        v("AIS", Optional(Sevices, 1));
        v("AIG", Ressource_Services.RessS);
        v("ZS3", Optional(Requisition, 1));
        v("AIL", Optional(Ressource_Location, 1));
        v("AIP", Ressource_Personnel.RessP);
    }
};

// Notification of an appointment modification.
class TMessage_S14_QAX : public TMessage_S12_QAX {
public:
    static constexpr std::string_view Name = "TMessage_S14_QAX";
    TMessage_S14_QAX() { Header.Message_Type.Trigger_Event = "S14"; }
    std::string_view ClassName() const override { return Name; }
};

// Notification of an appointment cancellation.
class TMessage_S15_QAX : public TMessage_S12_QAX {
public:
    static constexpr std::string_view Name = "TMessage_S15_QAX";
    TMessage_S15_QAX() { Header.Message_Type.Trigger_Event = "S15"; }
    std::string_view ClassName() const override { return Name; }
};

// Notification of an appointment deletion.
class TMessage_S17_QAX : public TMessage_S12_QAX {
public:
    static constexpr std::string_view Name = "TMessage_S17_QAX";
    TMessage_S17_QAX() { Header.Message_Type.Trigger_Event = "S17"; }
    std::string_view ClassName() const override { return Name; }
};

}  // namespace qax
