/*
 * Replaces the values that the rules choose in a message with surrogates, and can check a written
 * message for originals still in it. Rewrite first edits values by place and gathers the originals
 * of hashed and renamed ones as identifiers; if there is a scrub rule, a second pass replaces
 * those identifiers inside the values such a rule governs. Both passes only append to edits_,
 * whose ranges refer to the untouched input, and the output is put together at the end. The state
 * of the current message lives in members to reuse their memory, so one Deidentifier handles one
 * message at a time.
 */
#include <qaxhl7/Deidentify.h>

#include <algorithm>
#include <bitset>
#include <iterator>
#include <optional>
#include <utility>

namespace qax {

namespace {

// Surrogates are remembered in tables of this many values (a power of two),
// a value in the place its hash gives, in place of the one there: memory
// stays bounded on any file, and a value met again is at worst hashed again.
constexpr std::size_t kCacheSize = std::size_t{1} << 12;
// Names and identifiers shorter than this are not looked for in free text.
constexpr std::size_t kShortestIdentifier = 3;

// Only A to Z change, byte for byte, so a lowered text keeps its length and its offsets fit the
// original. Accented letters match only in the same case.
char Lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void AssignLowered(std::string& out, std::string_view text) {
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = Lower(text[i]);
}

std::string Lowered(std::string_view text) {
    std::string lowered;
    AssignLowered(lowered, text);
    return lowered;
}

// Whether `text` in lower case is `lowered`.
bool SameLowered(std::string_view lowered, std::string_view text) noexcept {
    if (lowered.size() != text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lowered[i] != Lower(text[i])) return false;
    }
    return true;
}

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}
// Bytes from 0x80 up count as letters, so accented letters, in one byte or several, do not end a
// run.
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
    // The order matters: the first non-empty place decides, and the number of days follows from
    // it. When all four are empty, so is the result.
    static const Place kPlaces[] = {Place::Parse("PID-3.1"), Place::Parse("PID-2.1"),
                                    Place::Parse("PID-4.1"), Place::Parse("MRG-1.1")};
    for (const Place& place : kPlaces) {
        std::string value = message.Decoded(place);
        if (!value.empty()) return value;
    }
    return {};
}

// The text of an escaped value: `raw` itself when it holds no escape, else
// decoded into `decoded`.
std::string_view DecodedView(std::string_view raw, const Delimiters& delims, std::string& decoded) {
    if (delims.escape == '\0' || raw.find(delims.escape) == std::string_view::npos) return raw;
    decoded = DecodeEscapes(raw, delims);
    return decoded;
}

// Appends to `out` a text escaped to read back as itself: the text itself when
// it holds no delimiter, escape, line end or NUL (`delimiter_bytes` of the same
// delimiters).
void AppendEscaped(std::string& out, std::string_view text, const Delimiters& delims,
                   const DelimiterBytes& delimiter_bytes) {
    for (const char c : text) {
        if (delimiter_bytes.Of(c) != DelimiterBytes::None || c == delims.escape || c == '\r' ||
            c == '\n' || c == '\0') {
            out += EncodeEscapes(text, delims);
            return;
        }
    }
    out += text;
}

}  // namespace

// lookup_ is built on the member rules_, since the parameter has been moved from. actions_ and
// changed_ run parallel to the rules, by the same index.
Deidentifier::Deidentifier(DeidRules rules, std::string_view key, bool utf8)
    : rules_(std::move(rules)),
      lookup_(rules_),
      surrogates_(key),
      utf8_(utf8),
      changed_(rules_.Rules().size()) {
    for (const DeidRule& rule : rules_.Rules()) {
        scrubs_ = scrubs_ || rule.action == DeidAction::Scrub;
        actions_.push_back(rule.action);
    }
}

// Name surrogates are made without regard to the encoding, so only the hash cache is emptied.
void Deidentifier::SetUtf8(bool utf8) {
    if (utf8 == utf8_) return;
    utf8_ = utf8;
    // Their shapes were made for the other encoding.
    for (CacheEntry& entry : hashes_) entry.used = false;
}

