/*
 * Records how long the values at each place of HL7 lines get, as a tree of keyed lists. SurveyLine
 * picks the top entry by segment name, SurveyPieces cuts the rest into fields, repetitions and
 * components, and RecordLength keeps the longest length as a digits-only key at the leaf. Surveys
 * accumulate: lines given later widen the same tree until it is cleared. SurveyPlaces then
 * flattens the tree into places with their lengths, and FormatKeyedList prints it with
 * indentation. TKeyedList keeps entries in order of arrival and adds a hash index once the list is
 * long.
 */
#include <qaxhl7/Survey.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include <qaxhl7/Encoding.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/Segments_Clinical.h>

namespace qax {

namespace {

// Lists up to this length are searched entry by entry.
constexpr std::size_t kLinearLimit = 8;

// The byte at `i` with its letter case folded: A-Z, and the second byte of the
// UTF-8 form of a Latin-1 capital (U+00C0 to U+00DE but U+00D7).
unsigned char FoldedByte(std::string_view text, std::size_t i) noexcept {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 'A' && byte <= 'Z') return byte + 32;
    // In UTF-8 É is C3 89 and é is C3 A9, so adding 0x20 to the second byte folds it. The byte
    // before is checked because the same byte after another lead byte belongs to another
    // character.
    if (byte >= 0x80 && byte <= 0x9E && byte != 0x97 && i > 0 &&
        static_cast<unsigned char>(text[i - 1]) == 0xC3) {
        return byte + 0x20;
    }
    return byte;
}

// Tells a length entry ("12") from a piece entry ("5 -- |").
bool IsNumberKey(std::string_view key) noexcept {
    return !key.empty() &&
           std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Must fold exactly as FoldedEqual does, or keys that are equal would hash apart and the index
// would miss them.
std::size_t TKeyedList::FoldedHash::operator()(std::string_view key) const noexcept {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (std::size_t i = 0; i < key.size(); ++i) {
        hash = (hash ^ FoldedByte(key, i)) * 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
}

bool TKeyedList::FoldedEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    // Folding replaces a byte by a byte, so keys of different sizes cannot be equal.
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldedByte(a, i) != FoldedByte(b, i)) return false;
    }
    return true;
}

// The child is made on first request; CollectPlaces takes an entry without one for a leaf.
TKeyedList& TKeyedList::Entry::MakeChild() {
    if (!child_) child_ = std::make_unique<TKeyedList>();
    return *child_;
}

TKeyedList::TKeyedList() = default;
TKeyedList::~TKeyedList() = default;
TKeyedList::TKeyedList(TKeyedList&&) noexcept = default;
TKeyedList& TKeyedList::operator=(TKeyedList&&) noexcept = default;

// Gives the first entry of a key, letter case aside, or npos. The scan and the index must agree on
// that, which is why Index and SetKey take care that the index names the earliest entry.
std::size_t TKeyedList::IndexOf(std::string_view key) const {
    if (entries_.size() <= kLinearLimit) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (FoldedEqual()(entries_[i]->key_, key)) return i;
        }
        return npos;
    }
    const auto found = index_.find(key);
    return found == index_.end() ? npos : found->second;
}

// Null when the key is absent. Entries are allocated one by one, so the pointer outlives growth of
// the list, though not Clear.
TKeyedList::Entry* TKeyedList::Find(std::string_view key) {
    const std::size_t i = IndexOf(key);
    return i == npos ? nullptr : entries_[i].get();
}

const TKeyedList::Entry* TKeyedList::Find(std::string_view key) const {
    const std::size_t i = IndexOf(key);
    return i == npos ? nullptr : entries_[i].get();
}

void TKeyedList::Index(std::size_t i) {
    // The first entry of a key keeps its place in the index.
    index_.emplace(entries_[i]->key_, i);
}

