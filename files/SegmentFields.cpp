/*
 * Cuts one segment line at the message's field separator; the overload that returns a vector hands
 * a fresh one to the other, which appends without clearing.
 */
#include <qaxhl7/SegmentFields.h>

#include <utility>

namespace qax {

std::vector<std::string_view> SegmentFields(const RawMessage& message, std::size_t index) {
    std::vector<std::string_view> fields;
    SegmentFields(message, index, fields);
    return fields;
}

void SegmentFields(const RawMessage& message, std::size_t index,
                   std::vector<std::string_view>& fields) {
    const std::string_view line = message.SegmentLine(index);
    const std::size_t name = message.SegmentName(index).size();
    const char separator = message.Delims().field;
    if (separator == '\0' || name >= line.size()) return;
    // In a header the separator is itself the first field, so later positions stay in step.
    if (index == 0 && message.HasHeader()) fields.push_back(line.substr(name, 1));
    for (std::size_t begin = name + 1;;) {
        // Fields are short: a plain loop, not a search call each.
        std::size_t end = begin;
        while (end < line.size() && line[end] != separator) ++end;
        // Empty fields are kept: "PID|a||b" gives "a", "" and "b".
        fields.push_back(line.substr(begin, end - begin));
        if (end == line.size()) break;
        begin = end + 1;
    }
}

}  // namespace qax
