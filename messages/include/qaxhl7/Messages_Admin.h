// The patient administration messages: one class per trigger event, built on a
// few shared layouts. Every class carries ADT and its trigger in MSH-9, and its
// trigger as the EVN event type code.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <qaxhl7/Groups.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/Segments_Visit.h>

namespace qax {

// The observation groups of a message, filled by the class of each value: an
// OBX line is read into a new observation (number 0), which joins the first
// group whose kind its value is, or is dropped (another kind, or no value).
// Generation gives group after group, each in the order read.
template <class... Kinds>
class ObservationRoute {
public:
    explicit ObservationRoute(const std::array<TObserve*, sizeof...(Kinds)>& groups)
        : groups_(groups) {}

    void AppendLines(std::vector<std::string>& lines) const {
        for (const TObserve* group : groups_) {
            for (const TSegment_OBX& observation : group->Obs) {
                lines.push_back(observation.GenererSegment());
            }
        }
    }

    void ReadLine(std::string_view line) const {
        TSegment_OBX observation(0);
        observation.LireSegment(line);
        Take(std::move(observation));
    }
    // An observation read from its line already.
    void Take(TSegment_OBX&& observation) const {
        Route(std::move(observation), std::index_sequence_for<Kinds...>{});
    }

private:
    template <std::size_t... I>
    void Route(TSegment_OBX&& observation, std::index_sequence<I...>) const {
        const TCompositeOBX* value = observation.Observation_Value.get();
        (void)((dynamic_cast<const Kinds*>(value) != nullptr &&
                (groups_[I]->AddSegmentObserve(std::move(observation)), true)) ||
               ...);
    }

    std::array<TObserve*, sizeof...(Kinds)> groups_;
};

// ByKind<TCompositeARO, TCompositeAR2>(Observation_ARO, Observation_AR2).
template <class... Kinds, class... Groups>
ObservationRoute<Kinds...> ByKind(Groups&... groups) {
    static_assert(
        sizeof...(Kinds) == sizeof...(Groups) && (std::is_same_v<Groups, TObserve> && ...),
        "one TObserve per kind of value");
    return ObservationRoute<Kinds...>({&groups...});
}

// MSH EVN PID: what every class begins with. Self gives Name and Trigger.
template <class Self>
class AdtMessage : public Message<Self> {
public:
    TSegment_EVN Event{Self::Trigger};
    TSegment_PID Patient{1};

    template <class V>
    void Segments(V&& v) {
        v("MSH", this->Header);
        v("EVN", Event);
        v("PID", Patient);
    }

protected:
    AdtMessage() {
        this->Header.Message_Type.Message_Type = "ADT";
        this->Header.Message_Type.Trigger_Event = Self::Trigger;
    }
};

// MSH EVN PID {NK1} PV1 PV2 {OBX ARO} {OBX AR2} {DG1} ZI1 ZV1. Visit2Type is
// std::unique_ptr<TSegment_PV2> where PV2 is optional.
template <class Self, class Visit2Type = TSegment_PV2>
class AdmitMessage : public AdtMessage<Self> {
public:
    TAssocie Associe;
    TSegment_PV1_QAX Visit{1};
    Visit2Type Visit2;
    TObserve Observation_ARO;
    TObserve Observation_AR2;
    TDiag Diag;
    TSegment_ZI1 Complement_Patient;
    TSegment_ZV1_QAX Complement_Visit{1};

    template <class V>
    void Segments(V&& v) {
        AdtMessage<Self>::Segments(v);
        v("NK1", Associe.Ass);
        v("PV1", Visit);
        v("PV2", Visit2);
        v("OBX", ByKind<TCompositeARO, TCompositeAR2>(Observation_ARO, Observation_AR2));
        v("DG1", Diag.Diag);
        v("ZI1", Complement_Patient);
        v("ZV1", Complement_Visit);
    }
};

// The admission layout, then an optional ZV2.
template <class Self, class Visit2Type = TSegment_PV2>
class RegisterMessage : public AdmitMessage<Self, Visit2Type> {
public:
    std::unique_ptr<TSegment_ZV2_QAX> Complement_Visit2;

    template <class V>
    void Segments(V&& v) {
        AdmitMessage<Self, Visit2Type>::Segments(v);
        v("ZV2", Complement_Visit2);
    }
};

// MSH EVN PID PV1 PV2 ZV1.
template <class Self>
class TransferMessage : public AdtMessage<Self> {
public:
    TSegment_PV1_QAX Visit{1};
    TSegment_PV2 Visit2;
    TSegment_ZV1_QAX Complement_Visit{1};

    template <class V>
    void Segments(V&& v) {
        AdtMessage<Self>::Segments(v);
        v("PV1", Visit);
        v("PV2", Visit2);
        v("ZV1", Complement_Visit);
    }
};

// MSH EVN PID PV1 ZV1.
template <class Self>
class VisitMessage : public AdtMessage<Self> {
public:
    TSegment_PV1_QAX Visit{1};
    TSegment_ZV1_QAX Complement_Visit{1};

    template <class V>
    void Segments(V&& v) {
        AdtMessage<Self>::Segments(v);
        v("PV1", Visit);
        v("ZV1", Complement_Visit);
    }
};

// MSH EVN PID MRG.
template <class Self>
class MergeMessage : public AdtMessage<Self> {
public:
    TSegment_MRG Fusion;

