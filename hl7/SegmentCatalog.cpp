#include <qaxhl7/SegmentCatalog.h>

#include <array>
#include <string>

#include <qaxhl7/UHL7.h>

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

#define QAX_SEGMENT(name, type)    \
    Entry {                        \
        name, #type, &ListAs<type> \
    }

constexpr std::array kCatalog = {
    QAX_SEGMENT("MSH", TSegment_MSH),     QAX_SEGMENT("EVN", TSegment_EVN),
    QAX_SEGMENT("PID", TSegment_PID),     QAX_SEGMENT("NK1", TSegment_NK1),
    QAX_SEGMENT("PV1", TSegment_PV1_QAX), QAX_SEGMENT("PV2", TSegment_PV2),
    QAX_SEGMENT("ZV1", TSegment_ZV1_QAX), QAX_SEGMENT("ZV2", TSegment_ZV2_QAX),
    QAX_SEGMENT("ZI1", TSegment_ZI1),     QAX_SEGMENT("ZI3", TSegment_ZI3),
    QAX_SEGMENT("MRG", TSegment_MRG),     QAX_SEGMENT("DG1", TSegment_DG1),
    QAX_SEGMENT("OBX", TSegment_OBX),     QAX_SEGMENT("SCH", TSegment_SCH),
    QAX_SEGMENT("NTE", TSegment_NTE),     QAX_SEGMENT("RGS", TSegment_RGS),
    QAX_SEGMENT("AIS", TSegment_AIS),     QAX_SEGMENT("AIG", TSegment_AIG),
    QAX_SEGMENT("AIL", TSegment_AIL),     QAX_SEGMENT("AIP", TSegment_AIP),
    QAX_SEGMENT("ZS1", TSegment_ZS1),     QAX_SEGMENT("ZV5", TSegment_ZV5),
    QAX_SEGMENT("ZS3", TSegment_ZS3),     QAX_SEGMENT("MSA", TSegment_MSA),
    QAX_SEGMENT("ERR", TSegment_ERR),     QAX_SEGMENT("QPD", TSegment_QPD),
    QAX_SEGMENT("QRI", TSegment_QRI),
};

#undef QAX_SEGMENT

const Entry* Find(std::string_view segment_name) {
    for (const Entry& entry : kCatalog) {
        if (entry.segment == segment_name) return &entry;
    }
    return nullptr;
}

std::string_view NameOf(std::string_view line) {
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
