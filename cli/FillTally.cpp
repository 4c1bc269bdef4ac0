/*
 * Counts, group by group, how many messages fill each field and component, and writes the counts
 * as fill-rate rows. Add walks one message and stamps every place it fills, so that repetitions
 * count once; Merge sums in a tally that counted other messages; AppendRows reads the sums out.
 * Groups hold segments, segments hold fields and fields hold components, in vectors that only
 * grow. Each segment name keeps the earliest position it was met at, which makes the order of the
 * rows independent of the order of merging.
 */
#include "FillTally.h"

#include <algorithm>
#include <utility>

#include "Commands.h"

namespace qax::cli {

namespace {

template <class T>
void GrowTo(std::vector<T>& items, std::size_t size) {
    // Never shrinks, so a short line after a long one keeps the counts already made; new entries
    // start at zero. Growing may move the entries, so take references into the vector after this
    // call.
    if (items.size() < size) items.resize(size);
}

}  // namespace

std::string Percent(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return "0.0";
    // Tenths of a percent in integers: adding `whole` before dividing by twice `whole` adds the
    // half that rounds up. 2 of 3 gives 4003 / 6 = 667, printed as 66.7.
    const std::uint64_t tenths = (part * 2000 + whole) / (2 * whole);
    return std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
}

FillTally::SegmentCount& FillTally::Segment(Group& group, std::string_view name,
                                            const FirstSeen& at) {
    auto found = group.segments.find(name);
    if (found == group.segments.end()) {
        found = group.segments.emplace(std::string(name), SegmentCount{at, {}}).first;
    }
    // The name may have been entered from a later message, as when tallies are merged out of file
    // order; the earliest position wins.
    found->second.first = std::min(found->second.first, at);
    return found->second;
}

void FillTally::Add(const RawMessage& message, std::string_view group, const FirstSeen& at) {
    auto found = groups_.find(group);
    if (found == groups_.end()) found = groups_.emplace(std::string(group), Group{}).first;
    Group& counts = found->second;
    ++counts.messages;
    // Stamps start at 1 because a fresh Count has `last` at 0 and would take a stamp of 0 as
    // already counted.
    const std::uint64_t stamp = ++stamp_;
    SegmentCount* segment = nullptr;
    std::size_t index = 0;
    // The walk gives only values written; a leaf holds something other than
    // separators. A segment's fields reach as far as its line does.
    message.Walk([&](const RawItem& item) {
        const Place& place = item.place;
        if (item.level == RawItem::Level::Segment) {
            // Map nodes stay put when others are inserted, so this pointer holds until the next
            // segment item replaces it.
            segment = &Segment(counts, place.segment, FirstSeen{at.file, at.offset, index});
            GrowTo(segment->fields, static_cast<std::size_t>(message.FieldCount(index)));
            ++index;
            return;
        }
        if (!item.leaf) return;
        const auto field_number = static_cast<std::size_t>(place.field);
        GrowTo(segment->fields, field_number);
        FieldCount& field = segment->fields[field_number - 1];
        field.field.Add(stamp);
        // A value outside any component counts as component 1: with `DOE` in one message and
        // `DOE^JOHN` in another, PID-5.1 has two and PID-5.2 one.
        const auto component = static_cast<std::size_t>(std::max(place.component, 1));
        GrowTo(field.components, component);
        field.components[component - 1].Add(stamp);
    });
}

void FillTally::Merge(const FillTally& other) {
    for (const auto& [name, theirs] : other.groups_) {
        Group& ours = groups_[name];
        ours.messages += theirs.messages;
        for (const auto& [segment_name, their_segment] : theirs.segments) {
            SegmentCount& segment = Segment(ours, segment_name, their_segment.first);
            GrowTo(segment.fields, their_segment.fields.size());
            for (std::size_t f = 0; f < their_segment.fields.size(); ++f) {
                const FieldCount& their_field = their_segment.fields[f];
                FieldCount& field = segment.fields[f];
                // Only `filled` is summed: the other tally's stamps number its own messages and
                // mean nothing here.
                field.field.filled += their_field.field.filled;
                GrowTo(field.components, their_field.components.size());
                for (std::size_t c = 0; c < their_field.components.size(); ++c) {
                    field.components[c].filled += their_field.components[c].filled;
                }
            }
        }
    }
}

void FillTally::AppendRows(std::string& out, std::string_view scope) const {
    for (const auto& [name, group] : groups_) {
        const std::string messages = std::to_string(group.messages);
        auto row = [&](const std::string& place, std::uint64_t filled) {
            AppendEscaped(out, scope, /*backslash=*/true);
            out += "\tfill\t";
            AppendEscaped(out, name, /*backslash=*/true);
            out += '\t';
            AppendEscaped(out, place, /*backslash=*/true);
            out += '\t' + std::to_string(filled) + '\t' + messages + '\t' +
                   Percent(filled, group.messages) + '\n';
        };
        std::vector<std::pair<const std::string*, const SegmentCount*>> segments;
        for (const auto& [segment_name, segment] : group.segments) {
            segments.emplace_back(&segment_name, &segment);
        }
        std::sort(segments.begin(), segments.end(),
                  [](const auto& a, const auto& b) { return a.second->first < b.second->first; });
        for (const auto& [segment_name, segment] : segments) {
            for (std::size_t f = 0; f < segment->fields.size(); ++f) {
                const FieldCount& field = segment->fields[f];
                const std::string place = *segment_name + '-' + std::to_string(f + 1);
                row(place, field.field.filled);
                // A lone component is filled by the same messages as its field, so its row would
                // repeat the one above.
                if (field.components.size() < 2) continue;
                for (std::size_t c = 0; c < field.components.size(); ++c) {
                    row(place + '.' + std::to_string(c + 1), field.components[c].filled);
                }
            }
        }
    }
}

}  // namespace qax::cli
