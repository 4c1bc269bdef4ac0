// The check of a declaration: positions, names and members as a declaration
// must have them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qax {

// What a check of a declaration found wrong; empty when nothing.
struct DeclarationProblem {
    std::size_t position = 0;
    std::string name;
    std::string what;  // empty when the declaration is sound
    explicit operator bool() const { return !what.empty(); }
};

namespace detail {
// Whether `member` is among the members already declared.
inline bool Seen(const std::vector<const void*>& seen, const void* member) {
    for (const void* at : seen) {
        if (at == member) return true;
    }
    return false;
}
}  // namespace detail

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
        } else if (detail::Seen(seen, &field)) {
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

}  // namespace qax
