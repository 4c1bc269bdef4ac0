// How often each place of the messages holds a value, in groups of messages
// (by their type, or by the value of another place): the fill rates that
// stats --fill prints.
//
// A place is a field (PID-5) or a component (PID-5.1) of a segment named
// without its occurrence: a message counts once for a place however many of
// its segments, repetitions or subcomponents fill it. A value is held when
// something other than separators is written there: `""` (the value that
// deletes) is held, `||` and `|^^|` are not. A field without components holds
// its first component (PID-5.1 of `|DOE|` is DOE).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/RawMessage.h>

namespace qax::cli {

// Where a segment name was first met: the file (its position among those
// given), the message's offset in it, the segment's index in the message.
// Earlier is less, whichever thread met it.
struct FirstSeen {
    std::size_t file = 0;
    std::uint64_t offset = 0;
    std::size_t segment = 0;

    auto operator<=>(const FirstSeen&) const = default;
};

class FillTally {
public:
    // Counts one message in the group `group`; `at` is where it is (its
    // segment index left 0).
    void Add(const RawMessage& message, std::string_view group, const FirstSeen& at);
    // Adds the counts of another tally, of other messages.
    void Merge(const FillTally& other);

    // One row per place seen in a group:
    // 'SCOPE<TAB>fill<TAB>GROUP<TAB>PLACE<TAB>FILLED<TAB>MESSAGES<TAB>PERCENT',
    // MESSAGES those of the group, by group, then segment as first met, then
    // field, each field before its components. A field has component rows
    // when some message writes a second component in it. Every field up to
    // the last one a segment line reaches has a row, filled or not.
    void AppendRows(std::string& out, std::string_view scope) const;

private:
    // Messages that fill a place; `last` is the stamp of the last one counted.
    struct Count {
        std::uint64_t filled = 0;
        std::uint64_t last = 0;

        // Counts the stamp's message, once however often it is met.
        void Add(std::uint64_t stamp) {
            if (last == stamp) return;
            last = stamp;
            ++filled;
        }
    };
    struct FieldCount {
        Count field;
        std::vector<Count> components;  // [C - 1]
    };
    struct SegmentCount {
        FirstSeen first;
        std::vector<FieldCount> fields;  // [F - 1]
    };
    struct Group {
        std::uint64_t messages = 0;
        std::map<std::string, SegmentCount, std::less<>> segments;
    };

    static SegmentCount& Segment(Group& group, std::string_view name, const FirstSeen& at);

    std::map<std::string, Group, std::less<>> groups_;
    std::uint64_t stamp_ = 0;  // of the message being counted
};

// `part` of `whole` in percent with one decimal, rounded half up: "66.7".
std::string Percent(std::uint64_t part, std::uint64_t whole);

}  // namespace qax::cli
