#include <qaxhl7/MessageDiff.h>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <qaxhl7/SegmentFields.h>

namespace qax {

namespace {

// A place to the subcomponent as numbers, compared at once: the same for one
// value in either message, however far each splits it.
struct PlaceKey {
    int repetition = 0;
    int component = 0;
    int subcomponent = 0;
    auto operator<=>(const PlaceKey&) const = default;
};

struct Value {
    PlaceKey key;
    Place place;
    std::string_view raw;
};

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

// The non-empty values of one field, each named as far as it is split.
void FieldValues(const RawMessage& message, const SegmentKey& segment, int field,
                 std::string_view raw, bool delimiters, const std::vector<PlacePattern>& ignore,
                 std::vector<Value>& values) {
    values.clear();
    const Delimiters& d = message.Delims();
    auto add = [&](int repetition, int component, int subcomponent, std::string_view piece) {
        if (piece.empty()) return;
        Place place{std::string(segment.name),
                    segment.occurrence,
                    field,
                    repetition,
                    component,
                    subcomponent};
        for (const PlacePattern& pattern : ignore) {
            if (pattern.Covers(place)) return;
        }
        const PlaceKey key{repetition, std::max(component, 1), std::max(subcomponent, 1)};
        values.push_back({key, std::move(place), piece});
    };
    if (delimiters) {
        add(1, 0, 0, raw);
        return;
    }
    ForEachPiece(raw, d.repetition, [&](int repetition, std::string_view value) {
        if (value.find(d.component) == std::string_view::npos &&
            value.find(d.subcomponent) == std::string_view::npos) {
            add(repetition, 0, 0, value);
            return true;
        }
        ForEachPiece(value, d.component, [&](int component, std::string_view part) {
            if (part.find(d.subcomponent) == std::string_view::npos) {
                add(repetition, component, 0, part);
                return true;
            }
            ForEachPiece(part, d.subcomponent, [&](int subcomponent, std::string_view piece) {
                add(repetition, component, subcomponent, piece);
                return true;
            });
            return true;
        });
        return true;
    });
}

std::string Decoded(const RawMessage& message, const Value& value, bool delimiters) {
    if (delimiters) return std::string(value.raw);
    return DecodeEscapes(value.raw, message.Delims());
}

int Depth(const Place& place) {
    return (place.component > 0 ? 1 : 0) + (place.subcomponent > 0 ? 1 : 0);
}

// Compares one field of A with the same field of B (either may be absent, "").
class FieldComparison {
public:
    FieldComparison(const RawMessage& a, const RawMessage& b,
                    const std::vector<PlacePattern>& ignore,
                    std::vector<PlaceDifference>& differences)
        : a_(a), b_(b), ignore_(ignore), differences_(differences) {}

    void Compare(const SegmentKey& segment, int field, std::string_view a_raw,
                 std::string_view b_raw, bool delimiters) {
        FieldValues(a_, segment, field, a_raw, delimiters, ignore_, a_values_);
        FieldValues(b_, segment, field, b_raw, delimiters, ignore_, b_values_);
        matched_.assign(b_values_.size(), false);
        for (const Value& value : a_values_) {
            std::string a_text = Decoded(a_, value, delimiters);
            const auto other = std::find_if(b_values_.begin(), b_values_.end(),
                                            [&](const Value& v) { return v.key == value.key; });
            if (other == b_values_.end()) {
                differences_.push_back({value.place, std::move(a_text), {}});
                continue;
            }
            matched_[static_cast<std::size_t>(other - b_values_.begin())] = true;
            std::string b_text = Decoded(b_, *other, delimiters);
            if (a_text == b_text) continue;
            const Place& place =
                Depth(other->place) > Depth(value.place) ? other->place : value.place;
            differences_.push_back({place, std::move(a_text), std::move(b_text)});
        }
        for (std::size_t i = 0; i < b_values_.size(); ++i) {
            if (!matched_[i]) {
                differences_.push_back(
                    {b_values_[i].place, {}, Decoded(b_, b_values_[i], delimiters)});
            }
        }
    }

private:
    const RawMessage& a_;
    const RawMessage& b_;
    const std::vector<PlacePattern>& ignore_;
    std::vector<PlaceDifference>& differences_;
    std::vector<Value> a_values_;
    std::vector<Value> b_values_;
    std::vector<bool> matched_;
};

}  // namespace

std::vector<PlaceDifference> CompareMessages(const RawMessage& a, const RawMessage& b,
                                             const std::vector<PlacePattern>& ignore) {
    std::vector<PlaceDifference> differences;
    const std::vector<SegmentKey> a_keys = SegmentKeys(a);
    const std::vector<SegmentKey> b_keys = SegmentKeys(b);
    // Bytes written alike mean values alike only under the same delimiters.
    const bool same_delimiters = a.Delims() == b.Delims();
    FieldComparison comparison(a, b, ignore, differences);
    auto compare_segments = [&](const SegmentKey& key, std::optional<std::size_t> in_a,
                                std::optional<std::size_t> in_b) {
        if (in_a && in_b && same_delimiters && a.SegmentLine(*in_a) == b.SegmentLine(*in_b)) {
            return;
        }
        const std::vector<std::string_view> a_fields =
            in_a ? SegmentFields(a, *in_a) : std::vector<std::string_view>();
        const std::vector<std::string_view> b_fields =
            in_b ? SegmentFields(b, *in_b) : std::vector<std::string_view>();
        const bool header = key.name == "MSH" && key.occurrence == 1 &&
                            (in_a ? *in_a == 0 && a.HasHeader() : *in_b == 0 && b.HasHeader());
        for (std::size_t f = 0; f < std::max(a_fields.size(), b_fields.size()); ++f) {
            const std::string_view a_raw = f < a_fields.size() ? a_fields[f] : std::string_view();
            const std::string_view b_raw = f < b_fields.size() ? b_fields[f] : std::string_view();
            if (same_delimiters && a_raw == b_raw) continue;
            comparison.Compare(key, static_cast<int>(f + 1), a_raw, b_raw, header && f < 2);
        }
    };
    for (std::size_t i = 0; i < a_keys.size(); ++i) {
        const auto j = std::find(b_keys.begin(), b_keys.end(), a_keys[i]);
        compare_segments(
            a_keys[i], i,
            j == b_keys.end() ? std::nullopt : std::optional<std::size_t>(j - b_keys.begin()));
    }
    for (std::size_t j = 0; j < b_keys.size(); ++j) {
        if (std::find(a_keys.begin(), a_keys.end(), b_keys[j]) == a_keys.end()) {
            compare_segments(b_keys[j], std::nullopt, j);
        }
    }
    return differences;
}

}  // namespace qax
