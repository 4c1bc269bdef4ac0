// TSegment, the base of every segment, and the generic segment operations.
#pragma once

#include <string>
#include <string_view>

#include <qaxhl7/CompositeBase.h>
#include <qaxhl7/FieldLister.h>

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

// A segment: generation and parsing from its declaration, where position 0 is
// the segment name and position k the HL7 field k (slot k of the line). The line
// is the positions joined by '|', cleaned of trailing separators and blanks; a
// class with WrittenThrough keeps them, through that position (Composite.h).
template <class Derived>
class Segment : public TSegment {
public:
    static constexpr std::size_t Capacity = MaxFields;
    static constexpr std::size_t SlotOf(std::size_t position) { return position; }

    std::string GenererSegment() const {
        return detail::Generate(static_cast<const Derived&>(*this), '|');
    }
    // Reads one line: a field whose position is empty keeps its value (a number
    // becomes -1); positions past the declaration are ignored. A blank name keeps
    // the segment's own. A number that does not convert raises EConvertError
    // naming its place ("PID-25: ..."), the fields before it stored.
    void LireSegment(std::string_view line) {
        auto& self = static_cast<Derived&>(*this);
        const auto name = self.Name;
        detail::Read(self, line, '|', [&self](std::size_t position) {
            std::string place = self.Name.str();
            place += '-';
            place += std::to_string(position);
            return place;
        });
        if (IsBlank(self.Name.Bytes())) self.Name = name;
    }

    // Each non-empty field and component, named and numbered ("PID-5.1").
    void ListFields(const FieldSink& sink) const {
        const auto& self = static_cast<const Derived&>(*this);
        qax::ListFields(self, self.Name.str() + "-", sink);
    }

private:
    static bool IsBlank(std::string_view text) {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) > ' ') return false;
        }
        return true;
    }
};

}  // namespace qax
