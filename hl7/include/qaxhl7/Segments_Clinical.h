// Merge (MRG), diagnosis (DG1) and observation (OBX) segments.
#pragma once

#include <memory>
#include <string_view>

#include <qaxhl7/CodedTypes.h>
#include <qaxhl7/DateTypes.h>
#include <qaxhl7/ObservationTypes.h>
#include <qaxhl7/PersonTypes.h>
#include <qaxhl7/Segment.h>

namespace qax {

// Identifiers and name a patient or visit had before a merge or a change.
class TSegment_MRG : public Segment<TSegment_MRG> {
public:
    BoundedText<3> Name = "MRG";
    TCompositeCX Prior_Patient_Identifier_List;
    TCompositeCX Prior_Alternate_Patient_ID;
    TCompositeCX Prior_Patient_Account_Number;
    TCompositeCX Prior_Patient_ID;
    TCompositeCX Prior_Visit_Number;
    TCompositeCX Prior_Alternate_Visit_ID;
    TCompositeXPN Prior_Patient_Name;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Prior_Patient_Identifier_List));
        v(2, QAX_FIELD(s.Prior_Alternate_Patient_ID));
        v(3, QAX_FIELD(s.Prior_Patient_Account_Number));
        v(4, QAX_FIELD(s.Prior_Patient_ID));
        v(5, QAX_FIELD(s.Prior_Visit_Number));
        v(6, QAX_FIELD(s.Prior_Alternate_Visit_ID));
        v(7, QAX_FIELD(s.Prior_Patient_Name));
    }
};

// One diagnosis.
class TSegment_DG1 : public Segment<TSegment_DG1> {
public:
    BoundedText<3> Name = "DG1";
    BoundedText<4> Set_ID;
    BoundedText<1> Diagnosis_Coding_Method;
    TCompositeCE Diagnosis_Code;
    BoundedText<40> Diagnosis_Description;
    TCompositeTS Diagnosis_DateTime;
    BoundedText<10> Diagnosis_Type;
    BoundedText<1> Diagnosis_Priority;
    TCompositeXCN Diagnosing_Clinician;

    explicit TSegment_DG1(int NbreDG) : Set_ID(FormatSetID(NbreDG)) {}
    TSegment_DG1() : TSegment_DG1(0) {}

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Diagnosis_Coding_Method));
        v(3, QAX_FIELD(s.Diagnosis_Code));
        v(4, QAX_FIELD(s.Diagnosis_Description));
        v(5, QAX_FIELD(s.Diagnosis_DateTime));
        v(6, QAX_FIELD(s.Diagnosis_Type));
        v(15, QAX_FIELD(s.Diagnosis_Priority), Unescaped);  // the stored text as it stands
        v(16, QAX_FIELD(s.Diagnosing_Clinician));
    }
};

// One observation whose value is one of the site's observation value classes.
class TSegment_OBX : public Segment<TSegment_OBX> {
public:
    BoundedText<3> Name = "OBX";
    BoundedText<4> Set_ID;
    BoundedText<2> Value_Type;  // carried only: the identifier chooses the value class
    TCompositeCE Observation_Identifier;
    BoundedText<20> Observation_Sub_ID;
    std::unique_ptr<TCompositeOBX> Observation_Value;  // absent until read or set
    BoundedText<1> Observ_Result_Status;
    TCompositeTS Date_Time_of_the_Observation;

    explicit TSegment_OBX(int Nbre) : Set_ID(FormatSetID(Nbre)) {}
    TSegment_OBX() : TSegment_OBX(0) {}

    // A new value object of the class that an observation identifier names
    // ("OAC", "ARO", "AR2", exactly), or nullptr for any other identifier.
    static std::unique_ptr<TCompositeOBX> NewObservationValue(std::string_view identifier) {
        if (identifier == "OAC") return std::make_unique<TCompositeOAC>();
        if (identifier == "ARO") return std::make_unique<TCompositeARO>();
        if (identifier == "AR2") return std::make_unique<TCompositeAR2>();
        return nullptr;
    }

    // A non-empty OBX-5 is read into a new object of the class OBX-3 names (the
    // identifier just read, or the one held when OBX-3 is empty); with any other
    // identifier the object held, if any, reads it, and none stays none.
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Value_Type));
        v(3, QAX_FIELD(s.Observation_Identifier));
        v(4, QAX_FIELD(s.Observation_Sub_ID));
        v(5, QAX_FIELD(s.Observation_Value), Chosen([&s] {
              return NewObservationValue(s.Observation_Identifier.Identifier.Bytes());
          }));
        v(11, QAX_FIELD(s.Observ_Result_Status));
        v(14, QAX_FIELD(s.Date_Time_of_the_Observation));
    }
};

}  // namespace qax
