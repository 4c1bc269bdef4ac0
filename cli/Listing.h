// What a message holds, value by value, as show and read --json list it: every
// non-empty field, repetition, component and subcomponent as written, with its
// place, its name where the segment has a class, its decoded text and its raw
// text. Nothing the message does not carry, and no line is read into its class:
// what the classes make of a message is for check and --profile to say.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FileLoop.h"

namespace qax::cli {

// A value as the walk gives it: views into the message's bytes, where it
// stands in its segment, and its name once its segment is walked whole.
struct WalkedValue {
    int depth = 0;  // 0 a field or a repetition, 1 a component, 2 a subcomponent
    int field = 0;
    int repetition = 1;
    int component = 0;        // 0 at depth 0
    int subcomponent = 0;     // 0 at depth 0 and 1
    std::string_view raw;     // as written, in the file's bytes
    std::string_view name;    // from the class's declarations; "" when it names none
    bool delimiters = false;  // MSH-1 or MSH-2: text as written, never decoded
    bool escaped = false;     // holds the escape character: decoding changes it
};

struct WalkedSegment {
    std::size_t index = 0;  // from 0 in the message
    std::string_view name;
    int occurrence = 1;  // of its name in the message, from 1
    std::string_view class_name;
    std::vector<WalkedValue> values;
};

// Hands out every segment of a message in order, without a text of its own per
// value: what `each` gets lasts until it returns.
using SegmentHandler = std::function<void(const WalkedSegment& segment)>;
void WalkListing(const LoopMessage& message, const SegmentHandler& each);

// `bytes` of the message in UTF-8: themselves when ASCII, else converted into
// `scratch`.
std::string_view Utf8Text(const LoopMessage& message, std::string_view bytes, std::string& scratch);
// The decoded text of a value in UTF-8, `raw_utf8` being its raw text in UTF-8:
// that text itself when the value holds no escape, else decoded into `scratch`.
std::string_view DecodedText(const LoopMessage& message, const WalkedValue& value,
                             std::string_view raw_utf8, std::string& scratch);

// The class a message reads into, from its header line alone: the one its
// trigger event gives, TMessage when it gives none or the header does not read.
std::string_view ClassOfMessage(const LoopMessage& message);

// The places of values as Place::ToString writes them ("OBX[2]-5.1"), each
// written into one buffer that grows only for a longer segment name; a place
// given lasts until the next.
class PlaceText {
public:
    std::string_view Of(const WalkedSegment& segment, const WalkedValue& value);

private:
    std::string buffer_;
};

// The text of a value for a line of people's output: control characters shown
// as \r, \n, \t or \xHH, so that one value stays on one line.
std::string Visible(std::string_view text);

}  // namespace qax::cli
