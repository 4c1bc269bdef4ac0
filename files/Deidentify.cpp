#include <qaxhl7/Deidentify.h>

#include <algorithm>
#include <bitset>
#include <iterator>
#include <optional>
#include <utility>

namespace qax {

namespace {

// Surrogate caches are emptied when they reach this many values: memory stays
// bounded on any file, and a value met again is only hashed again.
constexpr std::size_t kCacheLimit = std::size_t{1} << 16;
// Names and identifiers shorter than this are not looked for in free text.
constexpr std::size_t kShortestIdentifier = 3;

char Lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = Lower(c);
    return lowered;
}

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           static_cast<unsigned char>(c) >= 0x80;
}
// Whether two characters side by side belong to one run of digits or letters.
bool SameRun(char a, char b) noexcept {
    return (IsDigit(a) && IsDigit(b)) || (IsLetter(a) && IsLetter(b));
}

// The patient's identifier, which a patient's number of days comes from.
std::string PatientIdentifier(const RawMessage& message) {
    for (const char* text : {"PID-3.1", "PID-2.1", "PID-4.1", "MRG-1.1"}) {
        std::string value = message.Decoded(Place::Parse(text));
        if (!value.empty()) return value;
    }
    return {};
}

// The value (to the subcomponent) whose raw text holds the byte at `offset`,
// with its place; nullopt for a segment's name, a delimiter, MSH-1 and MSH-2.
std::optional<DeidRules::Covered> ValueAt(const RawMessage& message, std::size_t offset) {
    const char* const bytes = message.Bytes().data();
    for (std::size_t index = 0; index < message.SegmentCount(); ++index) {
        const std::string_view line = message.SegmentLine(index);
        const auto begin = static_cast<std::size_t>(line.data() - bytes);
        if (offset < begin || offset >= begin + line.size()) continue;
        const std::string_view name = message.SegmentName(index);
        const std::size_t at = offset - begin;
        if (at <= name.size()) return std::nullopt;
        const Delimiters& d = message.Delims();
        const bool header = index == 0 && message.HasHeader();
        int occurrence = 1;
        for (std::size_t other = 0; other < index; ++other) {
            occurrence += message.SegmentName(other) == name ? 1 : 0;
        }
        Place place{std::string(name), occurrence, header ? 1 : 0, 1, 1, 1};
        std::size_t value_begin = name.size() + 1;
        for (std::size_t i = name.size(); i < at; ++i) {
            const char c = line[i];
            const bool in_encoding_characters = header && place.field == 2;
            if (c == d.field) {
                place = Place{place.segment, occurrence, place.field + 1, 1, 1, 1};
            } else if (in_encoding_characters) {
                continue;
            } else if (c == d.repetition) {
                place = Place{place.segment, occurrence, place.field, place.repetition + 1, 1, 1};
            } else if (c == d.component) {
                ++place.component;
                place.subcomponent = 1;
            } else if (c == d.subcomponent) {
                ++place.subcomponent;
            } else {
                continue;
            }
            value_begin = i + 1;
        }
        if (header && place.field <= 2) return std::nullopt;
        const char c = line[at];
        if (c == d.field || c == d.repetition || c == d.component || c == d.subcomponent) {
            return std::nullopt;
        }
        std::size_t value_end = at;
        while (value_end < line.size()) {
            const char e = line[value_end];
            if (e == d.field || e == d.repetition || e == d.component || e == d.subcomponent) break;
            ++value_end;
        }
        return DeidRules::Covered{std::move(place), begin + value_begin, begin + value_end, -1};
    }
    return std::nullopt;
}

}  // namespace

Deidentifier::Deidentifier(DeidRules rules, std::string_view key, bool utf8)
    : rules_(std::move(rules)), surrogates_(key), utf8_(utf8), changed_(rules_.Rules().size()) {
    for (const DeidRule& rule : rules_.Rules()) {
        scrubs_ = scrubs_ || rule.action == DeidAction::Scrub;
    }
}

void Deidentifier::SetUtf8(bool utf8) {
    if (utf8 == utf8_) return;
    utf8_ = utf8;
    hashes_.clear();  // their shapes were made for the other encoding
}

const std::string& Deidentifier::Cached(std::unordered_map<std::string, std::string>& cache,
                                        const std::string& value, DeidAction action) {
    if (const auto it = cache.find(value); it != cache.end()) return it->second;
    if (cache.size() >= kCacheLimit) cache.clear();
    std::string surrogate =
        action == DeidAction::Name ? surrogates_.Name(value) : surrogates_.SameShape(value, utf8_);
    return cache.emplace(value, std::move(surrogate)).first->second;
}

