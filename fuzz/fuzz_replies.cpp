// A reply as the transport receives it: the bytes are fed to the MLLP frame
// reader under the reply bound, at once and in pieces (their size from the first
// input byte); both must end as the framing rules say, seen from the whole bytes.
// A complete frame's text is cut into lines and read as an acknowledgment and as
// a query response, each generated and read again to the same lines.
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

// What a reader fed `bytes` must hold: the text is every byte before the first
// 0x1C 0x0D (a lone 0x1C at the very end is still waiting for its 0x0D), less a
// 0x0B at its start, read as wire text; over the bound the reader is TooLong.
struct Expected {
    MllpFrameReader::State state;
    std::string text;
    std::size_t taken;
};

Expected ExpectedFrame(std::string_view bytes) {
    const std::size_t end = bytes.find("\x1C\r");
    std::string_view raw = bytes.substr(0, end);
    if (!raw.empty() && raw.front() == kMllpStart) raw.remove_prefix(1);
    if (end == std::string_view::npos && !raw.empty() && raw.back() == kMllpEnd) {
        raw.remove_suffix(1);
    }
    if (raw.size() > kMllpMaxLength) return {MllpFrameReader::State::TooLong, {}, 0};
    if (end == std::string_view::npos) {
        return {MllpFrameReader::State::Reading, FromWireAscii(raw), bytes.size()};
    }
    return {MllpFrameReader::State::Complete, FromWireAscii(raw), end + 2};
}

void ExpectFrame(const Expected& expected, const MllpFrameReader& reader, std::size_t taken) {
    if (reader.GetState() != expected.state) {
        Fail("the frame reader ends in another state", expected.text, reader.Text());
    }
    if (reader.Text().size() > kMllpMaxLength) {
        Fail("the frame reader holds more than its bound", reader.Text(), "");
    }
    if (expected.state == MllpFrameReader::State::TooLong) return;  // its text is no result
    ExpectEqual("the frame reader holds another text", expected.text, reader.Text());
    if (taken != expected.taken) Fail("the frame reader takes other bytes", expected.text, "");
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

    const Expected expected = ExpectedFrame(bytes);
    qax::MllpFrameReader whole(qax::kMllpMaxLength);
    const std::size_t taken_whole = whole.Feed(bytes);
    ExpectFrame(expected, whole, taken_whole);
    qax::MllpFrameReader pieces(qax::kMllpMaxLength);
    const std::size_t taken_pieces = FeedInPieces(pieces, bytes, piece);
    ExpectFrame(expected, pieces, taken_pieces);
    if (!whole.Complete()) return 0;

    const std::string text = whole.TakeText();
    RoundTrip<qax::TMessage_NACK>(text);
    RoundTrip<qax::TMessage_K22>(text);
    return 0;
}
