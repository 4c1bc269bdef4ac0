/*
 * Turns a raw segment line into a stream of listed fields. The name before the first '|' is looked
 * up in a compile-time table, whose function pointer parses the line with the matching class and
 * lists it to the sink. Names not in the table fall back to a plain split.
 */
#include <qaxhl7/SegmentCatalog.h>

#include <array>
#include <string>
#include <type_traits>

#include <qaxhl7/SegmentRegistry.h>

namespace qax {

namespace {

struct Entry {
    std::string_view segment;
    std::string_view class_name;
    void (*list)(std::string_view line, const FieldSink& sink);
};

template <class T>
void ListAs(std::string_view line, const FieldSink& sink) {
    T segment;
    segment.LireSegment(line);
    segment.ListFields(sink);
}

// Each row's type selects its own ListAs instantiation, so a class added to kSegmentClasses is
// picked up here.
constexpr auto kCatalog = MapRows(kSegmentClasses, [](const auto& row) {
    return Entry{row.Segment, row.ClassName,
                 &ListAs<typename std::remove_cvref_t<decltype(row)>::Type>};
});

const Entry* Find(std::string_view segment_name) {
    for (const Entry& entry : kCatalog) {
        if (entry.segment == segment_name) return &entry;
    }
    return nullptr;
}

std::string_view NameOf(std::string_view line) {
    // Without a '|', find gives npos and the whole line is the name.
    return line.substr(0, line.find('|'));
}

}  // namespace

std::string_view SegmentClassName(std::string_view segment_name) {
    const Entry* entry = Find(segment_name);
    return entry ? entry->class_name : std::string_view();
}

std::string_view ListSegmentLine(std::string_view line, const FieldSink& sink) {
    const std::string_view name = NameOf(line);
    if (const Entry* entry = Find(name)) {
        entry->list(line, sink);
        return entry->class_name;
    }
    // A segment without a class: its fields by number, as they stand.
    std::array<std::string_view, MaxFields> fields;
    const std::size_t count = SplitSlots(line, '|', fields);
    // Slot 0 is the segment name. Empty slots are skipped but still counted: "ZZZ|a||b" lists
    // ZZZ-1 and ZZZ-3.
    for (std::size_t i = 1; i < count; ++i) {
        if (fields[i].empty()) continue;
        std::string place(name);
        place += '-';
        place += std::to_string(i);
        sink(ListedField{std::move(place), {}, std::string(fields[i]), 0});
    }
    return {};
}

}  // namespace qax
