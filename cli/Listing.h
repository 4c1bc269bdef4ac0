// What a message holds, value by value, as show and read --json list it: every
// non-empty field, repetition, component and subcomponent as written, with its
// place, its name where the segment has a class, its decoded text and its raw
// text. Nothing the message does not carry; a value the segment's class cannot
// read hides nothing, its error is given beside the segment.
#pragma once

#include <cstdint>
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

// The text of a value for a line of people's output: control characters shown
// as \r, \n, \t or \xHH, so that one value stays on one line.
std::string Visible(std::string_view text);

}  // namespace qax::cli
