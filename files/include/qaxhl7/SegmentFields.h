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

}  // namespace qax
