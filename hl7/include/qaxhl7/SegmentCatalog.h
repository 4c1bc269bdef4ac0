// The segment classes by segment name: lets a program that meets a segment line
// name its fields without knowing its class in advance.
#pragma once

#include <string_view>

#include <qaxhl7/FieldLister.h>

namespace qax {

// Parses `line` (one trimmed segment line) into a fresh object of the class its
// name designates and hands `sink` each non-empty field and component, named
// and numbered ("PID-5", "PID-5.1"). A line of a segment without a class gives
// its non-empty fields by number only, with an empty name. Returns the class
// name ("TSegment_PID"), or "" when the segment has no class. A number that
// does not convert raises EConvertError, naming its place.
std::string_view ListSegmentLine(std::string_view line, const FieldSink& sink);

// The class name of a segment name ("PID" -> "TSegment_PID"), or "".
std::string_view SegmentClassName(std::string_view segment_name);

}  // namespace qax
