// TComposite, the text rules every field follows, and the machinery that turns
// one declaration of positions into both generation and parsing.
//
// A data type or segment lists its fields once, with their slot numbers:
//
//     template <class V> void Positions(V&& v) {
//         v(0, ID); v(1, Check_Digit); v(2, Code_Identifying);
//     }
//
// Generation (Writer) and parsing (Reader) are the two visitors that walk that
// list; a third (DeclarationCheck) verifies it. A gap between slot numbers is an
// empty position: written as nothing, ignored when read. Special rules are small
// markers at the declaration (Unescaped, Digits, Lenient, Repeated).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <qaxhl7/BoundedText.h>
#include <qaxhl7/Numbers.h>

namespace qax {

inline constexpr std::size_t MaxComponents = 15;    // slots of Tableau
inline constexpr std::size_t MaxFields = 60;        // slots of TableauSeg
inline constexpr std::size_t MaxRepetitions = 127;  // slots of TableauMulti

// Escapes \ | ^ ~ & (in that order, as \E\ \F\ \S\ \R\ \T\) and removes trailing
// characters of code 32 or less. Nothing else changes.
std::string EchapperTexte(std::string_view value);
// Appends EchapperTexte(value) to `out`.
void AppendEscaped(std::string& out, std::string_view value);

// Removes trailing blanks, '^', '|' and '~'.
std::string NettoyerFin(std::string_view text);
void NettoyerFinInPlace(std::string& text);

// Splits `text` on `separator` into at most `slots.size()` parts; parts beyond
// that are ignored. Returns the number of parts stored: an empty text stores
// none, and a trailing empty part (text ending in the separator) is not counted.
std::size_t SplitSlots(std::string_view text, char separator, std::span<std::string_view> slots);

// A dynamic array of text slots, allocated only once something is stored in it.
class SlotArray {
public:
    SlotArray() = default;
    SlotArray(const SlotArray& other);
    SlotArray& operator=(const SlotArray& other);
    SlotArray(SlotArray&&) noexcept = default;
    SlotArray& operator=(SlotArray&&) noexcept = default;

