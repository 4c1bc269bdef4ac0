// De-identification of one message on the lossless layer: the values the rules
// name are rewritten (emptied, replaced by keyed surrogates, dates moved), and
// every other byte of the message, its delimiters and its line ends stay as
// they were.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qaxhl7/DeidRules.h>
#include <qaxhl7/PairStarts.h>
#include <qaxhl7/RawMessage.h>
#include <qaxhl7/SegmentFields.h>
#include <qaxhl7/Surrogates.h>

namespace qax {

class Deidentifier {
public:
    // `utf8`: the messages are UTF-8 text (a character beyond ASCII is then
    // several bytes), else 8-bit text.
    Deidentifier(DeidRules rules, std::string_view key, bool utf8 = false);

    // The message with the values the rules name rewritten:
    //   clear  the value emptied;
    //   hash   Surrogates::SameShape of the value;
    //   name   Surrogates::Name of the value;
    //   shift  the date moved by the patient's days (from the keyed hash of the
    //          patient's identifier, PID-3.1, else PID-2.1, PID-4.1 or MRG-1.1),
    //          its precision kept; a value that is not a date is hashed;
    //   scrub  each name and identifier of the message (a value of 3 characters
    //          or more that a hash or name rule rewrites) found in the value,
    //          letters in either case, replaced by its surrogate.
    // One value gets one surrogate wherever it stands. MSH-1 and MSH-2 are never
    // touched. Throws what RawMessage throws for a value that cannot be written.
    std::string Rewrite(std::string_view message);
    std::string Rewrite(const RawMessage& message);

    // Whether the messages to come are UTF-8 text.
    void SetUtf8(bool utf8);

    const DeidRules& Rules() const noexcept { return rules_; }
    // Values changed so far, per rule (indexes of Rules().Rules()).
    const std::vector<std::uint64_t>& Changed() const noexcept { return changed_; }

private:
    struct Edit {
        std::size_t begin;
        std::size_t end;
        // What is written in place of [begin, end): edit_texts_[text_begin, text_end).
        std::size_t text_begin;
        std::size_t text_end;
    };
    struct Identifier {
        std::string lowered;      // the decoded value, ASCII letters in lower case
        std::string lowered_raw;  // as the message writes it, in lower case
        std::string surrogate;
        std::size_t hash;  // of `lowered`
    };
    // Where an identifier stands in the message's bytes.
    struct Found {
        std::size_t begin;
        std::size_t end;
    };
    // A hash of a value (FNV-1a: values are short).
    struct ViewHash {
        std::size_t operator()(std::string_view text) const noexcept {
            std::uint64_t hash = 14695981039346656037ULL;
            for (const char c : text) {
                hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
            }
            return static_cast<std::size_t>(hash);
        }
    };
    struct CacheEntry {
        std::string value;
        std::string surrogate;
        bool used = false;
    };
    using Cache = std::vector<CacheEntry>;  // by the hash of the value

    // The surrogate of a value; valid until the next call.
    std::string_view Surrogate(DeidAction action, std::string_view value, int days);
    const std::string& Cached(Cache& cache, std::string_view value, DeidAction action);
    std::string Scrubbed(std::string_view text) const;
    // The slot of identifier_slots_ holding the identifier whose decoded value
    // is `value` in lower case (`hash`, the ViewHash of that), or the free slot
    // for it.
    std::size_t IdentifierSlot(std::size_t hash, std::string_view value) const;
    // Adds a name or identifier of the message, once.
    void AddIdentifier(std::string_view value, std::string_view raw, std::string_view surrogate);
    // Rewrites the values of one segment that a rule other than keep or scrub
    // decides for.
    void RewriteSegment(const RawMessage& message, std::size_t index, int occurrence,
                        std::optional<int>& days);
    // Sorts the identifiers by their first two bytes into by_start_, and adds
    // these in either case to pairs_.
    void MarkStarts();
    // Rewrites the value at [begin, end) of the message's bytes that a rule
    // other than keep or scrub decides for.
    void RewriteValue(const RawMessage& message, std::size_t begin, std::size_t end, int rule,
                      std::optional<int>& days);
    std::span<const Identifier> Identifiers() const noexcept {
        return {identifiers_.data(), identifier_count_};
    }
    // Adds to found_ each identifier standing in bytes[begin, end), letters in
    // either case, but those starting in one of the first `edited` edits.
    void FindIdentifiers(std::string_view bytes, std::size_t begin, std::size_t end,
                         std::size_t edited);
    // Scrubs the values of one segment that hold one of found_ and that a
    // scrub rule decides for.
    void ScrubSegment(const RawMessage& message, std::size_t index, int occurrence);
    // Adds the edit of a value to scrub, when it changes.
    void ScrubValue(const RawMessage& message, std::size_t begin, std::size_t end, int rule);
    // Adds the edits of the values to scrub: those holding an identifier.
    void Scrub(const RawMessage& message);

    DeidRules rules_;
    RuleLookup lookup_;
    Surrogates surrogates_;
    bool utf8_;
    std::vector<std::uint64_t> changed_;
    Cache hashes_;
    Cache names_;
    std::vector<DeidAction> actions_;  // of each rule
    bool scrubs_ = false;              // a rule scrubs
    // Of the message being rewritten:
    std::optional<DelimiterBytes> delimiters_;
    std::vector<Edit> edits_;
    std::string edit_texts_;
    std::vector<int> occurrences_;  // of each segment, among those of its name
    std::vector<Found> found_;      // in the line being scrubbed, by where they start
    std::size_t next_edit_ = 0;     // the first edit that may hold what is found next
    std::string decoded_;
    std::string shifted_;
    std::vector<Identifier> identifiers_;  // the first identifier_count_ of them
    std::size_t identifier_count_ = 0;
    // The identifiers of the message by their hash: a slot is taken when its
    // `message` is the number of the message being rewritten.
    struct Slot {
        std::uint64_t message = 0;
        std::size_t index = 0;  // in identifiers_
    };
    std::vector<Slot> identifier_slots_;
    std::uint64_t message_number_ = 0;
    std::vector<std::size_t> longest_first_;  // indexes of identifiers_
    std::bitset<256> first_bytes_;            // of the identifiers' decoded values
    // The identifiers (indexes of identifiers_) by their first two bytes in
    // lower case (the first in the low byte).
    std::vector<std::pair<std::uint16_t, std::size_t>> by_start_;
    PairStarts pairs_;                     // the starts of by_start_, in either case
    std::vector<std::size_t> candidates_;  // where pairs_ stand in a line
};

// A value of a message that de-identification must not let through.
struct IdentifyingValue {
    Place place;
    std::string value;  // decoded
    bool date = false;  // at a place the rules shift
};

// The identifying values of a message: those of 3 characters or more at the
// places where `rules` (the default rules) clear, hash, name or shift, dates
// counted only when they say more than the year.
std::vector<IdentifyingValue> IdentifyingValues(const RawMessage& message, const DeidRules& rules);

// The first of `values` that a written message holds as a whole (not inside a
// longer run of digits, or of letters); nullptr when none does. A date is not
// looked for where `rules` shift dates in the written message: a date moved
// there may fall on a date of the input.
const IdentifyingValue* FindIdentifyingValue(const std::vector<IdentifyingValue>& values,
                                             const RawMessage& written, const DeidRules& rules);

}  // namespace qax