// Appends even when the key is already there; such a list is only marked, and lookups go on
// finding the earlier entry.
TKeyedList::Entry& TKeyedList::Add(std::string_view key) {
    // Looked up before the entry is appended, or the new entry would find itself.
    if (!has_duplicates_ && IndexOf(key) != npos) has_duplicates_ = true;
    auto entry = std::make_unique<Entry>();
    entry->key_.assign(key);
    entries_.push_back(std::move(entry));
    const std::size_t i = entries_.size() - 1;
    if (number_index_ == npos && IsNumberKey(key)) number_index_ = i;
    if (entries_.size() > kLinearLimit) {
        // The index is still empty when the ninth entry arrives, so all nine go in at once; later
        // entries go in singly.
        if (index_.empty()) {
            for (std::size_t j = 0; j <= i; ++j) Index(j);
        } else {
            Index(i);
        }
    }
    return *entries_[i];
}

// Finds or adds the entry of `key` and returns its child list. The hint is where the caller
// expects the entry; a wrong hint costs a search but does not change the result.
TKeyedList& TKeyedList::ChildList(std::string_view key, std::size_t hint) {
    // With no key twice in the list, the entry at the hint is the first of its key.
    if (!has_duplicates_ && hint < entries_.size() && FoldedEqual()(entries_[hint]->key_, key)) {
        return entries_[hint]->MakeChild();
    }
    Entry* entry = Find(key);
    if (entry == nullptr) entry = &Add(key);
    return entry->MakeChild();
}

// Renames an entry in place while keeping the index, the duplicate mark and the first number entry
// in step. An index beyond the list throws std::out_of_range.
void TKeyedList::SetKey(std::size_t index, std::string_view key) {
    Entry& entry = *entries_.at(index);
    // The mark is only ever raised here: a rename that removes the last duplicate leaves it set,
    // which costs ChildList its shortcut and nothing more.
    if (!has_duplicates_) {
        const std::size_t same = IndexOf(key);
        if (same != npos && same != index) has_duplicates_ = true;
    }
    if (!index_.empty()) {
        const auto found = index_.find(entry.key_);
        // The index is changed only if it names this entry; otherwise an earlier entry of the old
        // key holds the place. This must come before the key is assigned, since the old key is
        // needed to find it and its successor.
        if (found != index_.end() && found->second == index) {
            index_.erase(found);
            // A later entry of the old key now comes first.
            for (std::size_t j = index + 1; j < entries_.size(); ++j) {
                if (FoldedEqual()(entries_[j]->key_, entry.key_)) {
                    index_.emplace(entries_[j]->key_, j);
                    break;
                }
            }
        }
    }
    entry.key_.assign(key);
    if (!index_.empty()) {
        const auto [found, inserted] = index_.emplace(entry.key_, index);
        // If entry 2 takes a key that the index gives to entry 9, entry 2 now comes first and
        // replaces it; an earlier holder stays.
        if (!inserted && found->second > index) {
            index_.erase(found);
            index_.emplace(entry.key_, index);
        }
    }
    if (IsNumberKey(key)) {
        if (number_index_ == npos || index < number_index_) number_index_ = index;
    } else if (number_index_ == index) {
        // This was the first number entry, so the next one can only stand after it.
        number_index_ = npos;
        for (std::size_t j = index + 1; j < entries_.size(); ++j) {
            if (IsNumberKey(entries_[j]->key_)) {
                number_index_ = j;
                break;
            }
        }
    }
}

void TKeyedList::Clear() {
    index_.clear();
    entries_.clear();
    number_index_ = npos;
    has_duplicates_ = false;
}

namespace {

// Writes each key before its children, two spaces deeper at each level.
void AppendTree(std::string& out, const TKeyedList& list, std::size_t depth) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        out.append(depth * 2, ' ');
        out += list[i].Key();
        out += '\n';
        if (const TKeyedList* child = list[i].Child()) AppendTree(out, *child, depth + 1);
    }
}