// The returned reference holds until another value takes the same slot. Hashes and names go to
// separate caches because an entry does not record which kind of surrogate it holds.
const std::string& Deidentifier::Cached(Cache& cache, std::string_view value, DeidAction action) {
    if (cache.empty()) cache.resize(kCacheSize);
    CacheEntry& entry = cache[ViewHash{}(value) & (kCacheSize - 1)];
    if (entry.used && entry.value == value) return entry.surrogate;
    entry.surrogate =
        action == DeidAction::Name ? surrogates_.Name(value) : surrogates_.SameShape(value, utf8_);
    entry.value.assign(value);
    entry.used = true;
    return entry.surrogate;
}

// The result is a view into a cache entry, shifted_ or `value` itself, so it must be used before
// the next call.
std::string_view Deidentifier::Surrogate(DeidAction action, std::string_view value, int days) {
    switch (action) {
        case DeidAction::Clear:
            return {};
        case DeidAction::Hash:
            return Cached(hashes_, value, action);
        case DeidAction::Name:
            return Cached(names_, value, action);
        case DeidAction::Shift:
            // A value that cannot be read as a date falls back to its hash surrogate instead of
            // being left in place.
            if (std::optional<std::string> moved = ShiftDate(value, days)) {
                shifted_ = *std::move(moved);
                return shifted_;
            }
            return Cached(hashes_, value, DeidAction::Hash);
        case DeidAction::Keep:
        case DeidAction::Scrub:
            break;
    }
    return value;
}

