// Every segment class, chosen by the first input byte: the rest is read as a
// segment line and written, and the written line must come back unchanged
// through a read into a fresh object. The segment catalogue lists the same line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <qaxhl7/UHL7.h>
#include "FuzzSupport.h"

namespace qax::fuzz {
namespace {

template <class T>
void RoundTrip(std::string_view line) {
    ExpectStableRoundTrip(
        line, [] { return T(); }, [](T& object, std::string_view in) { object.LireSegment(in); },
        [](const T& object) { return object.GenererSegment(); });
}

constexpr std::array kSegments = {
    &RoundTrip<TSegment_MSH>,     &RoundTrip<TSegment_EVN>,     &RoundTrip<TSegment_PID>,
    &RoundTrip<TSegment_NK1>,     &RoundTrip<TSegment_PV1_QAX>, &RoundTrip<TSegment_PV2>,
    &RoundTrip<TSegment_ZV1_QAX>, &RoundTrip<TSegment_ZV2_QAX>, &RoundTrip<TSegment_ZI1>,
    &RoundTrip<TSegment_ZI3>,     &RoundTrip<TSegment_MRG>,     &RoundTrip<TSegment_DG1>,
    &RoundTrip<TSegment_OBX>,     &RoundTrip<TSegment_SCH>,     &RoundTrip<TSegment_NTE>,
    &RoundTrip<TSegment_RGS>,     &RoundTrip<TSegment_AIS>,     &RoundTrip<TSegment_AIG>,
    &RoundTrip<TSegment_AIL>,     &RoundTrip<TSegment_AIP>,     &RoundTrip<TSegment_ZS1>,
    &RoundTrip<TSegment_ZV5>,     &RoundTrip<TSegment_ZS3>,     &RoundTrip<TSegment_MSA>,
    &RoundTrip<TSegment_ERR>,     &RoundTrip<TSegment_QPD>,     &RoundTrip<TSegment_QRI>,
};

}  // namespace
}  // namespace qax::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qax::fuzz;
    if (size == 0) return 0;
    const std::string_view line = AsText(data + 1, size - 1);
    kSegments[data[0] % kSegments.size()](line);
    try {
        qax::ListSegmentLine(line, [](const qax::ListedField&) {});
    } catch (const qax::Error&) {
    }
    return 0;
}
