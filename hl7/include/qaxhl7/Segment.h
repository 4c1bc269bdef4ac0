// TSegment, the base of every segment, and the generic segment operations.
#pragma once

#include <string>
#include <string_view>

#include <qaxhl7/Composite.h>

namespace qax {

class TSegment : public TComposite {
public:
    // Field slots of the last DecouperChamps: 60 slots, slot 0 the segment name.
    SlotArray TableauSeg;

    // Fills TableauSeg from one segment line split on '|'. Every slot is
    // rewritten; fields past the 60th are ignored.
    void DecouperChamps(std::string_view line);
};

// A segment's set identifier: `number` formatted "%.4d", first four characters.
std::string FormatSetID(long long number);

// A segment: generation and parsing from its declaration of positions, where
// position 0 is the segment name and position k the HL7 field k. The line is
// the positions joined by '|', cleaned of trailing separators and blanks.
template <class Derived>
class Segment : public TSegment {
public:
    std::string GenererSegment() const {
        return detail::Generate(static_cast<const Derived&>(*this), '|');
    }
    // Reads one line: a field whose position is empty keeps its value (a number
    // becomes -1); positions past the declaration are ignored.
    void LireSegment(std::string_view line) {
        detail::Read(static_cast<Derived&>(*this), line, '|', MaxFields);
    }
};

}  // namespace qax
