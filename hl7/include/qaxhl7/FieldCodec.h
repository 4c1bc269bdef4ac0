// The two visitors that walk a declaration: Writer, which generates the text of
// an object, and Reader, which reads a received text into it, each field by its
// kind and rule.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <qaxhl7/BoundedText.h>
#include <qaxhl7/Declaration.h>
#include <qaxhl7/Errors.h>
#include <qaxhl7/Numbers.h>
#include <qaxhl7/TextRules.h>

namespace qax {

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
    void Finish() { NettoyerFinInPlace(out_, start_); }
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

}  // namespace qax
