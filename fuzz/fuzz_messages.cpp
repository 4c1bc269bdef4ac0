// Every message class of the dispatch table, chosen by the first input byte: the
// rest, cut into lines, is read and generated, and the generated message must
// come back unchanged through a read into a fresh object. The length survey runs
// over the same lines.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qaxhl7/UDMHL7.h>
#include "FuzzSupport.h"

namespace qax::fuzz {
namespace {

void RoundTrip(const MessageClassEntry& row, std::string_view text) {
    ExpectStableRoundTrip(
        text, [&row] { return row.Create(); },
        [&row](std::unique_ptr<TMessage>& message, std::string_view in) {
            row.Read(*message, CutLines(in));
        },
        [](std::unique_ptr<TMessage>& message) { return JoinLines(message->GetLigne()); });
}

void Survey(const std::vector<std::string>& lines) {
    TKeyedList survey;
    try {
        TMessage().TrouverMaxLongeur(lines, survey);
    } catch (const Error&) {
        return;
    }
    (void)FormatKeyedList(survey);
}

}  // namespace
}  // namespace qax::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qax::fuzz;
    if (size == 0) return 0;
    const auto classes = qax::MessageClasses();
    const std::string_view text = AsText(data + 1, size - 1);
    RoundTrip(classes[data[0] % classes.size()], text);
    Survey(qax::CutLines(text));
    return 0;
}
