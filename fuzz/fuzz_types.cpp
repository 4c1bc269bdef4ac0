// Every data type that is read (the query's user parameter is only written),
// chosen by the first input byte: the rest is read and written, and the written
// text must come back unchanged through a read into a fresh object.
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
void RoundTrip(std::string_view text) {
    ExpectStableRoundTrip(
        text, [] { return T(); }, [](T& object, std::string_view in) { object.LireComposite(in); },
        [](const T& object) { return object.GenererComposite(); });
}

constexpr std::array kTypes = {
    &RoundTrip<TCompositeCX>,  &RoundTrip<TCompositeCE>,        &RoundTrip<TCompositeFC>,
    &RoundTrip<TCompositeCM>,  &RoundTrip<TCompositeCustomQAX>, &RoundTrip<TCompositeTQ>,
    &RoundTrip<TCompositeTS>,  &RoundTrip<TCompositeDT>,        &RoundTrip<TCompositeOAC>,
    &RoundTrip<TCompositeARO>, &RoundTrip<TCompositeAR2>,       &RoundTrip<TCompositeFN>,
    &RoundTrip<TCompositeXCN>, &RoundTrip<TCompositeXPN>,       &RoundTrip<TCompositeXAD>,
    &RoundTrip<TCompositeXTN>, &RoundTrip<TCompositePL>,        &RoundTrip<TCompositeMSH>,
    &RoundTrip<TCompositePT>,
};

}  // namespace
}  // namespace qax::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qax::fuzz;
    if (size == 0) return 0;
    kTypes[data[0] % kTypes.size()](AsText(data + 1, size - 1));
    return 0;
}
