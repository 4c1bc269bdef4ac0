// TComposite, the text rules every field follows, and the machinery that turns
// one declaration of positions into both generation and parsing.
//
// A data type or segment lists its fields once, each with its HL7 number (from 1
// for components; 0 is a segment's name), its name and its member:
//
//     template <class Self, class V>
//     static void Fields(Self& s, V&& v) {
//         v(1, QAX_FIELD(s.ID));
//         v(2, QAX_FIELD(s.Check_Digit));
//         v(6, QAX_FIELD(s.Phone_Number), Digits(7));
//     }
//
// `Self` is the class or its const form, so a declaration cannot change the
// object it is walked over. Generation (Writer) and parsing (Reader) are the two
// visitors that walk it; DeclarationCheck verifies it and FieldLister names what a
// parsed object holds. A gap between numbers is an empty position: written as
// nothing, ignored when read. Special rules are short markers after the member
// (Unescaped, Digits, Lenient, Chosen, UserParameterForm); what a member is
// follows from its type (BoundedText, std::string without bound, number, nested
// type, List of repetitions).
//
// The written text is cleaned of its trailing separators and blanks, unless the
// class names the last position it always runs through:
//
//     static constexpr std::size_t WrittenThrough = 8;
//
// Then the text is written through that position, its empty positions and
// trailing separators kept ("QPD|||~^|||||"), and nothing is cleaned.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <qaxhl7/BoundedText.h>
#include <qaxhl7/Errors.h>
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

// Splits `text` on `separator` into at most `parts.size()` parts; parts beyond
// that are ignored. Returns the number of parts stored: an empty text stores
// none, and a trailing empty part (text ending in the separator) is not counted.
std::size_t SplitSlots(std::string_view text, char separator, std::span<std::string_view> parts);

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
// Declarations.

namespace detail {
// "s.Family_Name" -> "Family_Name": the member's own name.
consteval std::string_view MemberName(std::string_view expression) {
    const std::size_t at = expression.find_last_of(".>");
    return at == std::string_view::npos ? expression : expression.substr(at + 1);
}
}  // namespace detail

// Name and member of one declared field: v(1, QAX_FIELD(s.ID)).
#define QAX_FIELD(member) ::qax::detail::MemberName(#member), member

// Rules written after the member.
struct PlainRule {};
// A text field written without escaping.
struct UnescapedRule {};
inline constexpr UnescapedRule Unescaped{};
// A number whose conversion error is swallowed: a text that is not a number reads as -1.
struct LenientRule {};
inline constexpr LenientRule Lenient{};
// A number written with a fixed pattern of at least `digits` digits ("000").
struct DigitsRule {
    int digits;
};
constexpr DigitsRule Digits(int digits) {
    return {digits};
}
// A polymorphic value (a std::unique_ptr member) whose class another field
// chooses: when a non-empty text is read, `make()` gives the new value object
// (or nullptr when the choosing field names no class, which keeps the object
// held, if any). Written empty while the member holds nothing. Declare the
// choosing field at a lower position: fields are read in ascending order.
template <class Make>
struct ChosenRule {
    Make make;
};
template <class Make>
ChosenRule<Make> Chosen(Make make) {
    return {std::move(make)};
}

// A list written in the user-parameter form of a query: each entry as "~", its
// text, "^" ("~P1^~P2^"). Never read: a parse leaves the list as it was.
struct UserParameterFormRule {};
inline constexpr UserParameterFormRule UserParameterForm{};

class TSegment;

// A repeating field or group: an ordered list of owned entries, `Start` of them
// created with the list. Add() appends a new entry and returns it; a segment
// whose constructor takes a number gets its place in the list (size() + 1), as
// its set identifier. Entries are never removed or reordered.
template <class T, std::size_t Start = 0>
class List {
public:
    using value_type = T;
    static constexpr std::size_t StartSize = Start;

    List() {
        for (std::size_t i = 0; i < Start; ++i) Add();
    }
    List(const List& other) {
        items_.reserve(other.items_.size());
        for (const auto& entry : other.items_) items_.push_back(std::make_unique<T>(*entry));
    }
    List& operator=(const List& other) {
        if (this != &other) {
            List copy(other);
            items_.swap(copy.items_);
        }
        return *this;
    }
    List(List&&) noexcept = default;
    List& operator=(List&&) noexcept = default;
    ~List() = default;

    // The entry returned stays where it is whatever is added after it: each entry
    // is allocated on its own, so a reference kept across a later Add is never left
    // dangling.
    T& Add() {
        if constexpr (std::is_base_of_v<TSegment, T> && std::is_constructible_v<T, int>) {
            return *items_.emplace_back(std::make_unique<T>(static_cast<int>(items_.size() + 1)));
        } else {
            return *items_.emplace_back(std::make_unique<T>());
        }
    }

