/*
 * Reads de-identification rules, each a place pattern with an action, and decides which rule
 * governs a value of a message. A rule is known by its index in rules_: Add stores it there and
 * files the index under its segment name or in any_segment_, so a lookup tries only rules that
 * could apply. Find settles one place, CoveredValues a whole message, and both leave conflicts to
 * Decides. RuleLookup keeps answers of Find and Rewritten for reuse and does not drop them when a
 * rule is added, so the rules must be complete before its first lookup.
 */
#include <qaxhl7/DeidRules.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <qaxhl7/SegmentFields.h>

namespace qax {

namespace {

// The default rules, written as a rules file. The patient (PID, PD1, MRG), the
// people a message names beside the patient (NK1, GT1, IN1), the visit (PV1,
// PV2), the orders and results, the appointments and the site's own segments.
constexpr std::string_view kDefaultRules = R"(
* scrub
MSH-7 shift
EVN-2 shift
EVN-3 shift
EVN-6 shift
PID[*]-2.1 hash
PID[*]-3[*].1 hash
PID[*]-4[*].1 hash
PID[*]-5[*].1 name
PID[*]-5[*].2 name
PID[*]-5[*].3 name
PID[*]-6[*].1 name
PID[*]-6[*].2 name
PID[*]-7 shift
PID[*]-9[*].1 name
PID[*]-9[*].2 name
PID[*]-9[*].3 name
PID[*]-11[*].1 hash
PID[*]-11[*].2 hash
PID[*]-11[*].3 hash
PID[*]-11[*].5 hash
PID[*]-11[*].9 hash
PID[*]-12 hash
PID[*]-13[*].1 hash
PID[*]-13[*].4 hash
PID[*]-13[*].6 hash
PID[*]-13[*].7 hash
PID[*]-13[*].8 hash
PID[*]-14[*].1 hash
PID[*]-14[*].4 hash
PID[*]-14[*].6 hash
PID[*]-14[*].7 hash
PID[*]-14[*].8 hash
PID[*]-18.1 hash
PID[*]-19 hash
PID[*]-20.1 hash
PID[*]-21[*].1 hash
PID[*]-23 hash
PID[*]-29 shift
PD1[*]-4[*].1 hash
MRG[*]-1[*].1 hash
MRG[*]-2[*].1 hash
MRG[*]-3.1 hash
MRG[*]-4.1 hash
MRG[*]-5.1 hash
MRG[*]-6.1 hash
MRG[*]-7[*].1 name
MRG[*]-7[*].2 name
MRG[*]-7[*].3 name
NK1[*]-2[*].1 name
NK1[*]-2[*].2 name
NK1[*]-2[*].3 name
NK1[*]-4[*].1 hash
NK1[*]-4[*].2 hash
NK1[*]-4[*].3 hash
NK1[*]-4[*].5 hash
NK1[*]-5[*].1 hash
NK1[*]-5[*].4 hash
NK1[*]-5[*].6 hash
NK1[*]-5[*].7 hash
NK1[*]-6[*].1 hash
NK1[*]-6[*].4 hash
NK1[*]-6[*].6 hash
NK1[*]-6[*].7 hash
NK1[*]-8 shift
NK1[*]-9 shift
NK1[*]-16 shift
NK1[*]-30[*].1 name
NK1[*]-30[*].2 name
NK1[*]-31[*].1 hash
NK1[*]-37 hash
GT1[*]-2[*].1 hash
GT1[*]-3[*].1 name
GT1[*]-3[*].2 name
GT1[*]-3[*].3 name
GT1[*]-5[*].1 hash
GT1[*]-5[*].2 hash
GT1[*]-5[*].3 hash
GT1[*]-5[*].5 hash
GT1[*]-6[*].1 hash
GT1[*]-6[*].4 hash
GT1[*]-6[*].6 hash
GT1[*]-6[*].7 hash
GT1[*]-7[*].1 hash
GT1[*]-7[*].4 hash
GT1[*]-7[*].6 hash
GT1[*]-7[*].7 hash
GT1[*]-8 shift
GT1[*]-12 hash
GT1[*]-13 shift
GT1[*]-14 shift
IN1[*]-8 hash
IN1[*]-12 shift
IN1[*]-13 shift
IN1[*]-16[*].1 name
IN1[*]-16[*].2 name
IN1[*]-16[*].3 name
IN1[*]-18 shift
IN1[*]-19[*].1 hash
IN1[*]-19[*].2 hash
IN1[*]-19[*].3 hash
IN1[*]-19[*].5 hash
IN1[*]-36 hash
IN1[*]-49[*].1 hash
PV1[*]-19.1 hash
PV1[*]-44 shift
PV1[*]-45 shift
PV1[*]-50.1 hash
PV2[*]-8 shift
PV2[*]-9 shift
ORC[*]-9 shift
OBR[*]-6 shift
OBR[*]-7 shift
OBR[*]-8 shift
OBR[*]-14 shift
OBR[*]-22 shift
OBX[*]-12 shift
OBX[*]-14 shift
DG1[*]-5 shift
SCH[*]-11[*].4 shift
SCH[*]-11[*].5 shift
AIS[*]-4 shift
AIG[*]-8 shift
AIL[*]-6 shift
AIP[*]-6 shift
ZI1[*]-2 hash
ZI1[*]-4 shift
ZI1[*]-5 hash
ZI1[*]-14 hash
ZI1[*]-15 shift
ZI1[*]-16 shift
ZI1[*]-17 shift
ZI1[*]-20 shift
ZI1[*]-26 shift
)";

bool IsBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

constexpr DeidAction kActions[] = {DeidAction::Keep, DeidAction::Clear, DeidAction::Hash,
                                   DeidAction::Name, DeidAction::Shift, DeidAction::Scrub};

}  // namespace

