// What the message family tables need of a class, behind plain function pointers.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <qaxhl7/Message.h>

namespace qax::test {

using Lines = std::vector<std::string>;

struct MessageClass {
    std::unique_ptr<TMessage> (*make)();
    // The class's own LireMessage.
    void (*read)(TMessage&, const Lines&);
    // The route names of its declaration, in order.
    Lines (*routes)();
};

template <class M>
MessageClass ClassOf() {
    return {[]() -> std::unique_ptr<TMessage> { return std::make_unique<M>(); },
            [](TMessage& m, const Lines& lines) { static_cast<M&>(m).LireMessage(lines); },
            [] {
                M m;
                detail::RouteCollector routes;
                m.Segments(routes);
                return routes.names;
            }};
}

// A route name that a declaration repeats (its later entry would never be read).
inline std::string RepeatedRoute(Lines names) {
    std::sort(names.begin(), names.end());
    auto twice = std::adjacent_find(names.begin(), names.end());
    return twice == names.end() ? "" : *twice;
}

inline Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace qax::test