    template <class V>
    void Segments(V&& v) {
        AdtMessage<Self>::Segments(v);
        v("MRG", Fusion);
    }
};

// Admit / visit notification.
class TMessage_A01_QAX : public AdmitMessage<TMessage_A01_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A01_QAX", Trigger = "A01";
};

// Transfer a patient.
class TMessage_A02_QAX : public TransferMessage<TMessage_A02_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A02_QAX", Trigger = "A02";
};

// Discharge / end visit: MSH EVN PID PV1 PV2.
class TMessage_A03_QAX : public AdtMessage<TMessage_A03_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A03_QAX", Trigger = "A03";
    TSegment_PV1_QAX Visit{1};
    TSegment_PV2 Visit2;

    template <class V>
    void Segments(V&& v) {
        AdtMessage::Segments(v);
        v("PV1", Visit);
        v("PV2", Visit2);
    }
};

// Register a patient.
class TMessage_A04_QAX : public RegisterMessage<TMessage_A04_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A04_QAX", Trigger = "A04";
};

// Pre-admit a patient.
class TMessage_A05_QAX : public AdmitMessage<TMessage_A05_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A05_QAX", Trigger = "A05";
};

// Update patient information; its PV2 is optional.
class TMessage_A08_QAX : public RegisterMessage<TMessage_A08_QAX, std::unique_ptr<TSegment_PV2>> {
public:
    static constexpr std::string_view Name = "TMessage_A08_QAX", Trigger = "A08";
};

// Cancel transfer.
class TMessage_A12_QAX : public VisitMessage<TMessage_A12_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A12_QAX", Trigger = "A12";
};

// Cancel discharge.
class TMessage_A13_QAX : public VisitMessage<TMessage_A13_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A13_QAX", Trigger = "A13";
};

// Leave of absence begins.
class TMessage_A21_QAX : public VisitMessage<TMessage_A21_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A21_QAX", Trigger = "A21";
};

// Return from leave of absence.
class TMessage_A22_QAX : public VisitMessage<TMessage_A22_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A22_QAX", Trigger = "A22";
};

// Delete a patient record: MSH EVN PID PV1.
class TMessage_A23_QAX : public AdtMessage<TMessage_A23_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A23_QAX", Trigger = "A23";
    TSegment_PV1_QAX Visit{1};

    template <class V>
    void Segments(V&& v) {
        AdtMessage::Segments(v);
        v("PV1", Visit);
    }
};

// Add person information: MSH EVN PID {NK1} ZI1.
class TMessage_A28_QAX : public AdtMessage<TMessage_A28_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A28_QAX", Trigger = "A28";
    TAssocie Associe;
    TSegment_ZI1 Complement_Patient;

    template <class V>
    void Segments(V&& v) {
        AdtMessage::Segments(v);
        v("NK1", Associe.Ass);
        v("ZI1", Complement_Patient);
    }
};

// Delete person information.
class TMessage_A29_QAX : public AdtMessage<TMessage_A29_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A29_QAX", Trigger = "A29";
};

// Merge person information.
class TMessage_A30_QAX : public MergeMessage<TMessage_A30_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A30_QAX", Trigger = "A30";
};

// Update person information: MSH EVN PID {NK1} {OBX OAC} {OBX ARO} {OBX AR2}
// ZI1 [ZI3].
class TMessage_A31_QAX : public AdtMessage<TMessage_A31_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A31_QAX", Trigger = "A31";
    TAssocie Associe;
    TObserve Observation_OAC;
    TObserve Observation_ARO;
    TObserve Observation_AR2;
    TSegment_ZI1 Complement_Patient;
    std::unique_ptr<TSegment_ZI3> Complement_Patient_3;

    template <class V>
    void Segments(V&& v) {
        AdtMessage::Segments(v);
        v("NK1", Associe.Ass);
        v("OBX", ByKind<TCompositeOAC, TCompositeARO, TCompositeAR2>(
                     Observation_OAC, Observation_ARO, Observation_AR2));
        v("ZI1", Complement_Patient);
        v("ZI3", Optional(Complement_Patient_3, 1));
    }
};

// Cancel pre-admission.
class TMessage_A38_QAX : public TransferMessage<TMessage_A38_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A38_QAX", Trigger = "A38";
};

// Move visit information: MSH EVN PID PV1 MRG.
class TMessage_A45_QAX : public AdtMessage<TMessage_A45_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A45_QAX", Trigger = "A45";
    TSegment_PV1_QAX Visit{1};
    TSegment_MRG Fusion;

    template <class V>
    void Segments(V&& v) {
        AdtMessage::Segments(v);
        v("PV1", Visit);
        v("MRG", Fusion);
    }
};

// Change patient identifier list.
class TMessage_A47_QAX : public MergeMessage<TMessage_A47_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A47_QAX", Trigger = "A47";
};

// Change alternate patient identifier.
class TMessage_A48_QAX : public MergeMessage<TMessage_A48_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_A48_QAX", Trigger = "A48";
};

// The site's own patient event: MSH EVN PID. A message built here carries
// ADT^ZAI; one read keeps the MSH-9 of its line.
class TMessage_ZAI_QAX : public AdtMessage<TMessage_ZAI_QAX> {
public:
    static constexpr std::string_view Name = "TMessage_ZAI_QAX", Trigger = "ZAI";
};

}  // namespace qax