std::string_view ActionName(DeidAction action) noexcept {
    switch (action) {
        case DeidAction::Keep:
            return "keep";
        case DeidAction::Clear:
            return "clear";
        case DeidAction::Hash:
            return "hash";
        case DeidAction::Name:
            return "name";
        case DeidAction::Shift:
            return "shift";
        case DeidAction::Scrub:
            return "scrub";
    }
    return "keep";
}

std::string DeidRule::ToString() const {
    return pattern.ToString() + " " + std::string(ActionName(action));
}

// Read leaves from_defaults false, so the flag is set afterwards on every rule. Rules read into
// the returned object later keep it false and win over the built-in ones in Decides, whatever
// their precision.
DeidRules DeidRules::Defaults() {
    DeidRules rules;
    std::istringstream in{std::string(kDefaultRules)};
    rules.Read(in, "default rules");
    for (DeidRule& rule : rules.rules_) rule.from_defaults = true;
    return rules;
}

// Adds to the rules already held. The first bad line throws std::invalid_argument with the source
// name and the line's number, counted from 1 with blank and '#' lines included; rules from the
// lines before it stay.
void DeidRules::Read(std::istream& in, std::string_view name) {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string_view text = Trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        auto fail = [&](const std::string& why) {
            throw std::invalid_argument(std::string(name) + ", line " + std::to_string(number) +
                                        ": " + why);
        };
        const std::size_t blank = text.find_first_of(" \t");
        if (blank == std::string_view::npos) fail("a rule is PLACE ACTION, e.g. 'PID-5[*].1 name'");
        std::string error;
        std::optional<PlacePattern> pattern = PlacePattern::TryParse(text.substr(0, blank), &error);
        if (!pattern) fail(error);
        // The first blank ends the place and all the rest is the action, so 'PID-7   shift' gives
        // 'shift', while a remark after the action, as in 'PID-7 shift # date', gives 'shift #
        // date' and is refused.
        const std::string_view action_name = Trimmed(text.substr(blank));
        DeidRule rule{*pattern, DeidAction::Keep, false};
        bool known = false;
        for (const DeidAction action : kActions) {
            if (ActionName(action) == action_name) {
                rule.action = action;
                known = true;
            }
        }
        if (!known) {
            fail("unknown action '" + std::string(action_name) +
                 "' (keep, clear, hash, name, shift or scrub)");
        }
        Add(std::move(rule));
    }
}

// Indexes grow in the order rules are added, which Decides uses as its last tie-break. The rule is
// moved into rules_ last because its pattern and action are read before that.
void DeidRules::Add(DeidRule rule) {
    const int index = static_cast<int>(rules_.size());
    if (rule.pattern.any_segment) {
        any_segment_.push_back(index);
        // Keep and Scrub are left out because neither edits a value by its place. With '* scrub'
        // alone the flag stays false, and segments that no rule names can still be passed over.
        any_segment_rewrites_ = any_segment_rewrites_ || (rule.action != DeidAction::Keep &&
                                                          rule.action != DeidAction::Scrub);
    } else {
        by_segment_[rule.pattern.place.segment].push_back(index);
    }
    rules_.push_back(std::move(rule));
}