    std::size_t size() const noexcept { return slots_ ? slots_->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    const std::string& operator[](std::size_t i) const { return (*slots_)[i]; }
    std::vector<std::string>::const_iterator begin() const;
    std::vector<std::string>::const_iterator end() const;

    // Replaces the content with `parts`, padded with empty slots up to `min_size`.
    void Assign(std::span<const std::string_view> parts, std::size_t min_size);

private:
    std::unique_ptr<std::vector<std::string>> slots_;
};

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

// ---------------------------------------------------------------------------
// Markers: special rules written at the declaration.

// A text field written without escaping.
template <std::size_t N>
struct UnescapedField {
    BoundedText<N>& field;
};
template <std::size_t N>
UnescapedField<N> Unescaped(BoundedText<N>& field) {
    return {field};
}

// A number written with a fixed pattern of at least `digits` digits ("000").
struct DigitsField {
    double& field;
    int digits;
};
inline DigitsField Digits(double& field, int digits) {
    return {field, digits};
}

// A number whose conversion error is swallowed: a text that is not a number
// reads as -1.
struct LenientField {
    double& field;
};
inline LenientField Lenient(double& field) {
    return {field};
}

// A list of composites, one per repetition, joined by '~'. Reading repetition i
// fills entry i, adding entries (with `add`) as needed; existing entries past the
// received repetitions are kept.
template <class List, class Add>
struct RepeatedField {
    List& list;
    Add add;
};
template <class List, class Add>
RepeatedField<List, Add> Repeated(List& list, Add add) {
    return {list, add};
}

// ---------------------------------------------------------------------------
// The visitors.

namespace detail {

template <class T>
concept GeneratesComposite = requires(const T& t) {
    { t.GenererComposite() } -> std::convertible_to<std::string>;
};
template <class T>
concept ReadsComposite = requires(T& t, std::string_view s) {
    t.LireComposite(s);
};

// Element of a list: the object itself or what a smart pointer holds.
template <class T>
decltype(auto) Deref(T& element) {
    if constexpr (requires { *element; }) {
        return *element;
    } else {
        return (element);
    }
}

template <std::size_t N>
void WriteField(std::string& out, const BoundedText<N>& field) {
    AppendEscaped(out, field.str());
}
template <std::size_t N>
void WriteField(std::string& out, const UnescapedField<N>& marker) {
    out += marker.field.str();
}
inline void WriteField(std::string& out, const double& field) {
    if (field > -1) out += FormatNumber(field);
}
inline void WriteField(std::string& out, const DigitsField& marker) {
    if (marker.field > -1) out += FormatNumberDigits(marker.field, marker.digits);
}
inline void WriteField(std::string& out, const LenientField& marker) {
    WriteField(out, marker.field);
}
template <class List, class Add>
void WriteField(std::string& out, const RepeatedField<List, Add>& marker) {
    bool first = true;
    for (auto& element : marker.list) {
        if (!first) out += '~';
        first = false;
        out += Deref(element).GenererComposite();
    }
}
template <GeneratesComposite T>
void WriteField(std::string& out, const T& field) {
    out += field.GenererComposite();
}

template <std::size_t N>
void ReadField(std::string_view text, BoundedText<N>& field) {
    if (!text.empty()) field = text;
}
template <std::size_t N>
void ReadField(std::string_view text, UnescapedField<N>& marker) {
    ReadField(text, marker.field);
}
inline void ReadField(std::string_view text, double& field) {
    field = text.empty() ? -1 : ParseNumber(text);
}
inline void ReadField(std::string_view text, DigitsField& marker) {
    ReadField(text, marker.field);
}
void ReadField(std::string_view text, LenientField& marker);
template <class List, class Add>
void ReadField(std::string_view text, RepeatedField<List, Add>& marker) {
    if (text.empty()) return;
    std::array<std::string_view, MaxRepetitions> repetitions;
    const std::size_t count = SplitSlots(text, '~', repetitions);
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= marker.list.size()) marker.add();
        Deref(marker.list[i]).LireComposite(repetitions[i]);
    }
}
template <ReadsComposite T>
void ReadField(std::string_view text, T& field) {
    if (!text.empty()) field.LireComposite(text);
}

// Writes the declared positions joined by `separator`, then NettoyerFin.
class Writer {
public:
    explicit Writer(char separator) : separator_(separator) {}
    template <class Field>
    void operator()(std::size_t position, const Field& field) {
        if (position > at_) out_.append(position - at_, separator_);
        at_ = position;
        WriteField(out_, field);
    }
    std::string Finish() {
        NettoyerFinInPlace(out_);
        return std::move(out_);
    }

private:
    std::string out_;
    char separator_;
    std::size_t at_ = 0;
};

// Reads each declared position from its slot of the received text.
class Reader {
public:
    explicit Reader(std::span<const std::string_view> slots) : slots_(slots) {}
    template <class Field>
    void operator()(std::size_t position, Field& field) {
        ReadField(position < slots_.size() ? slots_[position] : std::string_view(), field);
    }
    // Markers arrive as temporaries.
    template <class Field>
    void operator()(std::size_t position,
                    Field&& marker) requires(!std::is_lvalue_reference_v<Field>) {
        (*this)(position, marker);
    }

private:
    std::span<const std::string_view> slots_;
};

// The positions must be strictly ascending and inside the slot capacity.
class DeclarationCheck {
public:
    explicit DeclarationCheck(std::size_t capacity) : capacity_(capacity) {}
    template <class Field>
    void operator()(std::size_t position, Field&&) {
        if (position >= capacity_ || (count_ > 0 && position <= last_)) valid_ = false;
        last_ = position;
        ++count_;
    }
    bool Valid() const { return valid_ && count_ > 0; }
    std::size_t Count() const { return count_; }

private:
    std::size_t capacity_;
    std::size_t last_ = 0;
    std::size_t count_ = 0;
    bool valid_ = true;
};

// Declarations are non-const member templates; the writer only reads through them.
template <class T>
std::string Generate(const T& object, char separator) {
    Writer writer(separator);
    const_cast<T&>(object).Positions(writer);
    return writer.Finish();
}

template <class T>
void Read(T& object, std::string_view text, char separator, std::size_t capacity) {
    std::array<std::string_view, MaxFields> slots;
    const std::size_t count = SplitSlots(text, separator, std::span(slots.data(), capacity));
    Reader reader(std::span<const std::string_view>(slots.data(), count));
    object.Positions(reader);
}

}  // namespace detail

// Checks a class's declaration of positions (ascending, none twice, in capacity).
template <class T>
bool CheckDeclaration(std::size_t capacity = MaxComponents) {
    T object;
    detail::DeclarationCheck check(capacity);
    object.Positions(check);
    return check.Valid();
}

// A data type: generation and parsing from its declaration of positions, with
// `Separator` between components ('^' for all but the observation values).
template <class Derived, char Separator = '^'>
class Composite : public TComposite {
public:
    static constexpr char ComponentSeparator = Separator;

    std::string GenererComposite() const {
        return detail::Generate(static_cast<const Derived&>(*this), Separator);
    }
    void LireComposite(std::string_view text) {
        detail::Read(static_cast<Derived&>(*this), text, Separator, MaxComponents);
    }
};

}  // namespace qax
