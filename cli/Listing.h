// What a message holds, value by value, as show and read --json list it: every
// non-empty field, repetition, component and subcomponent as written, with its
// place, its name where the segment has a class, its decoded text and its raw
// text. Nothing the message does not carry; a value the segment's class cannot
// read hides nothing, its error is given beside the segment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FileLoop.h"

namespace qax::cli {

struct ListedValue {
    int depth = 0;  // 0 a field or a repetition, 1 a component, 2 a subcomponent
    std::string place;
    std::string_view name;  // from the class's declarations; "" when it names none
    std::string text;       // decoded, UTF-8
    std::string raw;        // as written, UTF-8
};

struct ListedSegment {
    std::string_view name;        // "PID"
    std::string_view class_name;  // "TSegment_PID", "" when the segment has none
    std::vector<ListedValue> values;
    // What the class raised reading the line ("PID-25: "abc" is not a number"),
    // "" when it read it.
    std::string error;
};

// Lists every segment of a message, in order.
std::vector<ListedSegment> ListMessage(const LoopMessage& message);

// A value as the walk gives it: views into the message's bytes, its place, and
// its name once its segment is walked whole.
struct WalkedValue {
    int depth = 0;  // as in ListedValue
    Place place;
    std::string_view raw;     // as written, in the file's bytes
    std::string_view name;    // from the class's declarations; "" when it names none
    bool delimiters = false;  // MSH-1 or MSH-2: text as written, never decoded
};

struct WalkedSegment {
    std::size_t index = 0;  // from 0 in the message
    std::string_view name;
    std::string_view class_name;
    std::vector<WalkedValue> values;
    std::string error;  // as in ListedSegment
};

// Hands out every segment of a message in order, as ListMessage lists them,
// without a text of its own per value: what `each` gets lasts until it returns.
using SegmentHandler = std::function<void(const WalkedSegment& segment)>;
void WalkListing(const LoopMessage& message, const SegmentHandler& each);

// `bytes` of the message in UTF-8: themselves when ASCII, else converted into
// `scratch`.
std::string_view Utf8Text(const LoopMessage& message, std::string_view bytes, std::string& scratch);
// The decoded text of a value in UTF-8, `raw_utf8` being its raw text in UTF-8:
// that text itself when the value holds no escape, else decoded into `scratch`.
std::string_view DecodedText(const LoopMessage& message, const WalkedValue& value,
                             std::string_view raw_utf8, std::string& scratch);

// The text of a value for a line of people's output: control characters shown
// as \r, \n, \t or \xHH, so that one value stays on one line.
std::string Visible(std::string_view text);

}  // namespace qax::cli
