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

// A value of one field with its indexes to the subcomponent, and how far the
// field splits it: a place names it without the parts it lacks.
struct Value {
    PlaceKey key;
    bool components;     // its repetition is split into components
    bool subcomponents;  // its component is split into subcomponents
    std::string_view raw;
};

// A segment by its name and occurrence, as places name it.
struct SegmentKey {
    std::string_view name;
    int occurrence;
    bool operator==(const SegmentKey& other) const noexcept {
        return occurrence == other.occurrence && SameName(name, other.name);
    }

    // Names are a few characters: compared in place.
    static bool SameName(std::string_view a, std::string_view b) noexcept {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }
};

// Each segment of a message with its occurrence among those of its name.
std::vector<SegmentKey> SegmentKeys(const RawMessage& message) {
    const std::vector<int> occurrences = message.SegmentOccurrences();
    std::vector<SegmentKey> keys;
    keys.reserve(message.SegmentCount());
    for (std::size_t i = 0; i < message.SegmentCount(); ++i) {
        keys.push_back({message.SegmentName(i), occurrences[i]});
    }
    return keys;
}

Place PlaceOf(const SegmentKey& segment, int field, const Value& value) {
    return Place{std::string(segment.name),
                 segment.occurrence,
                 field,
                 value.key.repetition,
                 value.components ? value.key.component : 0,
                 value.subcomponents ? value.key.subcomponent : 0};
}

// The non-empty values of one field, read in one pass, in order.
void FieldValues(std::string_view raw, const DelimiterBytes& delims, bool delimiters,
                 std::vector<Value>& values) {
    values.clear();
    if (delimiters) {
        if (!raw.empty()) values.push_back({{1, 1, 1}, false, false, raw});
        return;
    }
    PlaceKey at{1, 1, 1};
    std::size_t repetition_first = 0;  // index in `values` of the repetition's first value
    std::size_t component_first = 0;
    bool components = false;
    bool subcomponents = false;
    // Once a component (a repetition) ends, its values learn whether it was split.
    auto end_component = [&] {
        for (std::size_t i = component_first; i < values.size(); ++i) {
            values[i].subcomponents = subcomponents;
        }
        component_first = values.size();
        subcomponents = false;
    };
    auto end_repetition = [&] {
        end_component();
        for (std::size_t i = repetition_first; i < values.size(); ++i) {
            values[i].components = components;
        }
        repetition_first = values.size();
        components = false;
    };
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= raw.size(); ++i) {
        i = delims.Next(raw.data(), i, raw.size());
        const DelimiterBytes::Kind kind =
            i == raw.size() ? DelimiterBytes::Repetition : delims.Of(raw[i]);
        if (i > begin) values.push_back({at, false, false, raw.substr(begin, i - begin)});
        begin = i + 1;
        if (kind == DelimiterBytes::Subcomponent) {
            ++at.subcomponent;
            components = subcomponents = true;
        } else if (kind == DelimiterBytes::Component) {
            end_component();
            ++at.component;
            at.subcomponent = 1;
            components = true;
        } else {
            end_repetition();
            ++at.repetition;
            at.component = at.subcomponent = 1;
        }
    }
}

int Depth(const Value& value) {
    return (value.components ? 1 : 0) + (value.subcomponents ? 1 : 0);
}

// Compares one field of A with the same field of B (either may be absent, "").
class FieldComparison {
public:
    FieldComparison(const RawMessage& a, const RawMessage& b,
                    const std::vector<PlacePattern>& ignore,
                    std::vector<PlaceDifference>& differences)
        : a_(a),
          b_(b),
          a_delims_(a.Delims()),
          b_delims_(b.Delims()),
          same_delimiters_(a.Delims() == b.Delims()),
          ignore_(ignore),
          differences_(differences) {}

    void Compare(const SegmentKey& segment, int field, std::string_view a_raw,
                 std::string_view b_raw, bool delimiters) {
        FieldValues(a_raw, a_delims_, delimiters, a_values_);
        FieldValues(b_raw, b_delims_, delimiters, b_values_);
        LeaveOutIgnored(segment, field, a_values_);
        LeaveOutIgnored(segment, field, b_values_);
        matched_.assign(b_values_.size(), false);
        for (const Value& value : a_values_) {
            const auto other = std::find_if(b_values_.begin(), b_values_.end(),
                                            [&](const Value& v) { return v.key == value.key; });
            if (other == b_values_.end()) {
                differences_.push_back(
                    {PlaceOf(segment, field, value), Decoded(a_, value, delimiters), {}});
                continue;
            }
            matched_[static_cast<std::size_t>(other - b_values_.begin())] = true;
            // Bytes written alike mean values alike only under the same delimiters.
            if (same_delimiters_ && value.raw == other->raw) continue;
            std::string a_text = Decoded(a_, value, delimiters);
            std::string b_text = Decoded(b_, *other, delimiters);
            if (a_text == b_text) continue;
            const Value& deeper = Depth(*other) > Depth(value) ? *other : value;
            differences_.push_back(
                {PlaceOf(segment, field, deeper), std::move(a_text), std::move(b_text)});
        }
        for (std::size_t i = 0; i < b_values_.size(); ++i) {
            if (!matched_[i]) {
                differences_.push_back({PlaceOf(segment, field, b_values_[i]),
                                        {},
                                        Decoded(b_, b_values_[i], delimiters)});
            }
        }
    }

private:
    static std::string Decoded(const RawMessage& message, const Value& value, bool delimiters) {
        if (delimiters) return std::string(value.raw);
        return DecodeEscapes(value.raw, message.Delims());
    }

