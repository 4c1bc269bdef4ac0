// A message as written: one message's text kept byte for byte, cut by the
// delimiters its own header declares, with every value reachable by a place a
// person can type ("PID-5", "PID-3[2].4.1", "OBX[2]-5"), raw or decoded.
//
// This is the lossless view beside the typed segment classes: nothing is cut to
// a width, nothing is added, no segment is dropped, and the bytes are never
// converted from one character set to another (the caller knows the charset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qax {

// The five delimiters of a message. A delimiter the header leaves out (a short
// MSH-2) is '\0': nothing is split at it, and a NUL byte is never a delimiter.
struct Delimiters {
    char field = '|';
    char component = '^';
    char repetition = '~';
    char escape = '\\';
    char subcomponent = '&';

    // The standard set "|^~\&".
    static constexpr Delimiters Standard() noexcept { return Delimiters{}; }

    // Reads the delimiters from a header line (MSH, or the batch and file headers
    // BHS and FHS, which have the same layout): the character after the segment
    // name is the field separator and the first four characters of the next
    // field are, in order, component, repetition, escape and subcomponent. A
    // fifth character of that field is text, not a delimiter. nullopt when the
    // line is not such a header.
    static std::optional<Delimiters> FromHeader(std::string_view line) noexcept;

    // Whether the five are present and all different: only then does every value
    // decode and encode back to itself.
    bool Distinct() const noexcept;
    // Distinct, and each a printable ASCII character that is neither a letter,
    // a digit nor a space: escape sequences (\F\, \X0D\, ...) are then never
    // mistaken for text, and every value encodes and decodes back to itself.
    bool Sound() const noexcept;

    // The encoding characters as MSH-2 writes them (absent ones left out).
    std::string EncodingCharacters() const;

    bool operator==(const Delimiters&) const = default;
};

// The segments of a message's text as RawMessage cuts it: its non-empty lines,
// ended by CR or LF. Counted, or the first one given, without indexing the rest.
std::size_t SegmentLineCount(std::string_view text) noexcept;
std::string_view FirstSegmentLine(std::string_view text) noexcept;

// Decodes the escape sequences of a raw value with the given delimiters:
// \F\ \S\ \T\ \R\ \E\ give the field, component, subcomponent, repetition and
// escape characters, \Xhh..\ gives the bytes of its hexadecimal pairs. \H\, \N\, other
// sequences, malformed \X..\ and an escape left open are kept as written. With
// no escape character, the value is returned as it is.
std::string DecodeEscapes(std::string_view raw, const Delimiters& delims);

// Escapes a text so that it reads back as itself in one subcomponent: each
// delimiter becomes its escape sequence, CR and LF become \X0D\ and \X0A\.
// Throws std::invalid_argument when the text holds a delimiter or a line end
// and the delimiters have no escape character.
std::string EncodeEscapes(std::string_view text, const Delimiters& delims);

// A bad place, or a place that cannot be set; what() says why.
class PlaceError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Where a value stands in a message, as a person writes it:
//
//   SEG[s]-F[r].C.S     e.g. PID-5, PID-5.1, PID-3[2].4.1, OBX[2]-5, OBX[2]
//
// SEG is the segment name (three letters or digits, upper case, the first a
// letter); [s] the occurrence of that segment in the message, from 1; F the
// field, from 1; [r] the repetition, from 1; C the component and S the
// subcomponent, from 1. No [s] means the first such segment, no [r] the first
// repetition. Without a field the place is the whole segment line; without a
// component it is the whole repetition; without a subcomponent the whole
// component. MSH is counted the HL7 way: MSH-1 is the field separator itself and
// MSH-2 the encoding characters, neither of them split further.
struct Place {
    std::string segment;    // "PID"
    int segment_index = 1;  // occurrence of the segment, from 1
    int field = 0;          // 0: the whole segment
    int repetition = 1;     // from 1
    int component = 0;      // 0: the whole repetition
    int subcomponent = 0;   // 0: the whole component

    // Indexes above this are refused as a typing error.
    static constexpr int kMaxIndex = 99999;

    // Parses a place; throws PlaceError with a text naming the fault.
    static Place Parse(std::string_view text);
    // Parses a place; nullopt with `error` set (when given) for a bad one.
    static std::optional<Place> TryParse(std::string_view text, std::string* error = nullptr);

    // The place as Parse reads it, leaving out the indexes that are 1 by default:
    // Parse("PID[1]-3[1].1") prints "PID-3.1".
    std::string ToString() const;

    bool operator==(const Place&) const = default;
};

// One value met by RawMessage::Walk.
struct RawItem {
    enum class Level : std::uint8_t { Segment, Field, Repetition, Component, Subcomponent };

    Place place;           // Raw(place) gives `raw` back
    std::string_view raw;  // as written, escapes undecoded
    Level level;
    // Whether the walk goes on into parts of this value (its repetitions,
    // components or subcomponents); a leaf is not split further.
    bool leaf;
};

// One message as written. The text is held in one string owned by the object;
// segment bounds are found once, fields are split only when a place is asked.
// Views handed out stay valid until the message is changed (Set) or destroyed.
class RawMessage {
public:
    RawMessage() = default;
    // Takes one message's text: segments separated by CR, LF or CR LF; empty
    // lines are passed over. The delimiters come from the first line when it is
    // an MSH (or BHS/FHS) header, and are the standard ones otherwise. All the
    // text is one message, whatever lines start with MSH further on.
    explicit RawMessage(std::string text);