// An added rule beats a default one, then the more precise pattern wins, then the one added later.
// So '* keep' read after Defaults() overrides every default rule. Two different indexes never tie,
// so the outcome does not depend on the order in which rules are compared.
bool DeidRules::Decides(int a, int b) const {
    const DeidRule& rule_a = rules_[static_cast<std::size_t>(a)];
    const DeidRule& rule_b = rules_[static_cast<std::size_t>(b)];
    if (rule_a.from_defaults != rule_b.from_defaults) return !rule_a.from_defaults;
    const int a_precision = rule_a.pattern.Precision();
    const int b_precision = rule_b.pattern.Precision();
    if (a_precision != b_precision) return a_precision > b_precision;
    return a > b;
}

// Hands `each` every non-empty value that the rules naming this segment cover, with its byte range
// in the message. A value covered by several rules comes once per rule. Rules for any segment are
// not reported by index here: CoveredValues weighs them afterwards.
template <class Each>
void DeidRules::ForEachNamed(const RawMessage& message, std::size_t index, int occurrence,
                             Each&& each) const {
    const std::string_view name = message.SegmentName(index);
    const auto named = by_segment_.find(name);
    const bool all = any_segment_rewrites_;
    if (named == by_segment_.end() && !all) return;
    const Delimiters& delims = message.Delims();
    const bool header = index == 0 && message.HasHeader();
    const std::vector<std::string_view> fields = SegmentFields(message, index);
    const char* const bytes = message.Bytes().data();
    // The values of one field that a place (field and below) names, at any
    // repetition when `any_repetition`.
    auto field_values = [&](int rule, int field, const Place& at, bool any_repetition) {
        // The first two fields of a header hold the delimiters themselves, so they are no values
        // to cut or report.
        if (header && field <= 2) return;
        if (field > static_cast<int>(fields.size())) return;
        const std::string_view raw = fields[static_cast<std::size_t>(field - 1)];
        if (raw.empty()) return;
        ForEachPiece(raw, delims.repetition, [&](int repetition, std::string_view value) {
            // The callback's result says whether to go on: true while the wanted piece is still
            // ahead, false once it is past, which saves cutting the rest of a long field.
            if (!any_repetition && repetition != at.repetition) return repetition < at.repetition;
            // A value not split further is named without the parts it lacks.
            const bool components = value.find(delims.component) != std::string_view::npos;
            ForEachPiece(value, delims.component, [&](int component, std::string_view part) {
                if (at.component > 0 && component != at.component) {
                    return component < at.component;
                }
                const bool subcomponents = part.find(delims.subcomponent) != std::string_view::npos;
                ForEachPiece(
                    part, delims.subcomponent, [&](int subcomponent, std::string_view piece) {
                        if (at.subcomponent > 0 && subcomponent != at.subcomponent) {
                            return subcomponent < at.subcomponent;
                        }
                        if (!piece.empty()) {
                            // A level that is not split is written as 0. With '^' between
                            // components and '&' between subcomponents, a lone 'A' has component 0
                            // and subcomponent 0, the 'B' of 'A^B' has 2 and 0, and the 'A' of
                            // 'A&B' has 1 and 1.
                            Place place{std::string(name),
                                        occurrence,
                                        field,
                                        repetition,
                                        components || subcomponents ? component : 0,
                                        subcomponents ? subcomponent : 0};
                            const auto begin = static_cast<std::size_t>(piece.data() - bytes);
                            each(std::move(place), begin, begin + piece.size(), rule);
                        }
                        return true;
                    });
                return true;
            });
            return true;
        });
    };
    // One editing rule for any segment makes every value matter, so all are listed once with rule
    // -1 and the caller finds the rule itself.
    if (all) {
        Place every;
        for (int field = 1; field <= static_cast<int>(fields.size()); ++field)
            field_values(-1, field, every, true);
        return;
    }
    for (const int rule : named->second) {
        const PlacePattern& pattern = rules_[static_cast<std::size_t>(rule)].pattern;
        if (!pattern.any_occurrence && pattern.place.segment_index != occurrence) continue;
        if (pattern.place.field > 0) {
            field_values(rule, pattern.place.field, pattern.place, pattern.any_repetition);
            continue;
        }
        // A rule without a field covers the whole segment, in all repetitions of its fields.
        for (int field = 1; field <= static_cast<int>(fields.size()); ++field) {
            field_values(rule, field, pattern.place, true);
        }
    }
}

