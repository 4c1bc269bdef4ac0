// The fields of one segment line of a message, cut once: for the code that
// visits many fields of a line, where finding each by its number from the
// line's start (RawMessage::FieldRaw) would read the line again every time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <qaxhl7/DelimiterBytes.h>
#include <qaxhl7/RawMessage.h>

namespace qax {

// Field N of segment `index` at [N - 1], as RawMessage::FieldRaw gives it (MSH-1
// and MSH-2 of a header as written); empty when the line has no field.
std::vector<std::string_view> SegmentFields(const RawMessage& message, std::size_t index);
// The same, added to `fields`: for a caller that cuts many lines.
void SegmentFields(const RawMessage& message, std::size_t index,
                   std::vector<std::string_view>& fields);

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

// Calls visit(field, repetition, component, subcomponent, begin, end) for each
// non-empty value (to the subcomponent) of the fields of a segment line for
// which wanted(field) holds, in order, its indexes from 1 whether or not the
// line splits it that far, [begin, end) its raw text in `line`; the other
// fields are passed over to their end without being cut. MSH-1 and MSH-2 of a
// `header` are left out. Where two delimiters are one character, a field
// separator is read first, then a repetition, component, subcomponent
// separator.
template <class Wanted, class Visit>
void ForEachValueOf(std::string_view line, std::size_t name_size, const DelimiterBytes& delims,
                    bool header, Wanted&& wanted, Visit&& visit) {
    if (name_size >= line.size()) return;
    std::size_t at = name_size + 1;
    int field = 1;
    if (header) {
        // MSH-1 is the separator itself; MSH-2, the encoding characters, runs
        // to the next one.
        while (at < line.size() && delims.Of(line[at]) != DelimiterBytes::Field) ++at;
        if (at == line.size()) return;
        ++at;
        field = 3;
    }
    const char* const bytes = line.data();
    const std::size_t size = line.size();
    for (;; ++field) {
        // `at` is where the field starts.
        if (!wanted(field)) {
            at = delims.NextField(bytes, at, size);
            if (at == size) return;
            ++at;
            continue;
        }
        int repetition = 1;
        int component = 1;
        int subcomponent = 1;
        std::size_t begin = at;
        while (true) {
            at = delims.Next(bytes, at, size);
            if (at > begin) visit(field, repetition, component, subcomponent, begin, at);
            if (at == size) return;
            // A field separator ends the field; each other delimiter counts its
            // own piece and starts those below it again (Repetition < Component
            // < Subcomponent).
            const DelimiterBytes::Kind kind = delims.Of(bytes[at]);
            begin = ++at;
            if (kind == DelimiterBytes::Field) break;
            repetition += kind == DelimiterBytes::Repetition ? 1 : 0;
            component = kind == DelimiterBytes::Repetition
                            ? 1
                            : component + (kind == DelimiterBytes::Component ? 1 : 0);
            subcomponent = kind <= DelimiterBytes::Component ? 1 : subcomponent + 1;
        }
    }
}

// ForEachValueOf every field of the line.
template <class Visit>
void ForEachValue(std::string_view line, std::size_t name_size, const DelimiterBytes& delims,
                  bool header, Visit&& visit) {
    ForEachValueOf(
        line, name_size, delims, header, [](int) { return true; }, std::forward<Visit>(visit));
}

}  // namespace qax
