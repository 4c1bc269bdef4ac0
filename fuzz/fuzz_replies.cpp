// A reply as the transport receives it: the bytes are fed to the MLLP frame
// reader in pieces (their size from the first input byte) under the reply bound,
// and must give what one whole feed gives; a complete frame's text is cut into
// lines and read as an acknowledgment and as a query response, each generated
// and read again to the same lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/UDMHL7.h>
#include "FuzzSupport.h"

namespace qax::fuzz {
namespace {

// Feeds `bytes` in pieces of `piece` bytes while the reader takes them; returns
// how many it took.
std::size_t FeedInPieces(MllpFrameReader& reader, std::string_view bytes, std::size_t piece) {
    std::size_t taken = 0;
    while (taken < bytes.size() && reader.GetState() == MllpFrameReader::State::Reading) {
        const std::string_view part = bytes.substr(taken, piece);
        const std::size_t took = reader.Feed(part);
        if (took > part.size()) Fail("the reader took more than it was given", part, "");
        taken += took;
        if (took < part.size()) break;
    }
    return taken;
}

template <class M>
void RoundTrip(std::string_view text) {
    ExpectStableRoundTrip(
        text, [] { return M(); },
        [](M& message, std::string_view in) { message.LireMessage(CutLines(in)); },
        [](M& message) { return JoinLines(message.GetLigne()); });
}

}  // namespace
}  // namespace qax::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qax::fuzz;
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const std::string_view bytes = AsText(data + 1, size - 1);

    qax::MllpFrameReader whole(qax::kMllpMaxLength);
    const std::size_t taken_whole = whole.Feed(bytes);
    qax::MllpFrameReader pieces(qax::kMllpMaxLength);
    const std::size_t taken_pieces = FeedInPieces(pieces, bytes, piece);

    // What a reader over its bound holds is no result: only its state counts.
    if (whole.GetState() != pieces.GetState() ||
        (!whole.TooLong() && whole.Text() != pieces.Text()) ||
        (whole.Complete() && taken_whole != taken_pieces)) {
        Fail("feeding in pieces differs from one feed", whole.Text(), pieces.Text());
    }
    for (const qax::MllpFrameReader* reader : {&whole, &pieces}) {
        if (reader->Text().size() > qax::kMllpMaxLength) {
            Fail("the reader holds more than its bound", reader->Text(), "");
        }
    }
    if (!whole.Complete()) return 0;

    const std::string text = whole.TakeText();
    RoundTrip<qax::TMessage_NACK>(text);
    RoundTrip<qax::TMessage_K22>(text);
    return 0;
}