std::vector<DeidRules::Covered> DeidRules::CoveredValues(const RawMessage& message) const {
    std::vector<Covered> values;
    const std::vector<int> occurrences = message.SegmentOccurrences();
    for (std::size_t index = 0; index < message.SegmentCount(); ++index) {
        ForEachNamed(message, index, occurrences[index],
                     [&](Place&& place, std::size_t begin, std::size_t end, int rule) {
                         values.push_back({std::move(place), begin, end, rule});
                     });
    }
    // One value named by several rules: the rule that decides, "*" rules too.
    std::stable_sort(values.begin(), values.end(),
                     [](const Covered& a, const Covered& b) { return a.begin < b.begin; });
    // Every rule cuts down to the same smallest pieces, so equal starts mean the same value.
    // Survivors are moved to the front in place: starts 10, 10, 24 leave two entries, the first
    // with the rule that wins.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (kept > 0 && values[kept - 1].begin == values[i].begin) {
            Covered& last = values[kept - 1];
            if (last.rule < 0 || Decides(values[i].rule, last.rule)) last.rule = values[i].rule;
            continue;
        }
        if (kept != i) values[kept] = std::move(values[i]);
        ++kept;
    }
    values.resize(kept);
    for (Covered& value : values) {
        // -1 marks a value listed without a rule; Find weighs named and any-segment rules
        // together.
        if (value.rule < 0) {
            value.rule = Find(value.place);
            continue;
        }
        // No Covers test is made here: a rule for any segment is taken to cover every value.
        for (const int rule : any_segment_) {
            if (Decides(rule, value.rule)) value.rule = rule;
        }
    }
    return values;
}

// Returns the index of the deciding rule, or -1 when no rule covers the place.
int DeidRules::Find(const Place& place) const {
    int found = -1;
    auto consider = [&](const std::vector<int>& indexes) {
        for (const int i : indexes) {
            const DeidRule& rule = rules_[static_cast<std::size_t>(i)];
            if (!rule.pattern.Covers(place)) continue;
            if (found < 0 || Decides(i, found)) {
                found = i;
            }
        }
    };
    consider(any_segment_);
    if (const auto it = by_segment_.find(place.segment); it != by_segment_.end()) {
        consider(it->second);
    }
    return found;
}

// Tells which fields hold something an action may edit, so the others need not be cut. Repetition
// and component are ignored, so a marked field can still turn out to have nothing to change. For
// PV2 the default rules name fields 8 and 9, which gives low = 256 + 512 = 768; fields from 64 up
// share the one flag high.
RewrittenFields DeidRules::Rewritten(std::string_view name, int occurrence) const {
    RewrittenFields fields;
    fields.all = any_segment_rewrites_;
    const auto named = by_segment_.find(name);
    if (fields.all || named == by_segment_.end()) return fields;
    for (const int index : named->second) {
        const DeidRule& rule = rules_[static_cast<std::size_t>(index)];
        if (rule.action == DeidAction::Keep || rule.action == DeidAction::Scrub) continue;
        if (!rule.pattern.any_occurrence && rule.pattern.place.segment_index != occurrence) {
            continue;
        }
        const int field = rule.pattern.place.field;
        if (field <= 0) {
            fields.all = true;
        } else if (field < 64) {
            fields.low |= std::uint64_t{1} << field;
        } else {
            fields.high = true;
        }
    }
    return fields;
}

// A rule that singles out one occurrence makes otherwise equal segments differ; RuleLookup::For
// asks this to know whether they can share a table.
bool DeidRules::NamesOccurrence(std::string_view name) const {
    const auto named = by_segment_.find(name);
    if (named == by_segment_.end()) return false;
    return std::any_of(named->second.begin(), named->second.end(), [&](int rule) {
        return !rules_[static_cast<std::size_t>(rule)].pattern.any_occurrence;
    });
}