std::string Deidentifier::Surrogate(DeidAction action, const std::string& value, int days) {
    switch (action) {
        case DeidAction::Clear:
            return {};
        case DeidAction::Hash:
            return Cached(hashes_, value, action);
        case DeidAction::Name:
            return Cached(names_, value, action);
        case DeidAction::Shift:
            if (std::optional<std::string> moved = ShiftDate(value, days)) return *moved;
            return Cached(hashes_, value, DeidAction::Hash);
        case DeidAction::Keep:
        case DeidAction::Scrub:
            break;
    }
    return value;
}

std::string Deidentifier::Scrubbed(std::string_view text) const {
    const std::string lowered = Lowered(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // identifiers_ is sorted longest first: the longest match wins.
        const Identifier* match = nullptr;
        for (const Identifier& identifier : identifiers_) {
            if (lowered.compare(at, identifier.lowered.size(), identifier.lowered) == 0) {
                match = &identifier;
                break;
            }
        }
        if (match != nullptr) {
            out += match->surrogate;
            at += match->lowered.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

std::vector<std::size_t> Deidentifier::IdentifierOffsets(std::string_view bytes,
                                                         const std::vector<Edit>& edits) {
    // One pass over the bytes the edits leave: a table of the identifiers'
    // first two characters says where one may start.
    auto pair = [](char a, char b) {
        return (static_cast<std::size_t>(static_cast<unsigned char>(Lower(a))) << 8) |
               static_cast<unsigned char>(Lower(b));
    };
    std::bitset<256> first;
    for (const Identifier& identifier : identifiers_) {
        first.set(static_cast<unsigned char>(identifier.lowered_raw[0]));
        starts_.set(pair(identifier.lowered_raw[0], identifier.lowered_raw[1]));
    }
    std::vector<std::size_t> offsets;
    auto edit = edits.begin();
    for (std::size_t at = 0; at + kShortestIdentifier <= bytes.size(); ++at) {
        if (edit != edits.end() && at >= edit->begin) {
            at = std::max(at, edit->end);
            ++edit;
            if (at + kShortestIdentifier > bytes.size()) break;
        }
        if (!first.test(static_cast<unsigned char>(Lower(bytes[at]))) ||
            !starts_.test(pair(bytes[at], bytes[at + 1]))) {
            continue;
        }
        for (const Identifier& identifier : identifiers_) {
            const std::string& raw = identifier.lowered_raw;
            if (at + raw.size() > bytes.size()) continue;
            std::size_t i = 0;
            while (i < raw.size() && Lower(bytes[at + i]) == raw[i]) ++i;
            if (i == raw.size()) {
                offsets.push_back(at);
                break;
            }
        }
    }
    for (const Identifier& identifier : identifiers_) {
        starts_.reset(pair(identifier.lowered_raw[0], identifier.lowered_raw[1]));
    }
    return offsets;
}

void Deidentifier::AddIdentifier(std::string_view value, std::string_view raw,
                                 const std::string& surrogate) {
    std::string lowered = Lowered(value);
    for (const Identifier& identifier : identifiers_) {
        if (identifier.lowered == lowered) return;
    }
    identifiers_.push_back({std::move(lowered), Lowered(raw), surrogate});
}

void Deidentifier::Scrub(const RawMessage& message, const std::vector<DeidRules::Covered>& covered,
                         std::vector<Edit>& edits) {
    if (identifiers_.empty() || !scrubs_) return;
    std::sort(identifiers_.begin(), identifiers_.end(),
              [](const auto& a, const auto& b) { return a.lowered.size() > b.lowered.size(); });
    const std::string& bytes = message.Bytes();
    const std::vector<std::size_t> offsets = IdentifierOffsets(bytes, edits);
    // The values the identifiers stand in, by their start, once each.
    std::vector<DeidRules::Covered> values;
    for (const std::size_t at : offsets) {
        const auto edited =
            std::upper_bound(edits.begin(), edits.end(), at,
                             [](std::size_t x, const Edit& e) { return x < e.begin; });
        if (edited != edits.begin() && at < std::prev(edited)->end) continue;
        std::optional<DeidRules::Covered> value = ValueAt(message, at);
        if (!value || (!values.empty() && values.back().begin == value->begin)) continue;
        const auto named = std::lower_bound(
            covered.begin(), covered.end(), value->begin,
            [](const DeidRules::Covered& c, std::size_t x) { return c.begin < x; });
        value->rule = named != covered.end() && named->begin == value->begin
                          ? named->rule
                          : rules_.Find(value->place);
        if (value->rule >= 0 &&
            rules_.Rules()[static_cast<std::size_t>(value->rule)].action == DeidAction::Scrub) {
            values.push_back(*std::move(value));
        }
    }
    const Delimiters& delims = message.Delims();
    for (const DeidRules::Covered& value : values) {
        const std::string text = DecodeEscapes(
            std::string_view(bytes).substr(value.begin, value.end - value.begin), delims);
        const std::string scrubbed = Scrubbed(text);
        if (scrubbed == text) continue;
        edits.push_back({value.begin, value.end, EncodeEscapes(scrubbed, delims)});
        ++changed_[static_cast<std::size_t>(value.rule)];
    }
}

std::string Deidentifier::Rewrite(std::string_view text) {
    const RawMessage message{std::string(text)};
    const std::string& bytes = message.Bytes();
    const std::vector<DeidRules::Covered> covered = rules_.CoveredValues(message);
    identifiers_.clear();
    std::vector<Edit> edits;
    const Delimiters& delims = message.Delims();
    std::optional<int> days;
    for (const DeidRules::Covered& value : covered) {
        const DeidAction action = rules_.Rules()[static_cast<std::size_t>(value.rule)].action;
        if (action == DeidAction::Keep || action == DeidAction::Scrub) continue;
        if (action == DeidAction::Shift && !days) {
            days = surrogates_.DayShift(PatientIdentifier(message));
        }
        const std::string_view raw =
            std::string_view(bytes).substr(value.begin, value.end - value.begin);
        const std::string decoded = DecodeEscapes(raw, delims);
        std::string surrogate = Surrogate(action, decoded, days.value_or(0));
        if (surrogate == decoded) continue;
        if ((action == DeidAction::Hash || action == DeidAction::Name) &&
            decoded.size() >= kShortestIdentifier && raw.size() >= kShortestIdentifier) {
            AddIdentifier(decoded, raw, surrogate);
        }
        edits.push_back({value.begin, value.end, EncodeEscapes(surrogate, delims)});
        ++changed_[static_cast<std::size_t>(value.rule)];
    }
    Scrub(message, covered, edits);
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(bytes.size() + 16);
    std::size_t copied = 0;
    for (const Edit& edit : edits) {
        out.append(bytes, copied, edit.begin - copied);
        out += edit.raw;
        copied = edit.end;
    }
    out.append(bytes, copied, std::string::npos);
    return out;
}

std::vector<IdentifyingValue> IdentifyingValues(const RawMessage& message, const DeidRules& rules) {
    std::vector<IdentifyingValue> values;
    for (const DeidRules::Covered& value : rules.CoveredValues(message)) {
        const DeidAction action = rules.Rules()[static_cast<std::size_t>(value.rule)].action;
        if (action == DeidAction::Keep || action == DeidAction::Scrub) continue;
        std::string decoded = DecodeEscapes(
            std::string_view(message.Bytes()).substr(value.begin, value.end - value.begin),
            message.Delims());
        if (decoded.size() < kShortestIdentifier) continue;
        // A year alone says no more than the year.
        if (action == DeidAction::Shift && ShiftDate(decoded, 1) == decoded) continue;
        values.push_back({value.place, std::move(decoded), action == DeidAction::Shift});
    }
    return values;
}

const IdentifyingValue* FindIdentifyingValue(const std::vector<IdentifyingValue>& values,
                                             const RawMessage& written, const DeidRules& rules) {
    const std::string_view bytes = written.Bytes();
    std::vector<DeidRules::Covered> moved = rules.CoveredValues(written);
    std::erase_if(moved, [&](const DeidRules::Covered& value) {
        return rules.Rules()[static_cast<std::size_t>(value.rule)].action != DeidAction::Shift;
    });
    auto in_moved_date = [&](std::size_t at) {
        const auto after = std::upper_bound(
            moved.begin(), moved.end(), at,
            [](std::size_t x, const DeidRules::Covered& value) { return x < value.begin; });
        return after != moved.begin() && at < std::prev(after)->end;
    };
    for (const IdentifyingValue& value : values) {
        std::string raw;
        try {
            raw = EncodeEscapes(value.value, written.Delims());
        } catch (const std::invalid_argument&) {
            raw = value.value;
        }
        for (std::size_t at = bytes.find(raw); at != std::string_view::npos;
             at = bytes.find(raw, at + 1)) {
            const bool inside_before = at > 0 && SameRun(bytes[at - 1], raw.front());
            const std::size_t end = at + raw.size();
            const bool inside_after = end < bytes.size() && SameRun(raw.back(), bytes[end]);
            if (inside_before || inside_after || (value.date && in_moved_date(at))) continue;
            return &value;
        }
    }
    return nullptr;
}

}  // namespace qax