    // Appends an entry made elsewhere; the list owns it from then on.
    T& Append(T&& entry) { return *items_.emplace_back(std::make_unique<T>(std::move(entry))); }

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    T& operator[](std::size_t i) { return *items_[i]; }
    const T& operator[](std::size_t i) const { return *items_[i]; }
    T& at(std::size_t i) { return *items_.at(i); }
    const T& at(std::size_t i) const { return *items_.at(i); }
    T& back() { return *items_.back(); }
    const T& back() const { return *items_.back(); }

    // Iterates over the entries themselves, not over their owners.
    template <class Value, class Base>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::remove_const_t<Value>;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        Iterator() = default;
        explicit Iterator(Base base) : base_(base) {}
        reference operator*() const { return **base_; }
        pointer operator->() const { return base_->get(); }
        Iterator& operator++() {
            ++base_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++base_;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        Base base_{};
    };
    using iterator = Iterator<T, typename std::vector<std::unique_ptr<T>>::iterator>;
    using const_iterator =
        Iterator<const T, typename std::vector<std::unique_ptr<T>>::const_iterator>;

    iterator begin() noexcept { return iterator(items_.begin()); }
    iterator end() noexcept { return iterator(items_.end()); }
    const_iterator begin() const noexcept { return const_iterator(items_.begin()); }
    const_iterator end() const noexcept { return const_iterator(items_.end()); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

template <class T>
struct IsList : std::false_type {};
template <class T, std::size_t Start>
struct IsList<List<T, Start>> : std::true_type {};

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
// A class with a declaration of fields.
template <class T>
concept Declared = requires(T& t) {
    T::Fields(t, [](std::size_t, std::string_view, auto&, auto&&...) {});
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

// A number goes out only when the text written for it does not read back as
// "no value": -0.9999999999999999 is written "-1", so it is written as nothing.
void AppendNumber(std::string& out, double value, int digits);

inline bool IsAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
template <std::size_t N>
void WriteField(std::string& out, const BoundedText<N>& field, PlainRule) {
    // ASCII bytes are their own UTF-8: no conversion, no temporary.
    if (IsAscii(field.Bytes())) {
        AppendEscaped(out, field.Bytes());
    } else {
        AppendEscaped(out, field.str());
    }
}
template <std::size_t N>
void WriteField(std::string& out, const BoundedText<N>& field, UnescapedRule) {
    if (IsAscii(field.Bytes())) {
        out += field.Bytes();
    } else {
        out += field.str();
    }
}
// A std::string member is text without bound and without single-byte
// conversion: any character is kept as received.
inline void WriteField(std::string& out, const std::string& field, PlainRule) {
    AppendEscaped(out, field);
}
inline void WriteField(std::string& out, const double& field, PlainRule) {
    AppendNumber(out, field, 0);
}
inline void WriteField(std::string& out, const double& field, LenientRule) {
    AppendNumber(out, field, 0);
}
inline void WriteField(std::string& out, const double& field, DigitsRule rule) {
    AppendNumber(out, field, rule.digits);
}
template <class T, std::size_t Start>
void WriteField(std::string& out, const List<T, Start>& list, PlainRule) {
    bool first = true;
    for (const T& element : list) {
        if (!first) out += '~';
        first = false;
        out += element.GenererComposite();
    }
}
template <class T, std::size_t Start>
void WriteField(std::string& out, const List<T, Start>& list, UserParameterFormRule) {
    for (const T& element : list) {
        out += '~';
        out += element.GenererComposite();
        out += '^';
    }
}
template <class T, class Make>
void WriteField(std::string& out, const std::unique_ptr<T>& value, const ChosenRule<Make>&) {
    if (value) out += value->GenererComposite();
}
template <class T>
void AppendGenerated(std::string& out, const T& object, char separator);

template <GeneratesComposite T>
void WriteField(std::string& out, const T& field, PlainRule) {
    if constexpr (Declared<T> && requires { T::ComponentSeparator; }) {
        AppendGenerated(out, field, T::ComponentSeparator);  // in place, no temporary
    } else {
        out += field.GenererComposite();
    }
}

template <std::size_t N>
void ReadField(std::string_view text, BoundedText<N>& field, PlainRule) {
    if (!text.empty()) field = text;
}
template <std::size_t N>
void ReadField(std::string_view text, BoundedText<N>& field, UnescapedRule) {
    if (!text.empty()) field = text;
}
inline void ReadField(std::string_view text, std::string& field, PlainRule) {
    if (!text.empty()) field = text;
}
inline void ReadField(std::string_view text, double& field, PlainRule) {
    field = text.empty() ? -1 : ParseNumber(text);
}
inline void ReadField(std::string_view text, double& field, DigitsRule) {
    field = text.empty() ? -1 : ParseNumber(text);
}
void ReadField(std::string_view text, double& field, LenientRule);
template <class T, class Make>
void ReadField(std::string_view text, std::unique_ptr<T>& value, ChosenRule<Make>& rule) {
    if (text.empty()) return;
    if (std::unique_ptr<T> fresh = rule.make()) value = std::move(fresh);
    if (value) value->LireComposite(text);
}
template <ReadsComposite T>
void ReadField(std::string_view text, T& field, PlainRule) {
    if (!text.empty()) field.LireComposite(text);
}
template <class T, std::size_t Start>
void ReadField(std::string_view, List<T, Start>&, UserParameterFormRule) {}

// Where a conversion error arose, read from the outside in: a segment adds
// "PID-25", a list "[2]" (from the second repetition on), a composite ".3".
[[noreturn]] void Rethrow(const EConvertError& error, std::string_view where);
std::string ComponentPlace(std::size_t position);
std::string RepetitionPlace(std::size_t repetition);

template <class T, std::size_t Start>
void ReadField(std::string_view text, List<T, Start>& list, PlainRule) {
    if (text.empty()) return;
    std::array<std::string_view, MaxRepetitions> repetitions;
    const std::size_t count = SplitSlots(text, '~', repetitions);
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= list.size()) list.Add();
        if (i >= list.size()) break;  // a list that did not grow takes no more
        try {
            list[i].LireComposite(repetitions[i]);
        } catch (const EConvertError& error) {
            if (i == 0) throw;
            Rethrow(error, RepetitionPlace(i + 1));
        }
    }
}

// Writes the declared positions joined by `separator` at the end of `out`; then
// cleans what it wrote of trailing separators and blanks, as NettoyerFin does
// (Finish), or writes the separators up to a last slot (FinishThrough).
// `Place` maps a declared position to its slot of the written text.
template <class Place>
class Writer {
public:
    Writer(std::string& out, char separator, Place place)
        : out_(out), start_(out.size()), separator_(separator), place_(place) {}
    template <class Field, class Rule = PlainRule>
    void operator()(std::size_t position, std::string_view, const Field& field, Rule rule = {}) {
        const std::size_t slot = place_(position);
        if (slot > at_) out_.append(slot - at_, separator_);
        at_ = slot;
        WriteField(out_, field, rule);
    }
    void Finish() {
        std::size_t end = out_.size();
        while (end > start_) {
            const char last = out_[end - 1];
            if (last != ' ' && last != '^' && last != '|' && last != '~') break;
            --end;
        }
        out_.resize(end);
    }
    void FinishThrough(std::size_t slot) {
        if (slot > at_) out_.append(slot - at_, separator_);
    }

private:
    std::string& out_;
    std::size_t start_;
    char separator_;
    Place place_;
    std::size_t at_ = 0;
};

// Reads each declared position from its slot of the received text; a
// conversion error is raised again with the place of the field in it.
template <class Place, class Where>
class Reader {
public:
    Reader(std::span<const std::string_view> parts, Place place, Where where)
        : slots_(parts), place_(place), where_(where) {}
    template <class Field, class Rule = PlainRule>
    void operator()(std::size_t position, std::string_view, Field& field, Rule rule = {}) {
        const std::size_t slot = place_(position);
        try {
            ReadField(slot < slots_.size() ? slots_[slot] : std::string_view(), field, rule);
        } catch (const EConvertError& error) {
            Rethrow(error, where_(position));
        }
    }

private:
    std::span<const std::string_view> slots_;
    Place place_;
    Where where_;
};

template <class T>
void AppendGenerated(std::string& out, const T& object, char separator) {
    Writer writer(out, separator, [](std::size_t position) { return T::SlotOf(position); });
    T::Fields(object, writer);
    if constexpr (requires { T::WrittenThrough; }) {
        writer.FinishThrough(T::SlotOf(T::WrittenThrough));
    } else {
        writer.Finish();
    }
}

template <class T>
std::string Generate(const T& object, char separator) {
    std::string out;
    AppendGenerated(out, object, separator);
    return out;
}

template <class T, class Where>
void Read(T& object, std::string_view text, char separator, Where where) {
    std::array<std::string_view, T::Capacity> parts;
    const std::size_t count = SplitSlots(text, separator, parts);
    Reader reader(
        std::span<const std::string_view>(parts.data(), count),
        [](std::size_t position) { return T::SlotOf(position); }, where);
    T::Fields(object, reader);
}

}  // namespace detail