namespace {

// A place is remembered by one number: the segment's three characters and
// occurrence, the field, repetition, component and subcomponent, each within
// the bits it is given.
constexpr int kSlotBits = 13;
// With 24 bits for the segment's characters, the widths add up to 24 + 8 + 10 + 8 + 7 + 7 = 64,
// exactly one key. Widening one means narrowing another.
constexpr int kOccurrenceBits = 8;
constexpr int kFieldBits = 10;
constexpr int kRepetitionBits = 8;
constexpr int kComponentBits = 7;
constexpr int kSubcomponentBits = 7;
constexpr std::size_t kMostTables = 1024;

bool Fits(int index, int bits) noexcept {
    return index >= 0 && index < (1 << bits);
}

}  // namespace

RuleLookup::RuleLookup(const DeidRules& rules)
    : rules_(rules), slots_(std::size_t{1} << kSlotBits) {}

// Prepares the lookups for one segment. Names that are not three characters long and occurrences
// beyond the key's range get key 0 and no table, so FindSlot asks the rules afresh each time; what
// unknown_ holds lasts until the next such call.
RuleLookup::Segment RuleLookup::For(std::string_view name, int occurrence) {
    auto unknown = [&] {
        unknown_ = rules_.Rewritten(name, occurrence);
        return Segment{name, occurrence, 0, nullptr, &unknown_};
    };
    if (name.size() != 3) return unknown();
    // 'PID' packs to 0x504944. The casts to unsigned char keep bytes from 0x80 up from spilling
    // sign bits into the others.
    const std::uint32_t packed = (std::uint32_t{static_cast<unsigned char>(name[0])} << 16) |
                                 (std::uint32_t{static_cast<unsigned char>(name[1])} << 8) |
                                 static_cast<unsigned char>(name[2]);
    if (packed == 0) return unknown();
    auto known = std::find_if(names_.begin(), names_.end(),
                              [&](const auto& entry) { return entry.first == packed; });
    if (known == names_.end()) {
        known = names_.insert(names_.end(), {packed, rules_.NamesOccurrence(name)});
    }
    // Occurrences alike for every rule share their places.
    const int counted = known->second ? occurrence : 0;
    if (!Fits(counted, kOccurrenceBits)) return unknown();
    const std::uint64_t key = (std::uint64_t{packed} << kOccurrenceBits) | std::uint64_t(counted);
    auto table = tables_.find(key);
    if (table == tables_.end()) {
        // Bounded whatever the segments of a file: the tables of a segment
        // are valid until For is asked for another.
        if (tables_.size() >= kMostTables) tables_.clear();
        table = tables_.emplace(key, std::make_unique<Known>()).first;
        // -2 is neither a rule index nor the -1 that Find gives for no rule, so it marks an entry
        // not looked up yet.
        table->second->table.fill(-2);
        table->second->rewritten = rules_.Rewritten(name, occurrence);
    }
    return {name, occurrence, key, &table->second->table, &table->second->rewritten};
}

int RuleLookup::FindSlot(const Segment& segment, int field, int repetition, int component,
                         int subcomponent) {
    auto find = [&] {
        return rules_.Find(Place{std::string(segment.name), segment.occurrence, field, repetition,
                                 component, subcomponent});
    };
    if (segment.key == 0 || !Fits(field, kFieldBits) || !Fits(repetition, kRepetitionBits) ||
        !Fits(component, kComponentBits) || !Fits(subcomponent, kSubcomponentBits)) {
        return find();
    }
    // For field 5, repetition 1, component 1 of a 'PID' counted as occurrence 0, the key is
    // 0x5049440001404080: name and occurrence fill the upper 32 bits, the place the lower 32.
    std::uint64_t key = segment.key;
    key = (key << kFieldBits) | static_cast<std::uint64_t>(field);
    key = (key << kRepetitionBits) | static_cast<std::uint64_t>(repetition);
    key = (key << kComponentBits) | static_cast<std::uint64_t>(component);
    key = (key << kSubcomponentBits) | static_cast<std::uint64_t>(subcomponent);
    // The top 13 bits of the product pick one of 8192 slots. Places that collide evict each other,
    // so the full key is compared before a slot's rule is used.
    Slot& slot = slots_[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits)];
    if (slot.key != key) slot = {key, find()};
    return slot.rule;
}

}  // namespace qax
