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
    if (index == 0 && message.HasHeader()) fields.push_back(line.substr(name, 1));
    for (std::size_t begin = name + 1;;) {
        // Fields are short: a plain loop, not a search call each.
        std::size_t end = begin;
        while (end < line.size() && line[end] != separator) ++end;
        fields.push_back(line.substr(begin, end - begin));
        if (end == line.size()) break;
        begin = end + 1;
    }
}

DelimiterBytes::DelimiterBytes(const Delimiters& delims) {
    // The later one wins where two delimiters are one character.
    for (const auto& [c, kind] :
         {std::pair{delims.subcomponent, Subcomponent}, std::pair{delims.component, Component},
          std::pair{delims.repetition, Repetition}, std::pair{delims.field, Field}}) {
        // A delimiter the header leaves out is '\0': a NUL byte is never one.
        if (c != '\0') kinds_[static_cast<unsigned char>(c)] = kind;
    }
#if defined(__SSE2__)
    // A missing delimiter is looked for as another one: a NUL byte is never one.
    char chars[] = {delims.field, delims.repetition, delims.component, delims.subcomponent};
    char present = '\0';
    for (const char c : chars) present = c != '\0' ? c : present;
    for (char& c : chars) c = c != '\0' ? c : present;
    exact_ = present != '\0';
    for (std::size_t i = 0; i < 4; ++i) chars_[i] = _mm_set1_epi8(chars[i]);
#endif
}

}  // namespace qax