// A plain value updates the one length entry of its value list, appended when
// the list has none; entries of earlier splits of the same piece stay beside it.
void RecordLength(TKeyedList& values, std::size_t length) {
    char text[24];
    const auto written = std::to_chars(text, text + sizeof text, length).ptr;
    const std::string_view length_key(text, static_cast<std::size_t>(written - text));
    const std::size_t at = values.NumberIndex();
    if (at == TKeyedList::npos) {
        values.Add(length_key);
        return;
    }
    // With "7" held, a length of 12 renames the entry to "12", while a length of 5 changes
    // nothing.
    const std::string& held = values[at].Key();
    std::uint64_t longest = 0;
    const auto [end, error] = std::from_chars(held.data(), held.data() + held.size(), longest);
    if (error == std::errc::result_out_of_range) return;  // more than any length
    if (longest < length) values.SetKey(at, length_key);
}

// Cuts `text` at `separator` and records each piece under its number: every
// piece that a separator ends, and the last one when it is not empty.
void SurveyPieces(std::string_view text, char separator, TKeyedList& list) {
    // Holds up to 20 digits and the five characters after them.
    char key[32];
    std::size_t number = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t end = text.find(separator, pos);
        const std::string_view piece =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // Text after the last separator counts only when not empty: "a||" gives two pieces, the
        // second empty with length 0.
        if (end == std::string_view::npos && piece.empty()) return;
        ++number;
        char* out = std::to_chars(key, key + 20, number).ptr;
        *out++ = ' ';
        *out++ = '-';
        *out++ = '-';
        *out++ = ' ';
        *out++ = separator;
        // Piece n is usually entry n - 1, as lines fill the list in order, so the hint mostly
        // saves the search.
        TKeyedList& values =
            list.ChildList(std::string_view(key, static_cast<std::size_t>(out - key)), number - 1);
        // Repetitions are cut before components because they contain them: "A^B~C" gives two
        // repetitions, the first with two components. Each cut removes its separator from the
        // pieces, so the recursion ends.
        if (piece.find('~') != std::string_view::npos) {
            SurveyPieces(piece, '~', values);
        } else if (piece.find('^') != std::string_view::npos) {
            SurveyPieces(piece, '^', values);
        } else {
            RecordLength(values, encoding::CountCharacters(piece));
        }
        if (end == std::string_view::npos) return;
        pos = end + 1;
    }
}

// The step of a piece key that the survey makes ("5 -- |"); false for any other key.
bool ParsePieceKey(std::string_view key, SurveyStep& step) {
    constexpr std::string_view kCut = " -- ";
    // The shortest key is one digit, the four characters of the cut and a separator.
    if (key.size() < kCut.size() + 2) return false;
    const char separator = key.back();
    if (separator != '|' && separator != '~' && separator != '^') return false;
    const std::string_view digits = key.substr(0, key.size() - kCut.size() - 1);
    if (key.substr(digits.size(), kCut.size()) != kCut || !IsNumberKey(digits)) return false;
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc()) return false;
    // The cast relies on the Kind values being the separator characters themselves.
    step = {static_cast<SurveyStep::Kind>(separator), number};
    return true;
}

// The places under `list`, whose own place is `place`.
void CollectPlaces(const TKeyedList& list, SurveyPlace& place, std::size_t field_offset,
                   std::vector<SurveyPlace>& places) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TKeyedList::Entry& entry = list[i];
        if (entry.Child() == nullptr) {
            if (!IsNumberKey(entry.Key())) continue;
            std::uint64_t length = 0;
            const std::string& key = entry.Key();
            const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), length);
            if (error == std::errc::result_out_of_range) {
                // std::from_chars leaves its output untouched when out of range, so without this
                // the length would stay 0.
                length = std::numeric_limits<std::uint64_t>::max();  // more than any length
            }
            places.push_back({place.Segment, place.Path, length});
            continue;
        }
        SurveyStep step;
        // An entry whose key the survey did not make is skipped with all that is under it.
        if (!ParsePieceKey(entry.Key(), step)) continue;
        // Only field numbers are moved; repetitions and components count from 1 in a header too.
        if (step.Cut == SurveyStep::Kind::Field) step.Number += field_offset;
        place.Path.push_back(step);
        CollectPlaces(*entry.Child(), place, field_offset, places);
        // One place object serves the whole walk, so the step is removed before the next sibling;
        // finished places hold their own copy of the path.
        place.Path.pop_back();
    }
}

}  // namespace

