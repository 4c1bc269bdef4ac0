// The classes of a registry (qaxhl7/Registry.h) as GoogleTest type lists, so that
// typed tests cover each class the registry gains without a list of their own.
#pragma once

#include <type_traits>

#include <gtest/gtest.h>

#include <qaxhl7/Registry.h>

namespace qax::test {

namespace detail {
template <template <class> class Keep, class Kept, class... Rest>
struct Filter;
template <template <class> class Keep, class... Kept>
struct Filter<Keep, TypeList<Kept...>> {
    using type = testing::Types<Kept...>;
};
template <template <class> class Keep, class... Kept, class T, class... Rest>
struct Filter<Keep, TypeList<Kept...>, T, Rest...>
    : Filter<Keep, std::conditional_t<Keep<T>::value, TypeList<Kept..., T>, TypeList<Kept...>>,
             Rest...> {};

template <class T>
struct Always : std::true_type {};
}  // namespace detail

// The types T of `List` (a TypeList) for which Keep<T>::value is true, in order,
// as testing::Types.
template <class List, template <class> class Keep = detail::Always>
struct TypesWhere;
template <class... T, template <class> class Keep>
struct TypesWhere<TypeList<T...>, Keep> {
    using type = typename detail::Filter<Keep, TypeList<>, T...>::type;
};

}  // namespace qax::test
