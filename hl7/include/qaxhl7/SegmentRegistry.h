// Every segment class of the profile, in one list that the segment catalogue,
// the fuzz target and the tests all read. A new segment class is its
// declaration (in the Segments_ header of its family) and one line below.
#pragma once

#include <string_view>
#include <tuple>

#include <qaxhl7/Registry.h>
#include <qaxhl7/Segment_MSH.h>
#include <qaxhl7/Segments_Ack.h>
#include <qaxhl7/Segments_Clinical.h>
#include <qaxhl7/Segments_Patient.h>
#include <qaxhl7/Segments_Scheduling.h>
#include <qaxhl7/Segments_Site.h>
#include <qaxhl7/Segments_Visit.h>

namespace qax {

// One segment class: the name of its segment ("PID") and its own name
// ("TSegment_PID").
template <class T>
struct SegmentClass {
    using Type = T;
    std::string_view Segment;
    std::string_view ClassName;
};

#define QAX_SEGMENT_CLASS(segment, type) \
    ::qax::SegmentClass<type> {          \
        segment, #type                   \
    }

inline constexpr std::tuple kSegmentClasses{
    QAX_SEGMENT_CLASS("MSH", TSegment_MSH),     QAX_SEGMENT_CLASS("EVN", TSegment_EVN),
    QAX_SEGMENT_CLASS("PID", TSegment_PID),     QAX_SEGMENT_CLASS("NK1", TSegment_NK1),
    QAX_SEGMENT_CLASS("PV1", TSegment_PV1_QAX), QAX_SEGMENT_CLASS("PV2", TSegment_PV2),
    QAX_SEGMENT_CLASS("ZV1", TSegment_ZV1_QAX), QAX_SEGMENT_CLASS("ZV2", TSegment_ZV2_QAX),
    QAX_SEGMENT_CLASS("ZI1", TSegment_ZI1),     QAX_SEGMENT_CLASS("ZI3", TSegment_ZI3),
    QAX_SEGMENT_CLASS("MRG", TSegment_MRG),     QAX_SEGMENT_CLASS("DG1", TSegment_DG1),
    QAX_SEGMENT_CLASS("OBX", TSegment_OBX),     QAX_SEGMENT_CLASS("SCH", TSegment_SCH),
    QAX_SEGMENT_CLASS("NTE", TSegment_NTE),     QAX_SEGMENT_CLASS("RGS", TSegment_RGS),
    QAX_SEGMENT_CLASS("AIS", TSegment_AIS),     QAX_SEGMENT_CLASS("AIG", TSegment_AIG),
    QAX_SEGMENT_CLASS("AIL", TSegment_AIL),     QAX_SEGMENT_CLASS("AIP", TSegment_AIP),
    QAX_SEGMENT_CLASS("ZS1", TSegment_ZS1),     QAX_SEGMENT_CLASS("ZV5", TSegment_ZV5),
    QAX_SEGMENT_CLASS("ZS3", TSegment_ZS3),     QAX_SEGMENT_CLASS("MSA", TSegment_MSA),
    QAX_SEGMENT_CLASS("ERR", TSegment_ERR),     QAX_SEGMENT_CLASS("QPD", TSegment_QPD),
    QAX_SEGMENT_CLASS("QRI", TSegment_QRI),
};

#undef QAX_SEGMENT_CLASS

// The segment classes alone, in the list's order.
using SegmentTypes = RowTypes<decltype(kSegmentClasses)>::type;

}  // namespace qax
