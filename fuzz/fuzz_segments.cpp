// Every segment class of the registry, chosen by the first input byte: the rest is read as a
// segment line and written, and the written line must come back unchanged
// through a read into a fresh object. The segment catalogue lists the same line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include <qaxhl7/SegmentCatalog.h>
#include <qaxhl7/SegmentRegistry.h>
#include "FuzzSupport.h"

namespace qax::fuzz {
namespace {

template <class T>
void RoundTrip(std::string_view line) {
    ExpectStableRoundTrip(
        line, [] { return T(); }, [](T& object, std::string_view in) { object.LireSegment(in); },
        [](const T& object) { return object.GenererSegment(); });
}

constexpr auto kSegments = MapRows(kSegmentClasses, [](const auto& row) {
    return &RoundTrip<typename std::remove_cvref_t<decltype(row)>::Type>;
});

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
