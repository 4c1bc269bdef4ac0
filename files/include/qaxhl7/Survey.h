// The keyed lists of the length survey: for every segment, field, repetition and
// component seen, the greatest text length met (TMessage::TrouverMaxLongeur).
//
//     PID              segment key ("OBX(ARO)", ... for observations by value class)
//       3 -- |         piece number, " -- ", the separator that cut it
//         1 -- ^       a piece cut again: its own pieces
//           6
//         9            beside them, the longest plain value of that piece
//       5 -- |
//         24           the longest value of a piece never cut
//
// SurveyPlaces walks the tree into typed places (segment key, path of field,
// repetition and component numbers, greatest length), for tables and viewers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <qaxhl7/MessageLines.h>

namespace qax {

class TSegment_OBX;

// An ordered list of entries, each a key text with an optional child list. Keys
// are compared whole and without regard to letter case (A-Z and the Latin-1
// capitals match their small letters). Entries are never removed or moved:
// references to them last as long as the list. Finding a key costs the same
// however long the list.
class TKeyedList {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    class Entry {
    public:
        const std::string& Key() const noexcept { return key_; }
        // The child list, nullptr when the entry has none.
        TKeyedList* Child() noexcept { return child_.get(); }
        const TKeyedList* Child() const noexcept { return child_.get(); }
        // The child list, created empty when the entry has none.
        TKeyedList& MakeChild();

    private:
        friend class TKeyedList;
        std::string key_;
        std::unique_ptr<TKeyedList> child_;
    };

    TKeyedList();
    ~TKeyedList();
    TKeyedList(TKeyedList&&) noexcept;
    TKeyedList& operator=(TKeyedList&&) noexcept;
    TKeyedList(const TKeyedList&) = delete;
    TKeyedList& operator=(const TKeyedList&) = delete;

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    Entry& operator[](std::size_t i) { return *entries_[i]; }
    const Entry& operator[](std::size_t i) const { return *entries_[i]; }

    // Index of the first entry of `key`, npos when there is none.
    std::size_t IndexOf(std::string_view key) const;
    Entry* Find(std::string_view key);
    const Entry* Find(std::string_view key) const;

    // Appends an entry without a child, even when the key is already there.
    Entry& Add(std::string_view key);
    // The child list of the first entry of `key`: the entry is appended when
    // missing, its child created when it has none. `hint` is where the entry
    // is likely to stand; it is looked at first.
    TKeyedList& ChildList(std::string_view key, std::size_t hint = npos);
    // Gives entry `index` a new key.
    void SetKey(std::size_t index, std::string_view key);

    // Index of the first entry whose key is a whole number (decimal digits
    // only), npos when there is none.
    std::size_t NumberIndex() const noexcept { return number_index_; }

    // Removes every entry.
    void Clear();

private:
    struct FoldedHash {
        std::size_t operator()(std::string_view key) const noexcept;
    };
    struct FoldedEqual {
        bool operator()(std::string_view a, std::string_view b) const noexcept;
    };
    void Index(std::size_t i);

    std::vector<std::unique_ptr<Entry>> entries_;
    // Built once the list is too long to be searched entry by entry; the views
    // point at the entries' own keys.
    std::unordered_map<std::string_view, std::size_t, FoldedHash, FoldedEqual> index_;
    std::size_t number_index_ = npos;
    bool has_duplicates_ = false;  // some key stands twice
};

// One step of a place of the survey, from the field down: a field, a repetition
// or a component, and its number as HL7 counts it (from 1; the first field
// piece of an MSH line is MSH-2).
struct SurveyStep {
    enum class Kind : char { Field = '|', Repetition = '~', Component = '^' };
    Kind Cut = Kind::Field;
    std::size_t Number = 0;
    bool operator==(const SurveyStep&) const = default;
};

// One place that the survey measured, with the greatest length met there.
struct SurveyPlace {
    std::string Segment;           // the segment key: "PID", "OBX(ARO)"
    std::vector<SurveyStep> Path;  // the field first
    std::uint64_t Length = 0;      // in characters
    // The place as people write it: "PID-5.1", "PID-11[2].3"; the value class
    // of an OBX key is left out ("OBX-5").
    std::string Text() const;
};

// Every measured place of the survey, depth first in the order of its lists: one
// per length entry (an entry whose key is a whole number and that has no
// child list). A place cut in some messages and whole in others has a place at
// both levels. Entries whose keys the survey does not make are passed over, with
// what lies under them.
std::vector<SurveyPlace> SurveyPlaces(const TKeyedList& survey);

// Feeds the survey with the lines of one message, as TMessage::TrouverMaxLongeur
// does. With `observations`, the observation of each OBX line, which the survey
// reads to learn the class of its value, is appended to it, in line order: a
// message's reading takes them (ObservationsRead) rather than reading the lines
// again. Raises what the reading of an OBX line raises.
void SurveyLines(const std::vector<std::string>& lines, TKeyedList& survey,
                 std::vector<TSegment_OBX>* observations);
// Feeds the survey with one line of a message, as SurveyLines does.
void SurveyLine(std::string_view line, TKeyedList& survey, std::vector<TSegment_OBX>* observations);
// Feeds the survey with the lines of one message held in one buffer.
void SurveyLines(const MessageLines& lines, TKeyedList& survey);

// The tree as text: one line per entry, its key indented by two blanks per
// level, each child list under its entry.
std::string FormatKeyedList(const TKeyedList& list);

}  // namespace qax
