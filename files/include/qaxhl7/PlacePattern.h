// A place that may stand for many: "PID-3[*].1" (the first component of every
// repetition of PID-3), "OBX[*]-5" (OBX-5 of every OBX), "*" (every value of a
// message). Used wherever a command names the places a rule applies to or a
// comparison leaves out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <qaxhl7/RawMessage.h>

namespace qax {

struct PlacePattern {
    Place place;                  // the place, its starred indexes left at 1
    bool any_segment = false;     // "*": every segment, every value
    bool any_occurrence = false;  // SEG[*]
    bool any_repetition = false;  // F[*]

    // Reads a place where "[*]" may stand for the segment's occurrence and
    // the field's repetition, or "*" alone; throws PlaceError naming the fault.
    static PlacePattern Parse(std::string_view text);
    static std::optional<PlacePattern> TryParse(std::string_view text,
                                                std::string* error = nullptr);

    // Whether the pattern covers a value at `place`: the value is the place the
    // pattern names or a part of it. A value without components stands for
    // its first component (and subcomponent): "PID-5.1" covers the PID-5 of
    // "PID|||||DOE".
    bool Covers(const Place& place) const noexcept;

    // How closely the pattern names a value: one point for each index it fixes.
    // "*" is 0, "PID-5[*].1" is 4 (segment, occurrence, field, component).
    int Precision() const noexcept;

    // The pattern as Parse reads it.
    std::string ToString() const;
};

// The place with its component and subcomponent made explicit (1 when the
// value is not split that far): two places of one value are then equal.
Place FullDepth(const Place& place);

}  // namespace qax