// What a check of a declaration found wrong; empty when nothing.
struct DeclarationProblem {
    std::size_t position = 0;
    std::string name;
    std::string what;  // empty when the declaration is sound
    explicit operator bool() const { return !what.empty(); }
};

// Checks a class's declaration: at least one field; positions strictly
// ascending and inside the class's slots (T::Capacity, through T::SlotOf); no
// member declared twice; every field named; a WrittenThrough inside the slots
// and not below the last declared position.
template <class T>
DeclarationProblem FindDeclarationProblem() {
    T object;
    DeclarationProblem problem;
    std::vector<const void*> seen;
    std::size_t last = 0;
    T::Fields(object, [&](std::size_t position, std::string_view name, auto& field, auto&&...) {
        if (problem) return;
        auto report = [&](std::string what) {
            problem = {position, std::string(name), std::move(what)};
        };
        const std::size_t slot = T::SlotOf(position);
        if (slot >= T::Capacity) {
            report("position outside the class's slots");
        } else if (!seen.empty() && position <= last) {
            report("position not above the one before");
        } else if (std::find(seen.begin(), seen.end(), &field) != seen.end()) {
            report("member declared twice");
        } else if (name.empty()) {
            report("field without a name");
        }
        seen.push_back(&field);
        last = position;
    });
    if (!problem && seen.empty()) problem.what = "no field declared";
    if constexpr (requires { T::WrittenThrough; }) {
        if (!problem && (T::SlotOf(T::WrittenThrough) >= T::Capacity || T::WrittenThrough < last)) {
            problem = {T::WrittenThrough, "WrittenThrough",
                       "written through a position outside the class's slots or below its fields"};
        }
    }
    return problem;
}
template <class T>
bool CheckDeclaration() {
    return !FindDeclarationProblem<T>();
}

