// Groups of repeated segments, and the patient block of a query response. Each
// group owns its entries, in the order they were added; nothing removes or
// reorders them. A new segment gets its place in its group (1, 2, ...) as its
// set identifier.
#pragma once

#include <qaxhl7/Segments_Ack.h>
#include <qaxhl7/Segments_Clinical.h>
#include <qaxhl7/Segments_Patient.h>
#include <qaxhl7/Segments_Scheduling.h>
#include <qaxhl7/Segments_Site.h>

namespace qax {

// Next of kin (NK1).
class TAssocie {
public:
    List<TSegment_NK1> Ass;
    TSegment_NK1& AddSegmentAssocie() { return Ass.Add(); }
};

// Diagnoses (DG1).
class TDiag {
public:
    List<TSegment_DG1> Diag;
    TSegment_DG1& AddSegmentDiag() { return Diag.Add(); }
};

// Observations (OBX) of one kind of value. An observation is made and read
// before its kind is known, so the group takes it as given, set identifier
// unchanged.
class TObserve {
public:
    List<TSegment_OBX> Obs;
    TSegment_OBX& AddSegmentObserve(TSegment_OBX&& Observation) {
        return Obs.Append(std::move(Observation));
    }
};

// Notes and comments (NTE).
class TNotesComments {
public:
    List<TSegment_NTE> NC;
    TSegment_NTE& AddSegmentNotes() { return NC.Add(); }
};

// General resources of an appointment (AIG).
class TRessService {
public:
    List<TSegment_AIG> RessS;
    TSegment_AIG& AddSegmentRessS() { return RessS.Add(); }
};

// Personnel resources of an appointment (AIP).
class TRessPerson {
public:
    List<TSegment_AIP> RessP;
    TSegment_AIP& AddSegmentRessP() { return RessP.Add(); }
};

// One patient block of a query response.
class TPID_NK1_ZI1_QRI {
public:
    TSegment_PID Patient{1};
    TAssocie Associe;
    TSegment_ZI1 QAX_Additionnel;
    TSegment_QRI Query_Resp;
};

// The patient blocks of a query response; starts with one block.
class TArray_PID_NK1_ZI1_QRI {
public:
    List<TPID_NK1_ZI1_QRI, 1> K22;
    TPID_NK1_ZI1_QRI& AddSegmentK22() { return K22.Add(); }
};

}  // namespace qax
