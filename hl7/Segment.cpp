/*
 * Splits a segment line into its '|' slots for the field table and formats set numbers.
 */
#include <qaxhl7/Segment.h>

#include <array>
#include <cstdio>

namespace qax {

void TSegment::DecouperChamps(std::string_view line) {
    std::array<std::string_view, MaxFields> parts;
    const std::size_t count = SplitSlots(line, '|', parts);
    TableauSeg.Assign(std::span<const std::string_view>(parts.data(), count), MaxFields);
}

std::string FormatSetID(long long number) {
    char buffer[32];
    // Pads with zeros to four digits: 7 gives "0007".
    std::snprintf(buffer, sizeof buffer, "%.4lld", number);
    return std::string(buffer).substr(0, 4);
}

}  // namespace qax