    // The text exactly as given (with its own line ends), after any Set.
    const std::string& Bytes() const noexcept { return text_; }
    // The segments, each followed by `line_end`: the text read, byte for byte,
    // with its line ends made `line_end` and its empty lines left out.
    std::string Text(std::string_view line_end = "\r") const;
    // Appends Text(line_end) to `out`.
    void AppendText(std::string& out, std::string_view line_end = "\r") const;

    const Delimiters& Delims() const noexcept { return delims_; }
    // Whether the first line is a header (MSH, BHS or FHS) the delimiters come from.
    bool HasHeader() const noexcept { return has_header_; }

    std::size_t SegmentCount() const noexcept { return segments_.size(); }
    // The segment's name: the first three characters of its line when the
    // fourth is the field separator, otherwise the text up to the first field
    // separator (the whole line when there is none).
    std::string_view SegmentName(std::size_t index) const;
    // The segment's line, without its line end.
    std::string_view SegmentLine(std::size_t index) const;
    // Index of the place's segment (its [s]-th of that name), nullopt when the
    // message has no such segment.
    std::optional<std::size_t> FindSegment(std::string_view name, int occurrence = 1) const;
    // The occurrence of each segment among those of its name, from 1 (the [s]
    // a place names it by), at its index; into `occurrences`, emptied first.
    void SegmentOccurrences(std::vector<int>& occurrences) const;
    std::vector<int> SegmentOccurrences() const;

    // Number of fields of a segment (MSH counted the HL7 way: "MSH|^~\&" has 2).
    int FieldCount(std::size_t index) const;
    // Whether it has any: FieldCount() > 0, without counting them.
    bool HasFields(std::size_t index) const;
    // A whole field with all its repetitions, as written; empty when absent.
    std::string_view FieldRaw(std::size_t index, int field) const;
    // Number of repetitions of a field (0 when the field is absent or empty).
    int RepetitionCount(std::size_t index, int field) const;

    // The value at a place as written; nullopt when the message does not reach
    // that place (segment absent, or fewer separators than the place needs).
    std::optional<std::string_view> Find(const Place& place) const;
    // The value at a place as written; empty when absent.
    std::string_view Raw(const Place& place) const { return Find(place).value_or(""); }
    // The value at a place with its escape sequences decoded; empty when absent.
    // MSH-1 and MSH-2 are returned as written.
    std::string Decoded(const Place& place) const;
    // Whether the message reaches the place (its value may be empty).
    bool Has(const Place& place) const { return Find(place).has_value(); }

    // Writes a decoded value at a place: the value is escaped, and the segment is
    // extended with delimiters when the place lies beyond its end. Throws
    // PlaceError when the segment is absent, the place is a whole segment, MSH-1
    // or MSH-2, or a needed delimiter is absent; other values keep their bytes.
    void Set(const Place& place, std::string_view decoded_value);

    // Visits, in message order, every segment and every non-empty field,
    // repetition, component and subcomponent, each with its place and raw view
    // (Raw(item.place) == item.raw). A field with one repetition is visited as a
    // Field; with several, each non-empty repetition is visited as a Repetition
    // (the field itself is not). A value goes on into its components when it
    // has more than one or holds subcomponents, a component into its
    // subcomponents when it has more than one. MSH-1 and MSH-2 are leaves.
    void Walk(const std::function<void(const RawItem&)>& visit) const;

    // The same message written with other delimiters: every separator replaced,
    // MSH-1 and MSH-2 (its first four characters) rewritten, and each value
    // re-escaped so that it decodes to the same text (Decoded) at every leaf
    // place. A sequence that decodes alike under both sets is kept as written
    // (\X41\); one the layer does not decode (\H\, \N\, ...) keeps its meaning
    // with `to`'s escape character. Line ends become CR; the same delimiters
    // give the same text back. Throws PlaceError when `to` lacks a delimiter or
    // the escape character the message needs.
    RawMessage Translated(const Delimiters& to) const;

private:
    struct Span {
        std::size_t begin;  // of the line in text_
        std::size_t end;    // of the line, before its line end
        std::size_t name;   // length of the segment name
    };
    std::string_view Line(std::size_t index) const {
        return std::string_view(text_).substr(segments_[index].begin,
                                              segments_[index].end - segments_[index].begin);
    }
    bool IsHeader(std::size_t index) const;
    std::optional<std::string_view> FieldAt(std::size_t index, int field) const;
    // Calls visit(field number, raw field) for each field of a segment, in order.
    template <class Visit>
    void ForEachField(std::size_t index, Visit&& visit) const;

    void Index();  // finds the segments and the delimiters

    std::string text_;
    std::vector<Span> segments_;
    Delimiters delims_;
    bool has_header_ = false;
};

// Rewrites one message's lines (its MSH line first) with the standard
// delimiters when its header declares others, so that the typed classes, which
// read "|^~\&", get the same values: when the field separator is not '|', or the
// four encoding characters are distinct and not "^~\&". Returns whether the
// lines were changed. Lines are left as they are when the first is not a
// header, when its header declares fewer than four encoding characters after
// '|', or when a declared delimiter is a letter, a digit, a blank or a byte
// beyond ASCII (text rather than a delimiter).
bool StandardizeDelimiters(std::vector<std::string>& lines);

}  // namespace qax