// Replaces every identifier found in a decoded text, whatever the case of A to Z. With 'martin'
// and 'martinez' both known, 'Martinez' is replaced as a whole instead of leaving 'ez' behind. The
// search goes on after the match, so an inserted surrogate is not searched itself.
std::string Deidentifier::Scrubbed(std::string_view text) const {
    const std::string lowered = Lowered(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (!first_bytes_[static_cast<unsigned char>(lowered[at])]) {
            out += text[at++];
            continue;
        }
        // Longest first: the longest match wins.
        const Identifier* match = nullptr;
        for (const std::size_t index : longest_first_) {
            const Identifier& identifier = identifiers_[index];
            if (identifier.lowered[0] == lowered[at] &&
                lowered.compare(at, identifier.lowered.size(), identifier.lowered) == 0) {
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

// Linear probing: returns the slot of `value`, or the free one where it belongs. A slot with
// another message's number counts as free, so a new message empties the table by its number alone.
// The loop ends because at least half the slots are free, and the mask needs a table size that is
// a power of two.
std::size_t Deidentifier::IdentifierSlot(std::size_t hash, std::string_view value) const {
    const std::size_t mask = identifier_slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = identifier_slots_[at];
        if (slot.message != message_number_) return at;
        const Identifier& identifier = identifiers_[slot.index];
        if (identifier.hash == hash && SameLowered(identifier.lowered, value)) return at;
    }
}

void Deidentifier::AddIdentifier(std::string_view value, std::string_view raw,
                                 std::string_view surrogate) {
    // At most half the slots are taken.
    if (2 * (identifier_count_ + 1) > identifier_slots_.size()) {
        // The table starts at 64 slots; the 33rd identifier needs 2 * 33 = 66 and doubles it to
        // 128. Positions depend on the size, so the identifiers are entered again.
        identifier_slots_.assign(std::max<std::size_t>(64, 2 * identifier_slots_.size()), Slot{});
        for (std::size_t i = 0; i < identifier_count_; ++i) {
            const Identifier& identifier = identifiers_[i];
            identifier_slots_[IdentifierSlot(identifier.hash, identifier.lowered)] = {
                message_number_, i};
        }
    }
    // Written over the strings of the next identifier (of an earlier message),
    // which counts only when the message has not got it yet.
    if (identifier_count_ == identifiers_.size()) identifiers_.emplace_back();
    Identifier& identifier = identifiers_[identifier_count_];
    AssignLowered(identifier.lowered, value);
    identifier.hash = ViewHash{}(identifier.lowered);
    Slot& slot = identifier_slots_[IdentifierSlot(identifier.hash, identifier.lowered)];
    // Already known: the count stays, so the entry just written is overwritten by the next
    // identifier, and the first surrogate is kept.
    if (slot.message == message_number_) return;
    slot = {message_number_, identifier_count_++};
    // Both spellings are kept: FindIdentifiers compares the escaped bytes of the message, Scrubbed
    // the decoded text.
    if (raw == value) {
        identifier.lowered_raw.assign(identifier.lowered);
    } else {
        AssignLowered(identifier.lowered_raw, raw);
    }
    identifier.surrogate.assign(surrogate);
}

void Deidentifier::RewriteSegment(const RawMessage& message, std::size_t index, int occurrence,
                                  std::optional<int>& days) {
    const std::string_view name = message.SegmentName(index);
    const std::string_view line = message.SegmentLine(index);
    const std::size_t offset = static_cast<std::size_t>(line.data() - message.Bytes().data());
    const RuleLookup::Segment segment = lookup_.For(name, occurrence);
    const RewrittenFields& fields = *segment.rewritten;
    if (!fields.all && fields.low == 0 && !fields.high) return;
    const bool header = index == 0 && message.HasHeader();
    ForEachValueOf(
        line, name.size(), *delimiters_, header, [&](int field) { return fields.Has(field); },
        [&](int field, int repetition, int component, int subcomponent, std::size_t begin,
            std::size_t end) {
            const int rule = lookup_.Find(segment, field, repetition, component, subcomponent);
            if (rule < 0) return;
            const DeidAction action = actions_[static_cast<std::size_t>(rule)];
            if (action == DeidAction::Keep || action == DeidAction::Scrub) return;
            RewriteValue(message, offset + begin, offset + end, rule, days);
        });
}

void Deidentifier::RewriteValue(const RawMessage& message, std::size_t begin, std::size_t end,
                                int rule, std::optional<int>& days) {
    const DeidAction action = actions_[static_cast<std::size_t>(rule)];
    // Worked out at the first date to shift and kept for the message, so all its shifted dates
    // move by the same number of days and the intervals between them stay.
    if (action == DeidAction::Shift && !days) {
        days = surrogates_.DayShift(PatientIdentifier(message));
    }
    const Delimiters& delims = message.Delims();
    const std::string_view raw = std::string_view(message.Bytes()).substr(begin, end - begin);
    const std::string_view decoded = DecodedView(raw, delims, decoded_);
    const std::string_view surrogate = Surrogate(action, decoded, days.value_or(0));
    if (surrogate == decoded) return;
    // Both lengths are tested because the search reads the first two raw bytes and the scrub
    // compares decoded text. Shifted dates are not added, so free text is not searched for them.
    if ((action == DeidAction::Hash || action == DeidAction::Name) &&
        decoded.size() >= kShortestIdentifier && raw.size() >= kShortestIdentifier) {
        AddIdentifier(decoded, raw, surrogate);
    }
    const std::size_t from = edit_texts_.size();
    AppendEscaped(edit_texts_, surrogate, delims, *delimiters_);
    edits_.push_back({begin, end, from, edit_texts_.size()});
    ++changed_[static_cast<std::size_t>(rule)];
}

// Prepares the search for identifiers: by_start_ is sorted so that those with one start stand
// together, and pairs_ gets each start in every mix of case. 'du' adds du, dU, Du and DU, so the
// message's bytes need no lowering before the first test.
void Deidentifier::MarkStarts() {
    // The first two bytes of each identifier's raw text, in lower case; the
    // pairs of the message before are gone (its scrub may have stopped on a
    // value that could not be written).
    pairs_.Clear();
    by_start_.clear();
    for (std::size_t i = 0; i < identifier_count_; ++i) {
        const std::string& lowered = identifiers_[i].lowered_raw;
        by_start_.push_back({PairStarts::Pair(lowered[0], lowered[1]), i});
    }
    std::sort(by_start_.begin(), by_start_.end());
    // Each start in either case.
    auto cases = [](char c) {
        const auto lower = static_cast<unsigned char>(c);
        const unsigned char upper =
            c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : lower;
        return std::array<unsigned char, 2>{lower, upper};
    };
    for (std::size_t i = 0; i < by_start_.size(); ++i) {
        if (i > 0 && by_start_[i].first == by_start_[i - 1].first) continue;
        const std::string& lowered = identifiers_[by_start_[i].second].lowered_raw;
        for (const unsigned char first : cases(lowered[0])) {
            for (const unsigned char second : cases(lowered[1])) pairs_.Add(first, second);
        }
    }
}

// Collects in found_ the matches within one line, by start. Lines and candidates must come in
// rising order, because next_edit_ only moves forward; `edited` limits the check to edits of the
// first pass, as ScrubValue adds its own behind them meanwhile.
void Deidentifier::FindIdentifiers(std::string_view bytes, std::size_t begin, std::size_t end,
                                   std::size_t edited) {
    candidates_.clear();
    pairs_.Find(bytes.data(), begin, end, candidates_);
    for (const std::size_t at : candidates_) {
        // An identifier starting in a value rewritten already is its own value
        // or inside one: no scrub rule decides for it.
        while (next_edit_ < edited && edits_[next_edit_].end <= at) ++next_edit_;
        if (next_edit_ < edited && edits_[next_edit_].begin <= at) continue;
        const std::uint16_t start = PairStarts::Pair(Lower(bytes[at]), Lower(bytes[at + 1]));
        for (auto it = std::lower_bound(by_start_.begin(), by_start_.end(),
                                        std::pair<std::uint16_t, std::size_t>{start, 0});
             it != by_start_.end() && it->first == start; ++it) {
            const std::string& lowered = identifiers_[it->second].lowered_raw;
            if (at + lowered.size() > end) continue;
            std::size_t i = 0;
            while (i < lowered.size() && Lower(bytes[at + i]) == lowered[i]) ++i;
            if (i == lowered.size()) found_.push_back({at, at + lowered.size()});
        }
    }
}

// The hits only tell that the value is worth the work: it is decoded, scrubbed and encoded again
// as a whole, and an unchanged text makes no edit.
void Deidentifier::ScrubValue(const RawMessage& message, std::size_t begin, std::size_t end,
                              int rule) {
    const std::string_view raw = std::string_view(message.Bytes()).substr(begin, end - begin);
    const std::string text = DecodeEscapes(raw, message.Delims());
    const std::string scrubbed = Scrubbed(text);
    if (scrubbed == text) return;
    const std::size_t from = edit_texts_.size();
    edit_texts_ += EncodeEscapes(scrubbed, message.Delims());
    edits_.push_back({begin, end, from, edit_texts_.size()});
    ++changed_[static_cast<std::size_t>(rule)];
}

void Deidentifier::ScrubSegment(const RawMessage& message, std::size_t index, int occurrence) {
    const std::string_view name = message.SegmentName(index);
    const std::string_view line = message.SegmentLine(index);
    const std::size_t offset = static_cast<std::size_t>(line.data() - message.Bytes().data());
    const RuleLookup::Segment segment = lookup_.For(name, occurrence);
    const bool header = index == 0 && message.HasHeader();
    std::size_t hit = 0;  // of found_, by where they start
    ForEachValue(
        line, name.size(), *delimiters_, header,
        [&](int field, int repetition, int component, int subcomponent, std::size_t begin,
            std::size_t end) {
            begin += offset;
            end += offset;
            while (hit < found_.size() && found_[hit].begin < begin) ++hit;
            bool holds = false;
            // A hit counts only when it lies wholly inside the value. For a value at 100 to 110,
            // hits at 98 to 103 and 104 to 112 do not count, one at 105 to 109 does.
            for (std::size_t i = hit; i < found_.size() && found_[i].begin < end; ++i) {
                holds = holds || found_[i].end <= end;
            }
            // A shorter value cannot hold an identifier.
            if (!holds || end - begin < kShortestIdentifier) return;
            const int rule = lookup_.Find(segment, field, repetition, component, subcomponent);
            if (rule < 0 || actions_[static_cast<std::size_t>(rule)] != DeidAction::Scrub) {
                return;
            }
            ScrubValue(message, begin, end, rule);
        });
}

void Deidentifier::Scrub(const RawMessage& message) {
    if (identifier_count_ == 0) return;
    MarkStarts();
    first_bytes_.reset();
    for (const Identifier& identifier : Identifiers()) {
        first_bytes_.set(static_cast<unsigned char>(identifier.lowered[0]));
    }
    longest_first_.resize(identifier_count_);
    for (std::size_t i = 0; i < identifier_count_; ++i) longest_first_[i] = i;
    // Ties may fall in any order: no two identifiers are equal, so two of the same length cannot
    // both match at one spot.
    std::sort(longest_first_.begin(), longest_first_.end(), [&](std::size_t a, std::size_t b) {
        return identifiers_[a].lowered.size() > identifiers_[b].lowered.size();
    });
    // The identifiers are looked for in every line at once; only the lines
    // holding one are cut into values, to find the rule of each value that
    // holds one.
    const std::string_view bytes = message.Bytes();
    const std::size_t edited = edits_.size();
    next_edit_ = 0;
    for (std::size_t index = 0; index < message.SegmentCount(); ++index) {
        const std::string_view line = message.SegmentLine(index);
        const auto begin = static_cast<std::size_t>(line.data() - bytes.data());
        found_.clear();
        FindIdentifiers(bytes, begin, begin + line.size(), edited);
        if (!found_.empty()) ScrubSegment(message, index, occurrences_[index]);
    }
}

std::string Deidentifier::Rewrite(std::string_view text) {
    return Rewrite(RawMessage{std::string(text)});
}

std::string Deidentifier::Rewrite(const RawMessage& message) {
    const std::string& bytes = message.Bytes();
    delimiters_.emplace(message.Delims());
    identifier_count_ = 0;
    ++message_number_;
    edits_.clear();
    edit_texts_.clear();
    message.SegmentOccurrences(occurrences_);
    std::optional<int> days;
    // All segments go first and the scrub after them, since a text early in the message may hold a
    // name whose own field comes only further down.
    for (std::size_t index = 0; index < message.SegmentCount(); ++index) {
        RewriteSegment(message, index, occurrences_[index], days);
    }
    const std::size_t edited = edits_.size();
    if (scrubs_) Scrub(message);
    // The edits of the values and those of the scrub, each in message order.
    const auto scrubbed = edits_.begin() + static_cast<std::ptrdiff_t>(edited);
    // Both runs are already in order and do not overlap: a value has one deciding rule, which
    // either rewrites or scrubs it.
    std::inplace_merge(edits_.begin(), scrubbed, edits_.end(),
                       [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(bytes.size() + 16);
    std::size_t copied = 0;
    // With the bytes 'AB|CD|EF' and one edit of 3 to 5 into 'xy1', this copies 'AB|' and adds
    // 'xy1', and the append after the loop adds '|EF'.
    for (const Edit& edit : edits_) {
        out.append(bytes, copied, edit.begin - copied);
        out.append(edit_texts_, edit.text_begin, edit.text_end - edit.text_begin);
        copied = edit.end;
    }
    out.append(bytes, copied, std::string::npos);
    return out;
}

// Lists, from a message before its rewriting, what should not turn up afterwards: the decoded
// original of each value whose rule edits it, marked when it is a date to shift.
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

// Returns the first of `values` found in the written message, as a pointer into the caller's
// vector, or null when there is none.
const IdentifyingValue* FindIdentifyingValue(const std::vector<IdentifyingValue>& values,
                                             const RawMessage& written, const DeidRules& rules) {
    const std::string_view bytes = written.Bytes();
    std::vector<DeidRules::Covered> moved = rules.CoveredValues(written);
    std::erase_if(moved, [&](const DeidRules::Covered& value) {
        return rules.Rules()[static_cast<std::size_t>(value.rule)].action != DeidAction::Shift;
    });
    // `moved` is sorted by start, so the only value that can contain `at` is the last one starting
    // at or before it. With values at 40 to 48 and 60 to 68, 62 is inside and 50 is not. A date
    // found there is passed over, since a moved date may happen to equal another original one.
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
            // A match that continues a run of digits or letters is part of something longer: '123'
            // in '91234' is passed over, while '123' in 'A123' counts.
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