    void LeaveOutIgnored(const SegmentKey& segment, int field, std::vector<Value>& values) const {
        if (ignore_.empty()) return;
        std::erase_if(values, [&](const Value& value) {
            const Place place = PlaceOf(segment, field, value);
            return std::any_of(ignore_.begin(), ignore_.end(),
                               [&](const PlacePattern& pattern) { return pattern.Covers(place); });
        });
    }

    const RawMessage& a_;
    const RawMessage& b_;
    DelimiterBytes a_delims_;
    DelimiterBytes b_delims_;
    bool same_delimiters_;
    const std::vector<PlacePattern>& ignore_;
    std::vector<PlaceDifference>& differences_;
    std::vector<Value> a_values_;
    std::vector<Value> b_values_;
    std::vector<bool> matched_;
};

// The occurrences of a message's segments, counted when first asked for: a
// pair of messages most often differs in a few lines, and in its header.
class Occurrences {
public:
    explicit Occurrences(const RawMessage& message) : message_(message) {}

    SegmentKey Key(std::size_t index) {
        // The first segment is the first of its name.
        if (index == 0) return {message_.SegmentName(0), 1};
        if (counted_.empty()) message_.SegmentOccurrences(counted_);
        return {message_.SegmentName(index), counted_[index]};
    }

private:
    const RawMessage& message_;
    std::vector<int> counted_;
};

// Whether the two messages hold segments of the same names in the same order:
// each segment of one then pairs with the one at its index in the other.
bool SameSegmentNames(const RawMessage& a, const RawMessage& b) {
    if (a.SegmentCount() != b.SegmentCount()) return false;
    for (std::size_t i = 0; i < a.SegmentCount(); ++i) {
        if (!SegmentKey::SameName(a.SegmentName(i), b.SegmentName(i))) return false;
    }
    return true;
}

// Compares two messages segment by segment.
class SegmentComparison {
public:
    SegmentComparison(const RawMessage& a, const RawMessage& b,
                      const std::vector<PlacePattern>& ignore,
                      std::vector<PlaceDifference>& differences)
        : a_(a),
          b_(b),
          same_delimiters_(a.Delims() == b.Delims()),
          fields_(a, b, ignore, differences) {
        // Room for the fields of most segments, made once for the pair.
        a_fields_.reserve(64);
        b_fields_.reserve(64);
    }

    void Run() {
        if (SameSegmentNames(a_, b_)) {
            InOrder();
        } else {
            ByKey();
        }
    }

private:
    // Segments of one name and occurrence stand at one index in both.
    void InOrder() {
        Occurrences occurrences(a_);
        for (std::size_t i = 0; i < a_.SegmentCount(); ++i) {
            if (!SameLine(i, i)) Compare(occurrences.Key(i), i, i);
        }
    }

    // Each segment of A with the one of B of its name and occurrence, then
    // those of B that A lacks.
    void ByKey() {
        const std::vector<SegmentKey> a_keys = SegmentKeys(a_);
        const std::vector<SegmentKey> b_keys = SegmentKeys(b_);
        for (std::size_t i = 0; i < a_keys.size(); ++i) {
            const auto j = std::find(b_keys.begin(), b_keys.end(), a_keys[i]);
            if (j == b_keys.end()) {
                Compare(a_keys[i], i, std::nullopt);
            } else if (const auto in_b = static_cast<std::size_t>(j - b_keys.begin());
                       !SameLine(i, in_b)) {
                Compare(a_keys[i], i, in_b);
            }
        }
        for (std::size_t j = 0; j < b_keys.size(); ++j) {
            if (std::find(a_keys.begin(), a_keys.end(), b_keys[j]) == a_keys.end()) {
                Compare(b_keys[j], std::nullopt, j);
            }
        }
    }

    // Bytes written alike mean values alike only under the same delimiters.
    bool SameLine(std::size_t in_a, std::size_t in_b) const {
        return same_delimiters_ && a_.SegmentLine(in_a) == b_.SegmentLine(in_b);
    }

    void Compare(const SegmentKey& key, std::optional<std::size_t> in_a,
                 std::optional<std::size_t> in_b) {
        a_fields_.clear();
        b_fields_.clear();
        if (in_a) SegmentFields(a_, *in_a, a_fields_);
        if (in_b) SegmentFields(b_, *in_b, b_fields_);
        const bool header = key.name == "MSH" && key.occurrence == 1 &&
                            (in_a ? *in_a == 0 && a_.HasHeader() : *in_b == 0 && b_.HasHeader());
        for (std::size_t f = 0; f < std::max(a_fields_.size(), b_fields_.size()); ++f) {
            const std::string_view a_raw = f < a_fields_.size() ? a_fields_[f] : std::string_view();
            const std::string_view b_raw = f < b_fields_.size() ? b_fields_[f] : std::string_view();
            if (same_delimiters_ && a_raw == b_raw) continue;
            fields_.Compare(key, static_cast<int>(f + 1), a_raw, b_raw, header && f < 2);
        }
    }

    const RawMessage& a_;
    const RawMessage& b_;
    bool same_delimiters_;
    FieldComparison fields_;
    std::vector<std::string_view> a_fields_;
    std::vector<std::string_view> b_fields_;
};

}  // namespace

std::vector<PlaceDifference> CompareMessages(const RawMessage& a, const RawMessage& b,
                                             const std::vector<PlacePattern>& ignore) {
    std::vector<PlaceDifference> differences;
    SegmentComparison(a, b, ignore, differences).Run();
    return differences;
}

}  // namespace qax
