// The fields of one segment line of a message, cut once: for the code that
// visits many fields of a line, where finding each by its number from the
// line's start (RawMessage::FieldRaw) would read the line again every time.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <qaxhl7/RawMessage.h>

namespace qax {

// Field N of segment `index` at [N - 1], as RawMessage::FieldRaw gives it (MSH-1
// and MSH-2 of a header as written); empty when the line has no field.
std::vector<std::string_view> SegmentFields(const RawMessage& message, std::size_t index);

// Calls visit(n, piece) for each piece of `value` cut at `separator` (a
// repetition, component or subcomponent delimiter; '\0' cuts nothing), n from 1,
// until visit returns false.
template <class Visit>
void ForEachPiece(std::string_view value, char separator, Visit&& visit) {
    std::size_t begin = 0;
    for (int n = 1;; ++n) {
        std::size_t end = separator == '\0' ? std::string_view::npos : value.find(separator, begin);
        if (end == std::string_view::npos) end = value.size();
        if (!visit(n, value.substr(begin, end - begin)) || end == value.size()) return;
        begin = end + 1;
    }
}

}  // namespace qax
