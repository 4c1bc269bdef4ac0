// The field lister: each non-empty field and component of a parsed object, with
// its place and name, handed to a sink (the catalogue of segments and the
// commands that show a message use it).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <qaxhl7/Declaration.h>
#include <qaxhl7/FieldCodec.h>

namespace qax {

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

}  // namespace qax
