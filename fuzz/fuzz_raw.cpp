// The message as written, on any input: what is read is written back exactly
// (line ends made CR, empty lines left out), every value the walk gives reads
// back at its place and lies inside the message, a decoded value set again
// reads back the same, and a translation to the standard delimiters keeps every
// decoded value. A place typed from the input parses back from its own text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/RawMessage.h>
#include "FuzzSupport.h"

namespace qax::fuzz {
namespace {

// The input's lines, each followed by CR, empty ones left out.
std::string Normalized(std::string_view input) {
    std::string out;
    std::size_t begin = 0;
    while (begin <= input.size()) {
        std::size_t end = input.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) end = input.size();
        if (end > begin) {
            out.append(input.substr(begin, end - begin));
            out += '\r';
        }
        begin = end + 1;
    }
    return out;
}

// Segments laid out as headers: their first two fields are delimiters.
bool IsHeaderName(std::string_view name) {
    return name == "MSH" || name == "BHS" || name == "FHS";
}

void Inside(const RawMessage& message, std::string_view view, const Place& place) {
    const std::string& bytes = message.Bytes();
    const bool inside = view.empty() || (view.data() >= bytes.data() &&
                                         view.data() + view.size() <= bytes.data() + bytes.size());
    if (!inside) Fail("a view outside the message", place.ToString(), view);
}

void Check(std::string_view input) {
    const RawMessage message{std::string(input)};
    ExpectEqual("bytes kept", message.Bytes(), input);
    ExpectEqual("text written back", message.Text("\r"), Normalized(input));

    std::vector<RawItem> leaves;
    message.Walk([&](const RawItem& item) {
        Inside(message, item.raw, item.place);
        const std::optional<std::string_view> found = message.Find(item.place);
        if (!found || *found != item.raw)
            Fail("walked value read back", item.place.ToString(), item.raw);
        if (item.level != RawItem::Level::Segment && item.raw.empty()) {
            Fail("an empty value walked", item.place.ToString(), "");
        }
        if (item.leaf && item.level != RawItem::Level::Segment && leaves.size() < 64) {
            leaves.push_back(item);
        }
    });

    // Places near and beyond each value: never a view outside the message.
    for (const RawItem& item : leaves) {
        for (int step : {1, 2, 1000}) {
            for (int Place::*index : {&Place::segment_index, &Place::field, &Place::repetition,
                                      &Place::component, &Place::subcomponent}) {
                Place place = item.place;
                place.*index += step;
                if (std::optional<std::string_view> view = message.Find(place)) {
                    Inside(message, *view, place);
                }
            }
        }
    }

    const Delimiters& d = message.Delims();
    if (!d.Sound()) return;
    for (const RawItem& item : leaves) {
        const std::string decoded = message.Decoded(item.place);
        ExpectEqual("escapes round trip", DecodeEscapes(EncodeEscapes(decoded, d), d), decoded);
        const bool delimiters = IsHeaderName(item.place.segment) && item.place.field <= 2;
        if (delimiters || item.place.segment.empty()) continue;
        RawMessage copy = message;
        try {
            copy.Set(item.place, decoded);
        } catch (const PlaceError&) {
            continue;  // a header-like line whose fields the place cannot reach
        }
        ExpectEqual("decoded value set again", copy.Decoded(item.place), decoded);
        if (copy.SegmentCount() != message.SegmentCount()) {
            Fail("segments after a set", item.place.ToString(), copy.Bytes());
        }
    }

    // The standard delimiters keep every decoded value when the escape
    // character stays the same (sequences kept as written keep their text).
    if (d.escape != '\\') return;
    const RawMessage standard = message.Translated(Delimiters::Standard());
    if (standard.SegmentCount() != message.SegmentCount()) {
        Fail("segments after translation", message.Bytes(), standard.Bytes());
    }
    for (std::size_t i = 0; i < message.SegmentCount(); ++i) {
        // A segment name holding a standard delimiter reads as another name.
        if (standard.SegmentName(i) != message.SegmentName(i)) return;
    }
    for (const RawItem& item : leaves) {
        if (IsHeaderName(item.place.segment) && item.place.field <= 2) continue;
        ExpectEqual("translated value " + item.place.ToString(), standard.Decoded(item.place),
                    message.Decoded(item.place));
    }
}

void CheckPlace(std::string_view input) {
    const std::string_view text = input.substr(0, std::min<std::size_t>(input.size(), 40));
    std::string error;
    const std::optional<Place> place = Place::TryParse(text, &error);
    if (!place) {
        if (error.empty()) Fail("a refused place without a reason", text, "");
        return;
    }
    const std::optional<Place> again = Place::TryParse(place->ToString());
    if (!again || !(*again == *place))
        Fail("place printed and read again", text, place->ToString());
}

}  // namespace
}  // namespace qax::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qax::fuzz;
    const std::string_view input = AsText(data, size);
    Check(input);
    CheckPlace(input);
    return 0;
}
