// TComposite, the base of every data type and segment, and Composite, a data
// type's generation and reading from its declaration.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <qaxhl7/FieldCodec.h>
#include <qaxhl7/TextRules.h>

namespace qax {

// Base of every data type and segment.
class TComposite {
public:
    // Component slots of the last DecouperComposants: always 15 after a split.
    SlotArray Tableau;
    // Repetition slots of the last DecouperRepetitions: one per repetition.
    SlotArray TableauMulti;

    // Fills Tableau with the components of `text`. Every slot is rewritten, so
    // nothing of an earlier, longer text survives; components past the 15th are
    // ignored.
    void DecouperComposants(std::string_view text, char separator);
    // Fills TableauMulti with the repetitions of `text` (split on '~'), a trailing
    // empty repetition not counted; repetitions past the 127th are ignored.
    void DecouperRepetitions(std::string_view text);
};

// A data type: generation and parsing from its declaration, with `Separator`
// between components ('^' for all but the observation values). Component k of
// the declaration is slot k - 1 of the text.
template <class Derived, char Separator = '^'>
class Composite : public TComposite {
public:
    static constexpr char ComponentSeparator = Separator;
    static constexpr std::size_t Capacity = MaxComponents;
    static constexpr std::size_t SlotOf(std::size_t position) { return position - 1; }

    std::string GenererComposite() const {
        return detail::Generate(static_cast<const Derived&>(*this), Separator);
    }
    void LireComposite(std::string_view text) {
        detail::Read(static_cast<Derived&>(*this), text, Separator,
                     [](std::size_t position) { return detail::ComponentPlace(position); });
    }
};

}  // namespace qax