// One non-empty field of a parsed object, for people to read: its place in HL7
// numbering ("PID-5", "PID-5.1", "PID-11[2].3"), its name and its text as it
// would be written.
struct ListedField {
    std::string place;
    std::string_view name;
    std::string text;
    int depth = 0;  // 0 for a field, 1 for a component of it, and so on
};
using FieldSink = std::function<void(const ListedField&)>;

namespace detail {

template <class... Rules>
auto RuleOf(const Rules&... rules) {
    if constexpr (sizeof...(Rules) == 0) {
        return PlainRule{};
    } else {
        return (rules, ...);
    }
}

template <class T>
void ListComponents(const std::string& place, const T& object, int depth, const FieldSink& sink);

template <class Field, class Rule>
void ListField(const std::string& place, std::string_view name, const Field& field,
               const Rule& rule, int depth, const FieldSink& sink) {
    if constexpr (IsList<Field>::value) {
        std::size_t index = 0;
        for (const auto& element : field) {
            ++index;
            const std::string entry = index == 1 ? place : place + RepetitionPlace(index);
            const std::string text = element.GenererComposite();
            if (text.empty()) continue;
            sink(ListedField{entry, name, text, depth});
            ListComponents(entry, element, depth + 1, sink);
        }
    } else {
        std::string text;
        WriteField(text, field, rule);
        if (text.empty()) return;
        sink(ListedField{place, name, text, depth});
        if constexpr (requires { field->ListComponents(place, depth, sink); }) {
            if (field) field->ListComponents(place, depth + 1, sink);
        } else {
            ListComponents(place, field, depth + 1, sink);
        }
    }
}

template <class T>
void ListComponents(const std::string& place, const T& object, int depth, const FieldSink& sink) {
    if constexpr (Declared<T>) {
        T::Fields(object, [&](std::size_t position, std::string_view name, const auto& field,
                              const auto&... rule) {
            ListField(place + ComponentPlace(position), name, field, RuleOf(rule...), depth, sink);
        });
    }
}

}  // namespace detail

// Hands `sink` each non-empty field of `object` and, below it, each non-empty
// component, in declaration order; `prefix` starts every place ("PID-").
template <class T>
void ListFields(const T& object, std::string_view prefix, const FieldSink& sink) {
    T::Fields(object, [&](std::size_t position, std::string_view name, const auto& field,
                          const auto&... rule) {
        detail::ListField(std::string(prefix) + std::to_string(position), name, field,
                          detail::RuleOf(rule...), 0, sink);
    });
}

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