std::string SurveyPlace::Text() const {
    // Drops the value class: "OBX(ARO)" gives "OBX". With field 5, repetition 2 and component 1
    // the text is "OBX-5[2].1"; a name without '(' is kept whole.
    std::string text = Segment.substr(0, Segment.find('('));
    for (const SurveyStep& step : Path) {
        const std::string number = std::to_string(step.Number);
        switch (step.Cut) {
            case SurveyStep::Kind::Field:
                text += '-';
                text += number;
                break;
            case SurveyStep::Kind::Repetition:
                text += '[';
                text += number;
                text += ']';
                break;
            case SurveyStep::Kind::Component:
                text += '.';
                text += number;
                break;
        }
    }
    return text;
}

std::vector<SurveyPlace> SurveyPlaces(const TKeyedList& survey) {
    std::vector<SurveyPlace> places;
    for (std::size_t i = 0; i < survey.size(); ++i) {
        const TKeyedList::Entry& entry = survey[i];
        if (entry.Child() == nullptr) continue;
        SurveyPlace place{entry.Key(), {}, 0};
        // The pieces of an MSH line start at MSH-2, the encoding characters:
        // MSH-1 is the '|' that the line is cut at.
        const bool header = place.Segment.substr(0, place.Segment.find('(')) == "MSH";
        CollectPlaces(*entry.Child(), place, header ? 1 : 0, places);
    }
    return places;
}

std::string FormatKeyedList(const TKeyedList& list) {
    std::string out;
    AppendTree(out, list, 0);
    return out;
}

// Adds one line to the survey; a line without '|' is passed over. `observations` may be null, else
// parsed OBX segments are appended to it in line order.
void SurveyLine(std::string_view line, TKeyedList& survey,
                std::vector<TSegment_OBX>* observations) {
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) return;
    std::string key(line.substr(0, bar));
    if (key == "OBX") {
        // Observations are surveyed apart for each class of value.
        TSegment_OBX observation(0);
        observation.LireSegment(TrimControls(line));
        // A null value fails each dynamic_cast, as does another class, and the key stays plain
        // "OBX".
        const TCompositeOBX* value = observation.Observation_Value.get();
        if (dynamic_cast<const TCompositeARO*>(value) != nullptr) {
            key += "(ARO)";
        } else if (dynamic_cast<const TCompositeAR2*>(value) != nullptr) {
            key += "(AR2)";
        } else if (dynamic_cast<const TCompositeOAC*>(value) != nullptr) {
            key += "(OAC)";
        }
        // The move comes after the tests because `value` points to what the observation owns.
        if (observations != nullptr) observations->push_back(std::move(observation));
    }
    // Cutting starts after the first '|', so piece 1 is field 1, or MSH-2 in a header, which
    // SurveyPlaces allows for.
    SurveyPieces(line.substr(bar + 1), '|', survey.ChildList(key));
}

void SurveyLines(const std::vector<std::string>& lines, TKeyedList& survey,
                 std::vector<TSegment_OBX>* observations) {
    for (const std::string& line : lines) SurveyLine(line, survey, observations);
}

// OBX lines are still parsed here to choose their key, but the observations are not kept.
void SurveyLines(const MessageLines& lines, TKeyedList& survey) {
    for (const std::string_view line : lines) SurveyLine(line, survey, nullptr);
}

// Adds to what MaxLongeur already holds, so several messages can be measured into one list.
void TMessage::TrouverMaxLongeur(const std::vector<std::string>& LireStr,
                                 TKeyedList& MaxLongeur) const {
    SurveyLines(LireStr, MaxLongeur, nullptr);
}

}  // namespace qax
