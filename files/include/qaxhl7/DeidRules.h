// What de-identification does at each place of a message: rules of one line
// each, "PLACE ACTION", PLACE a place where [*] stands for every occurrence or
// repetition ("PID-5[*].1 name"), or "*" for every value.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <qaxhl7/PlacePattern.h>

namespace qax {

enum class DeidAction : std::uint8_t {
    Keep,   // the value stays as it is
    Clear,  // the value is emptied
    Hash,   // a keyed surrogate of the same shape
    Name,   // a surrogate name from a built-in list
    Shift,  // a date moved by the patient's number of days
    Scrub,  // free text: the message's names and identifiers in it replaced
};

std::string_view ActionName(DeidAction action) noexcept;

struct DeidRule {
    PlacePattern pattern;
    DeidAction action = DeidAction::Keep;
    bool from_defaults = false;

    // "PLACE ACTION", as a rules file writes it.
    std::string ToString() const;
};

// The fields of a segment that a rule other than keep or scrub names: the only
// ones whose values a rewrite visits one by one.
struct RewrittenFields {
    bool all = false;       // every field
    std::uint64_t low = 0;  // bit N: field N, below 64
    bool high = false;      // a field of 64 or more (each of them counted in)

    bool Has(int field) const noexcept {
        if (all) return true;
        return field < 64 ? ((low >> field) & 1U) != 0 : high;
    }
};

// The rules in force: the default ones, then those of a rules file. The rule
// that decides for a value is, among those that cover it, one of the rules
// file when any covers it, else a default one; within each, the one that
// names the value most closely (PlacePattern::Precision), the later one of two
// as close.
class DeidRules {
public:
    // The default rules: names, identifiers, addresses below the state, phone
    // numbers and e-mail, dates other than the year, account and insurance
    // numbers of the patient and of the people the message names beside the
    // patient (next of kin, guarantor, insured), and every other value
    // scrubbed of the message's names and identifiers ("* scrub").
    static DeidRules Defaults();
    // No rule: every value kept.
    DeidRules() = default;

    // Adds the rules of a rules file: one "PLACE ACTION" a line; blank lines and
    // lines starting with '#' are passed over. Throws std::invalid_argument
    // naming the line and its fault.
    void Read(std::istream& in, std::string_view name);
    void Add(DeidRule rule);

    // Index of the rule that decides for the value at `place`; -1 when none
    // covers it (the value is kept).
    int Find(const Place& place) const;

    // A value of a message with the rule that decides for it.
    struct Covered {
        Place place;        // to the subcomponent
        std::size_t begin;  // of its raw text in the message's bytes
        std::size_t end;
        int rule;
    };
    // Every non-empty value of `message` (MSH-1 and MSH-2 left out) that a rule
    // naming its segment covers, or any value when a "*" rule does more than
    // keep or scrub; each with the rule that decides for it, in message order.
    std::vector<Covered> CoveredValues(const RawMessage& message) const;
    const std::vector<DeidRule>& Rules() const noexcept { return rules_; }
    // The fields of occurrence `occurrence` (from 1) of segment `name` that a
    // rule other than keep or scrub names.
    RewrittenFields Rewritten(std::string_view name, int occurrence) const;
    // Whether a rule names an occurrence of segment `name` (PID[2]-3, MSH-7):
    // else every occurrence of it has the same rules.
    bool NamesOccurrence(std::string_view name) const;

private:
    // Whether rule `a` decides over rule `b` where both cover a value.
    bool Decides(int a, int b) const;
    // Calls `each` for every value that a rule naming segment `index` covers.
    template <class Each>
    void ForEachNamed(const RawMessage& message, std::size_t index, int occurrence,
                      Each&& each) const;

    std::vector<DeidRule> rules_;
    std::vector<int> any_segment_;       // "*" rules
    bool any_segment_rewrites_ = false;  // a "*" rule does more than keep or scrub
    std::map<std::string, std::vector<int>, std::less<>> by_segment_;  // the others
};

// The rule that decides for a value, remembered by place: for the code that
// asks for every value of many messages, where DeidRules::Find would try every
// rule of the segment each time. One object is not to be used by several
// threads at once.
class RuleLookup {
public:
    explicit RuleLookup(const DeidRules& rules);

    // The rules of the first repetition's first subcomponents, by field and
    // component, for a segment; -2 where not asked for yet.
    static constexpr int kTableFields = 64;
    static constexpr int kTableComponents = 16;
    using Table = std::array<std::int16_t, kTableFields * kTableComponents>;

    // A segment of a message, as Find takes it; valid until For is asked for
    // another.
    struct Segment {
        std::string_view name;
        int occurrence;
        std::uint64_t key;                 // 0 when its values are not remembered
        Table* table;                      // nullptr when its values are not remembered
        const RewrittenFields* rewritten;  // DeidRules::Rewritten of the segment
    };
    Segment For(std::string_view name, int occurrence);
    // DeidRules::Find of the value at field, repetition, component and
    // subcomponent (each from 1) of the segment.
    int Find(const Segment& segment, int field, int repetition, int component, int subcomponent) {
        if (segment.table != nullptr && repetition == 1 && subcomponent == 1 &&
            field < kTableFields && component < kTableComponents) {
            std::int16_t& rule = (*segment.table)[field * kTableComponents + component];
            if (rule == -2) {
                rule = static_cast<std::int16_t>(FindSlot(segment, field, 1, component, 1));
            }
            return rule;
        }
        return FindSlot(segment, field, repetition, component, subcomponent);
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        int rule = -1;
    };
    int FindSlot(const Segment& segment, int field, int repetition, int component,
                 int subcomponent);
    const DeidRules& rules_;
    std::vector<std::pair<std::uint32_t, bool>> names_;  // whether a rule names an occurrence
    struct Known {
        Table table;
        RewrittenFields rewritten;
    };
    std::vector<Slot> slots_;                                           // by a hash of the place
    std::unordered_map<std::uint64_t, std::unique_ptr<Known>> tables_;  // by segment key
    RewrittenFields unknown_;  // of the last segment asked for without a key
};

}  // namespace qax
