#include <qaxhl7/MessageDiff.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

namespace qax {

namespace {

struct Value {
    Place full;  // FullDepth(place): the same for one value in either message
    Place place;
    std::string_view raw;
};

auto Key(const Place& p) {
    return std::tie(p.segment, p.segment_index, p.field, p.repetition, p.component, p.subcomponent);
}

// A segment by its name and occurrence, as places name it.
struct SegmentKey {
    std::string_view name;
    int occurrence;
    bool operator==(const SegmentKey&) const = default;
};

// Each segment of a message with its occurrence among those of its name.
std::vector<SegmentKey> SegmentKeys(const RawMessage& message) {
    std::vector<SegmentKey> keys;
    keys.reserve(message.SegmentCount());
    for (std::size_t i = 0; i < message.SegmentCount(); ++i) {
        const std::string_view name = message.SegmentName(i);
        int occurrence = 1;
        for (const SegmentKey& key : keys) occurrence += key.name == name ? 1 : 0;
        keys.push_back({name, occurrence});
    }
    return keys;
}

// The segments whose lines are not written alike in both messages: only their
// values need comparing. With different delimiters, all of them.
std::vector<SegmentKey> SegmentsToCompare(const RawMessage& a, const RawMessage& b) {
    const std::vector<SegmentKey> a_keys = SegmentKeys(a);
    const std::vector<SegmentKey> b_keys = SegmentKeys(b);
    const bool same_delimiters = a.Delims() == b.Delims();
    std::vector<SegmentKey> differing;
    for (std::size_t i = 0; i < a_keys.size(); ++i) {
        const auto j = std::find(b_keys.begin(), b_keys.end(), a_keys[i]);
        if (!same_delimiters || j == b_keys.end() ||
            a.SegmentLine(i) != b.SegmentLine(static_cast<std::size_t>(j - b_keys.begin()))) {
            differing.push_back(a_keys[i]);
        }
    }
    for (const SegmentKey& key : b_keys) {
        if (std::find(a_keys.begin(), a_keys.end(), key) == a_keys.end()) {
            differing.push_back(key);
        }
    }
    return differing;
}

std::vector<Value> Values(const RawMessage& message, const std::vector<SegmentKey>& segments,
                          const std::vector<PlacePattern>& ignore) {
    std::vector<Value> values;
    message.Walk([&](const RawItem& item) {
        if (!item.leaf || item.level == RawItem::Level::Segment) return;
        const SegmentKey segment{item.place.segment, item.place.segment_index};
        if (std::find(segments.begin(), segments.end(), segment) == segments.end()) return;
        for (const PlacePattern& pattern : ignore) {
            if (pattern.Covers(item.place)) return;
        }
        values.push_back({FullDepth(item.place), item.place, item.raw});
    });
    return values;
}

std::string Decoded(const RawMessage& message, const Value& value) {
    if (value.place.segment == "MSH" && value.place.field <= 2) return std::string(value.raw);
    return DecodeEscapes(value.raw, message.Delims());
}

int Depth(const Place& place) {
    return (place.component > 0 ? 1 : 0) + (place.subcomponent > 0 ? 1 : 0);
}

}  // namespace

std::vector<PlaceDifference> CompareMessages(const RawMessage& a, const RawMessage& b,
                                             const std::vector<PlacePattern>& ignore) {
    std::vector<PlaceDifference> differences;
    const std::vector<SegmentKey> segments = SegmentsToCompare(a, b);
    if (segments.empty()) return differences;
    const std::vector<Value> a_values = Values(a, segments, ignore);
    std::vector<Value> b_values = Values(b, segments, ignore);
    // B's values by place, each matched at most once.
    std::vector<std::size_t> by_place(b_values.size());
    for (std::size_t i = 0; i < by_place.size(); ++i) by_place[i] = i;
    std::sort(by_place.begin(), by_place.end(), [&](std::size_t x, std::size_t y) {
        return Key(b_values[x].full) < Key(b_values[y].full);
    });
    std::vector<bool> matched(b_values.size(), false);
    for (const Value& value : a_values) {
        const auto found = std::lower_bound(
            by_place.begin(), by_place.end(), value.full,
            [&](std::size_t i, const Place& full) { return Key(b_values[i].full) < Key(full); });
        std::string a_text = Decoded(a, value);
        if (found == by_place.end() || Key(b_values[*found].full) != Key(value.full)) {
            differences.push_back({value.place, std::move(a_text), {}});
            continue;
        }
        const Value& other = b_values[*found];
        matched[*found] = true;
        std::string b_text = Decoded(b, other);
        if (a_text == b_text) continue;
        const Place& place = Depth(other.place) > Depth(value.place) ? other.place : value.place;
        differences.push_back({place, std::move(a_text), std::move(b_text)});
    }
    for (std::size_t i = 0; i < b_values.size(); ++i) {
        if (!matched[i]) differences.push_back({b_values[i].place, {}, Decoded(b, b_values[i])});
    }
    return differences;
}

}  // namespace qax
