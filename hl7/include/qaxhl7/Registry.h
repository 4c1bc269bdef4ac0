// What the registries of classes (SegmentRegistry.h, MessageRegistry.h) are made
// of: a std::tuple of rows, each row naming one class as its `Type`, and a list
// of those classes for templates.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>

namespace qax {

template <class... T>
struct TypeList {
    static constexpr std::size_t size = sizeof...(T);
};

// The `Type` of every row of a registry, in order, as a TypeList.
template <class Rows>
struct RowTypes;
template <class... Rows>
struct RowTypes<std::tuple<Rows...>> {
    using type = TypeList<typename Rows::Type...>;
};
template <class... Rows>
struct RowTypes<const std::tuple<Rows...>> : RowTypes<std::tuple<Rows...>> {};

// std::array{make(row)...}: one element per row of a registry, in order. `make`
// takes one row; its class is decltype(row)::Type.
template <class... Rows, class Make>
constexpr auto MapRows(const std::tuple<Rows...>& rows, Make&& make) {
    return std::apply([&](const auto&... row) { return std::array{make(row)...}; }, rows);
}

}  // namespace qax
