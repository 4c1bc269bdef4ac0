/*
 * Keeps a message as one string with an index of its segment lines, and reads, changes, walks or
 * re-delimits it through that index. Index() finds the lines, takes the delimiters from a header
 * on the first one and marks where each segment name ends. Find() narrows a Place from segment to
 * subcomponent and returns a view into the string; Decoded() then undoes the escapes. Set()
 * encodes a value, rebuilds one line and indexes again, which makes earlier views stale.
 * Translated() writes the whole message with other delimiters, and StandardizeDelimiters() applies
 * it to a list of lines.
 */
#include <qaxhl7/RawMessage.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include <qaxhl7/DelimiterBytes.h>
#include <qaxhl7/LineBreaks.h>
#include <qaxhl7/SegmentLine.h>

namespace qax {

namespace {

// In these segments the character after the name is the field separator and itself counts as field
// 1, so later fields are numbered one higher than the separators suggest.
constexpr std::string_view kHeaderNames[] = {"MSH", "BHS", "FHS"};

bool IsHeaderName(std::string_view name) noexcept {
    return std::find(std::begin(kHeaderNames), std::end(kHeaderNames), name) !=
           std::end(kHeaderNames);
}

// Position of the first CR or LF of text[from, size), or its size: the line
// break of every reader, framing bytes left to the caller.
std::size_t FindLineEnd(std::string_view text, std::size_t from) noexcept {
    bool framing = false;
    return FindLineBreak(text.data(), from, text.size(), framing);
}

// The index-th piece (from 0) of `text` cut at `delimiter`; nullopt when the
// text has fewer pieces. With no delimiter ('\0') the text is one piece.
std::optional<std::string_view> Piece(std::string_view text, char delimiter, int index) {
    if (index == 0 && delimiter == '\0') return text;
    if (delimiter == '\0') return std::nullopt;
    std::size_t begin = 0;
    for (int i = 0; i < index; ++i) {
        const std::size_t at = text.find(delimiter, begin);
        if (at == std::string_view::npos) return std::nullopt;
        begin = at + 1;
    }
    // A text that ends in a delimiter has one more, empty piece: for "A^" and index 1, begin is 2,
    // the size of the text, and the result is an empty view and not nullopt.
    const std::size_t end = text.find(delimiter, begin);
    return text.substr(begin, end == std::string_view::npos ? text.size() - begin : end - begin);
}

// Calls `visit(index, piece)` for each piece of `text` cut at `delimiter`.
template <class Visit>
void ForEachPiece(std::string_view text, char delimiter, Visit&& visit) {
    if (delimiter == '\0') {
        visit(0, text);
        return;
    }
    std::size_t begin = 0;
    for (int index = 0;; ++index) {
        const std::size_t at = text.find(delimiter, begin);
        if (at == std::string_view::npos) {
            visit(index, text.substr(begin));
            return;
        }
        visit(index, text.substr(begin, at - begin));
        begin = at + 1;
    }
}

int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The character an escape sequence's one-letter body stands for, '\0' when none.
char EscapedDelimiter(char letter, const Delimiters& d) noexcept {
    switch (letter) {
        case 'F':
            return d.field;
        case 'S':
            return d.component;
        case 'T':
            return d.subcomponent;
        case 'R':
            return d.repetition;
        case 'E':
            return d.escape;
        default:
            return '\0';
    }
}

// Appends the bytes an escape sequence's body decodes to; false when the layer
// keeps that sequence as written.
bool DecodeSequence(std::string_view body, const Delimiters& d, std::string& out) {
    if (body.size() == 1) {
        const char c = EscapedDelimiter(body[0], d);
        // An undeclared delimiter is stored as '\0', so its letter decodes to nothing and the
        // sequence stays as written.
        if (c == '\0') return false;
        out += c;
        return true;
    }
    // A hex body is 'X' and one or more pairs of digits: "X0D0A" gives two bytes, while "X4" and
    // "X414" are refused.
    if (body.size() < 3 || body[0] != 'X' || (body.size() - 1) % 2 != 0) return false;
    // All digits are checked before the first byte is appended, so `out` is unchanged when false
    // is returned and the caller can append the raw sequence instead.
    for (std::size_t i = 1; i < body.size(); ++i) {
        if (HexDigit(body[i]) < 0) return false;
    }
    for (std::size_t i = 1; i < body.size(); i += 2) {
        out += static_cast<char>(HexDigit(body[i]) * 16 + HexDigit(body[i + 1]));
    }
    return true;
}

// The escape letter of a character that must be escaped, '\0' for plain text.
char EscapeLetter(char c, const Delimiters& d) noexcept {
    // Undeclared delimiters are '\0' too, so without this test a zero byte in the text would match
    // one of them and be escaped.
    if (c == '\0') return '\0';
    if (c == d.field) return 'F';
    if (c == d.component) return 'S';
    if (c == d.subcomponent) return 'T';
    if (c == d.repetition) return 'R';
    if (c == d.escape) return 'E';
    return '\0';
}

void AppendEncoded(std::string& out, char c, const Delimiters& d) {
    const char letter = EscapeLetter(c, d);
    if (letter == '\0' && !IsLineEnd(c)) {
        out += c;
        return;
    }
    if (d.escape == '\0') {
        throw std::invalid_argument(
            "the text holds a delimiter or a line end and the message has no escape character");
    }
    out += d.escape;
    if (letter != '\0') {
        out += letter;
    } else {
        // A raw CR or LF would split the segment in two when the text is next indexed, so it is
        // written in hex although it is no delimiter.
        out += c == '\r' ? "X0D" : "X0A";
    }
    out += d.escape;
}

// Replaces the index-th piece of `text` cut at `delimiter` with what `replace`
// makes of it, adding delimiters at the end when the text has fewer pieces.
template <class Replace>
std::string ReplacePiece(std::string_view text, char delimiter, int index, Replace&& replace,
                         const char* delimiter_name) {
    // With no delimiter the text is a single piece, so there is nothing to reach or pad a later
    // one with.
    if (index > 0 && delimiter == '\0') {
        throw PlaceError(std::string("the message has no ") + delimiter_name);
    }
    std::size_t begin = 0;
    std::string padded;
    for (int i = 0; i < index; ++i) {
        const std::size_t at = text.find(delimiter, begin);
        if (at == std::string_view::npos) {
            // The text holds i delimiters and needs index - i more. For "A^B" and index 4 the
            // search fails at i = 1, three are added, and piece 4 starts at the end of "A^B^^^".
            padded.assign(text);
            padded.append(static_cast<std::size_t>(index - i), delimiter);
            // From here `text` views `padded`, which is why that string is declared outside the
            // loop.
            text = padded;
            begin = text.size();
            break;
        }
        begin = at + 1;
    }
    std::size_t end = delimiter == '\0' ? std::string_view::npos : text.find(delimiter, begin);
    if (end == std::string_view::npos) end = text.size();
    std::string result(text.substr(0, begin));
    // `replace` gets the old piece, so it can change just a part of it; what lies before and after
    // is copied unchanged.
    result += replace(text.substr(begin, end - begin));
    result += text.substr(end);
    return result;
}

// Appends a value written with `from` rewritten for `to` so that it decodes to
// the same text. A sequence that decodes alike with both sets is kept as it is
// (\X41\, or \E\ under the same escape character); one the layer keeps as
// written is carried over with `to`'s escape character when it can be.
void AppendTranslated(std::string& out, std::string_view raw, const Delimiters& from,
                      const Delimiters& to) {
    std::size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        // Stays npos both for an ordinary character and for an escape character with no partner
        // further on; the branch below handles the two.
        const std::size_t close = from.escape != '\0' && c == from.escape
                                      ? raw.find(from.escape, i + 1)
                                      : std::string_view::npos;
        if (close == std::string_view::npos) {
            // With the same escape character on both sides, the open escape and its rest can be
            // copied as they stand, but only if nothing in the rest is a delimiter of `to`.
            // Otherwise the escape is encoded as a character of its own and the loop goes on with
            // the next one.
            if (from.escape != '\0' && c == from.escape && to.escape == from.escape) {
                // An escape left open reads as written under both sets.
                const std::string_view rest = raw.substr(i + 1);
                if (std::none_of(rest.begin(), rest.end(),
                                 [&](char b) { return EscapeLetter(b, to) != '\0'; })) {
                    out += c;
                    out += rest;
                    return;
                }
            }
            // A character that was plain under `from` may be a delimiter under `to`: if '&' is new
            // as subcomponent separator, "A&B" becomes "A\T\B".
            AppendEncoded(out, c, to);
            ++i;
            continue;
        }
        const std::string_view body = raw.substr(i + 1, close - i - 1);
        std::string as_from;
        std::string as_to;
        const bool decoded = DecodeSequence(body, from, as_from);
        // The body can stand between `to`'s escape characters only if it holds no delimiter of
        // `to` and no line end; either would cut the sequence apart when it is read again.
        const bool body_fits =
            to.escape != '\0' && std::none_of(body.begin(), body.end(), [&](char b) {
                return EscapeLetter(b, to) != '\0' || IsLineEnd(b);
            });
        if (body_fits && decoded == DecodeSequence(body, to, as_to) && as_from == as_to) {
            out += to.escape;
            out += body;
            out += to.escape;
        } else if (decoded) {
            for (char b : as_from) AppendEncoded(out, b, to);
        } else {
            // The sequence is ordinary text to the reader, so its characters are encoded one by
            // one, the two escape characters included.
            for (char b : raw.substr(i, close - i + 1)) AppendEncoded(out, b, to);
        }
        i = close + 1;
    }
}

// Reads digits at `pos` and moves it past them. Fails when there is no digit, when the number is
// zero and when it exceeds kMaxIndex; `value` is then unchanged, though `pos` may have moved.
bool ParseIndex(std::string_view text, std::size_t& pos, int& value) {
    std::size_t start = pos;
    long long v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        v = v * 10 + (text[pos] - '0');
        // Testing after each digit stops a long run of digits before v can overflow.
        if (v > Place::kMaxIndex) return false;
        ++pos;
    }
    if (pos == start || v < 1) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- Delimiters

std::optional<Delimiters> Delimiters::FromHeader(std::string_view line) noexcept {
    // Four characters are the least a header needs: its name and the field separator.
    if (line.size() < 4 || !IsHeaderName(line.substr(0, 3))) return std::nullopt;
    const char field = line[3];
    if (field == '\0' || IsLineEnd(field)) return std::nullopt;
    Delimiters d{field, '\0', '\0', '\0', '\0'};
    // The order in which the characters follow the field separator: "MSH|^~\&" gives component
    // '^', repetition '~', escape '\' and subcomponent '&'.
    char* const slots[] = {&d.component, &d.repetition, &d.escape, &d.subcomponent};
    for (std::size_t i = 0; i < 4 && 4 + i < line.size(); ++i) {
        const char c = line[4 + i];
        // A short list ends at the next field separator and leaves the remaining slots '\0', which
        // means undeclared: "MSH|^~|" has neither escape nor subcomponent separator.
        if (c == field || IsLineEnd(c)) break;
        *slots[i] = c;
    }
    return d;
}

// True when all five delimiters are declared and no two are the same; a '\0' fails at once.
bool Delimiters::Distinct() const noexcept {
    const char all[] = {field, component, repetition, escape, subcomponent};
    for (std::size_t i = 0; i < 5; ++i) {
        if (all[i] == '\0') return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (all[i] == all[j]) return false;
        }
    }
    return true;
}

// Asks more than Distinct(): each of the five must also be a character that passes
// IsSeparatorLike.
bool Delimiters::Sound() const noexcept {
    const char all[] = {field, component, repetition, escape, subcomponent};
    return Distinct() && std::all_of(std::begin(all), std::end(all), IsSeparatorLike);
}

// Gives the declared characters in the order FromHeader reads them and leaves out undeclared ones,
// so the result may be shorter than four characters.
std::string Delimiters::EncodingCharacters() const {
    std::string out;
    for (char c : {component, repetition, escape, subcomponent}) {
        if (c != '\0') out += c;
    }
    return out;
}

// ---------------------------------------------------------------- escapes

std::string DecodeEscapes(std::string_view raw, const Delimiters& delims) {
    const char esc = delims.escape;
    // Without an escape character to be found there is nothing to decode, and the text is returned
    // as a plain copy.
    if (esc == '\0' || raw.find(esc) == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t open = raw.find(esc, i);
        if (open == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, open - i));
        const std::size_t close = raw.find(esc, open + 1);
        if (close == std::string_view::npos) {
            out.append(raw.substr(open));  // an escape left open stays as written
            break;
        }
        // A sequence that does not decode is kept together with both its escape characters.
        if (!DecodeSequence(raw.substr(open + 1, close - open - 1), delims, out)) {
            out.append(raw.substr(open, close - open + 1));
        }
        i = close + 1;
    }
    return out;
}

// Encodes character by character, so "A|B" becomes "A\F\B" under the usual delimiters. Throws
// std::invalid_argument when a character needs escaping and no escape character is declared.
std::string EncodeEscapes(std::string_view text, const Delimiters& delims) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) AppendEncoded(out, c, delims);
    return out;
}

// ---------------------------------------------------------------- Place

std::optional<Place> Place::TryParse(std::string_view text, std::string* error) {
    // Returns nullopt in every case, so that a failed check can end with `return fail(...)`; the
    // message is built only if the caller passed a string for it.
    auto fail = [&](const std::string& why) -> std::optional<Place> {
        if (error != nullptr) {
            *error = "\"" + std::string(text) + "\" is not a place: " + why +
                     " (a place reads like PID-5, PID-3[2].4.1 or OBX[2]-5)";
        }
        return std::nullopt;
    };
    Place place;
    if (text.size() < 3) return fail("it must start with a three-character segment name");
    for (std::size_t i = 0; i < 3; ++i) {
        char c = text[i];
        // Lower case is accepted and raised, so "pid-5" and "PID-5" give the same place.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const bool letter = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        // A digit may stand second or third but not first: "PV1" is a name, "1PV" is not.
        if (!letter && !(digit && i > 0)) {
            return fail("the segment name must be a letter and two letters or digits");
        }
        place.segment += c;
    }
    std::size_t pos = 3;
    // Reads an optional "[n]". With no bracket at `pos` it succeeds and leaves the value as it
    // was; a bracket that is opened must hold a valid number and be closed.
    auto bracket = [&](int& value, const char* what) -> bool {
        if (pos >= text.size() || text[pos] != '[') return true;
        ++pos;
        if (!ParseIndex(text, pos, value) || pos >= text.size() || text[pos] != ']') {
            if (error != nullptr) {
                fail(std::string("[...] after the ") + what + " must hold a number from 1 to " +
                     std::to_string(kMaxIndex));
            }
            return false;
        }
        ++pos;
        return true;
    };
    // bracket() has already written the error text, so there is nothing to add.
    if (!bracket(place.segment_index, "segment name")) return std::nullopt;
    if (pos == text.size()) return place;
    if (text[pos] != '-') return fail("'-' and a field number must follow the segment");
    ++pos;
    if (!ParseIndex(text, pos, place.field)) {
        return fail("a field number from 1 to " + std::to_string(kMaxIndex) + " must follow '-'");
    }
    if (!bracket(place.repetition, "field number")) return std::nullopt;
    int* const parts[] = {&place.component, &place.subcomponent};
    for (int* part : parts) {
        if (pos == text.size()) return place;
        if (text[pos] != '.') break;
        ++pos;
        if (!ParseIndex(text, pos, *part)) {
            return fail("a number from 1 to " + std::to_string(kMaxIndex) + " must follow '.'");
        }
    }
    if (pos == text.size()) return place;
    return fail("unexpected \"" + std::string(text.substr(pos)) + "\" at its end");
}

Place Place::Parse(std::string_view text) {
    std::string error;
    std::optional<Place> place = TryParse(text, &error);
    if (!place) throw PlaceError(error);
    return *std::move(place);
}

// Writes the form TryParse reads and leaves out an index of 1: the fifth field of the second OBX
// gives "OBX[2]-5", that of the first gives "OBX-5".
std::string Place::ToString() const {
    std::string out = segment;
    // Each index written after its mark, without a string of its own.
    auto append = [&out](char mark, int index) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
        out += mark;
        out.append(digits, end);
    };
    if (segment_index != 1) {
        append('[', segment_index);
        out += ']';
    }
    if (field <= 0) return out;
    append('-', field);
    if (repetition != 1) {
        append('[', repetition);
        out += ']';
    }
    if (component > 0) {
        append('.', component);
        // Written only under a component, since a lone number after the field would be read back
        // as the component.
        if (subcomponent > 0) append('.', subcomponent);
    }
    return out;
}

// ---------------------------------------------------------------- RawMessage

std::size_t SegmentLineCount(std::string_view text) noexcept {
    // Cuts lines by the same rule as RawMessage::Index(), so it tells how many segments a message
    // made from this text would have without building one.
    std::size_t count = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = FindLineEnd(text, begin);
        // The LF of a CR LF pair leaves an empty line, just as a blank line does; neither is a
        // segment.
        if (end > begin) ++count;
        begin = end + 1;
    }
    return count;
}

// The result is a view into `text` and is empty when there is no non-empty line.
std::string_view FirstSegmentLine(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = FindLineEnd(text, begin);
        if (end > begin) return text.substr(begin, end - begin);
        begin = end + 1;
    }
    return {};
}

RawMessage::RawMessage(std::string text) : text_(std::move(text)) {
    Index();
}

// Rebuilds all that is derived from text_. The spans are offsets into that string, so this must
// run again after each change to it.
void RawMessage::Index() {
    segments_.clear();
    const std::string_view text = text_;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = FindLineEnd(text, begin);
        // The end of the name is filled in below, because finding it takes the field separator,
        // which is known only once the first line has been read.
        if (end > begin) segments_.push_back({begin, end, 0});
        begin = end + 1;
    }
    has_header_ = false;
    delims_ = Delimiters::Standard();
    if (!segments_.empty()) {
        // Only the first segment can declare the delimiters; without a header there the standard
        // ones stay in force.
        if (std::optional<Delimiters> d = Delimiters::FromHeader(Line(0))) {
            delims_ = *d;
            has_header_ = true;
        }
    }
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const std::string_view line = Line(i);
        std::size_t name = line.size();
        // Tested before the search so that a header keeps its three-letter name even if the
        // separator is one of those letters: in "MSHSx" the separator 'S' would otherwise be found
        // at index 1.
        if (line.size() > 3 && line[3] == delims_.field) {
            name = 3;
        } else if (delims_.field != '\0') {
            // With no separator in the line, find returns npos and the minimum makes the whole
            // line the name.
            name = std::min(line.find(delims_.field), line.size());
        }
        segments_[i].name = name;
    }
}

// Writes `line_end` after each segment, the last one included. Blank lines and the original line
// breaks are not kept, so the result may differ from the text passed in.
std::string RawMessage::Text(std::string_view line_end) const {
    std::string out;
    out.reserve(text_.size() + segments_.size() * line_end.size());
    AppendText(out, line_end);
    return out;
}

void RawMessage::AppendText(std::string& out, std::string_view line_end) const {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        out += Line(i);
        out += line_end;
    }
}

// SegmentLine runs before the argument of substr is evaluated and throws for a bad index, so
// segments_ is not read out of range.
std::string_view RawMessage::SegmentName(std::size_t index) const {
    return SegmentLine(index).substr(0, segments_[index].name);
}

// Throws std::out_of_range for a bad index. The view points into text_ and must not be used after
// Set() has changed it.
std::string_view RawMessage::SegmentLine(std::size_t index) const {
    if (index >= segments_.size()) throw std::out_of_range("RawMessage: no such segment index");
    return Line(index);
}

// The index is not checked here. A bare "MSH" is no header, and neither is a later "BHS#..." in a
// message separated by '|', because its name then runs past three characters.
bool RawMessage::IsHeader(std::size_t index) const {
    const Span& s = segments_[index];
    return s.name == 3 && s.end - s.begin > 3 && IsHeaderName(Line(index).substr(0, 3));
}

// Gives each segment its number among those of the same name, counted as FindSegment counts: PID,
// OBX, OBX, NTE, OBX give 1, 1, 2, 1, 3.
void RawMessage::SegmentOccurrences(std::vector<int>& occurrences) const {
    occurrences.clear();
    occurrences.reserve(segments_.size());
    // By name; a message holds segments of a few names.
    std::vector<std::pair<std::string_view, int>> counts;
    counts.reserve(std::min<std::size_t>(segments_.size(), 16));
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const std::string_view name = SegmentName(i);
        // Names are a few characters: compared in place.
        auto same = [&](const auto& entry) {
            if (entry.first.size() != name.size()) return false;
            for (std::size_t c = 0; c < name.size(); ++c) {
                if (entry.first[c] != name[c]) return false;
            }
            return true;
        };
        auto counted = std::find_if(counts.begin(), counts.end(), same);
        if (counted == counts.end()) counted = counts.insert(counts.end(), {name, 0});
        occurrences.push_back(++counted->second);
    }
}

std::vector<int> RawMessage::SegmentOccurrences() const {
    std::vector<int> occurrences;
    SegmentOccurrences(occurrences);
    return occurrences;
}

std::optional<std::size_t> RawMessage::FindSegment(std::string_view name, int occurrence) const {
    if (occurrence < 1) return std::nullopt;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const Span& s = segments_[i];
        // The order of the tests matters: the sizes must agree before memcmp reads that many
        // bytes, and `occurrence` may go down only for a segment whose name matched.
        if (s.name == name.size() &&
            std::memcmp(text_.data() + s.begin, name.data(), name.size()) == 0 &&
            --occurrence == 0) {
            return i;
        }
    }
    return std::nullopt;
}

// Tells an empty field from an absent one: in "PID|1||X" field 2 is an empty view, while field 4
// is nullopt. The caller must pass a valid index.
std::optional<std::string_view> RawMessage::FieldAt(std::size_t index, int field) const {
    if (field < 1) return std::nullopt;
    const std::string_view line = Line(index);
    const bool header = IsHeader(index);
    if (header) {
        // Field 1 of a header is the separator itself. The first text after it is field 2, so the
        // number is lowered by one before separators are counted.
        if (field == 1) return line.substr(3, 1);
        --field;
    }
    const char sep = delims_.field;
    if (sep == '\0') return std::nullopt;
    std::size_t pos = segments_[index].name;  // at a separator or the end
    for (int k = 1;; ++k) {
        if (pos >= line.size()) return std::nullopt;
        const std::size_t begin = pos + 1;
        std::size_t end = line.find(sep, begin);
        if (end == std::string_view::npos) end = line.size();
        if (k == field) return line.substr(begin, end - begin);
        pos = end;
    }
}

bool RawMessage::HasFields(std::size_t index) const {
    // FieldCount() > 0, without counting: a separator after the name (the
    // header has MSH-1 at least).
    const std::string_view line = SegmentLine(index);
    const std::size_t name = segments_[index].name;
    if (delims_.field == '\0' || name >= line.size()) return false;
    return IsHeader(index) || line.find(delims_.field, name) != std::string_view::npos;
}

int RawMessage::FieldCount(std::size_t index) const {
    const std::string_view line = SegmentLine(index);
    const std::size_t name = segments_[index].name;
    if (delims_.field == '\0' || name >= line.size()) return 0;
    const auto separators =
        std::count(line.begin() + static_cast<std::ptrdiff_t>(name), line.end(), delims_.field);
    // A header has one field more than the separators tell: "MSH|^~\&|LAB" has two separators and
    // three fields.
    return static_cast<int>(separators) + (IsHeader(index) ? 1 : 0);
}

// Does not distinguish an absent segment or field from an empty one; all give an empty view, where
// SegmentLine would throw for the bad index.
std::string_view RawMessage::FieldRaw(std::size_t index, int field) const {
    if (index >= segments_.size()) return {};
    return FieldAt(index, field).value_or("");
}

int RawMessage::RepetitionCount(std::size_t index, int field) const {
    if (index >= segments_.size()) return 0;
    const std::optional<std::string_view> raw = FieldAt(index, field);
    if (!raw || raw->empty()) return 0;
    // MSH-2 contains the repetition separator as data, so counting it would report two repetitions
    // for "^~\&".
    if (IsHeader(index) && field <= 2) return 1;
    if (delims_.repetition == '\0') return 1;
    return static_cast<int>(std::count(raw->begin(), raw->end(), delims_.repetition)) + 1;
}

// Returns nullopt when the place does not exist and an empty view when it exists without content.
// The text is raw, with its escapes still in it.
std::optional<std::string_view> RawMessage::Find(const Place& place) const {
    const std::optional<std::size_t> index = FindSegment(place.segment, place.segment_index);
    if (!index) return std::nullopt;
    if (place.field <= 0) return Line(*index);
    const std::optional<std::string_view> field = FieldAt(*index, place.field);
    if (!field) return std::nullopt;
    if (IsHeader(*index) && place.field <= 2) {
        // The delimiters themselves: one value, not split further.
        if (place.repetition != 1 || place.component > 1 || place.subcomponent > 1) {
            return std::nullopt;
        }
        return field;
    }
    // Places count from 1 and pieces from 0. For repetition 2, component 4 of "1^A~2^^^B", piece 1
    // is "2^^^B" and its piece 3 is "B". A level of 0 in the place ends the descent, and the whole
    // piece so far is returned.
    const std::optional<std::string_view> repetition =
        Piece(*field, delims_.repetition, place.repetition - 1);
    if (!repetition || place.component <= 0) return repetition;
    const std::optional<std::string_view> component =
        Piece(*repetition, delims_.component, place.component - 1);
    if (!component || place.subcomponent <= 0) return component;
    return Piece(*component, delims_.subcomponent, place.subcomponent - 1);
}

std::string RawMessage::Decoded(const Place& place) const {
    const std::optional<std::string_view> raw = Find(place);
    if (!raw) return {};
    // The header's first two fields hold the delimiters, the escape character among them, so they
    // are returned as written.
    if (place.field == 1 || place.field == 2) {
        const std::optional<std::size_t> index = FindSegment(place.segment, place.segment_index);
        if (IsHeader(*index)) return std::string(*raw);
    }
    return DecodeEscapes(*raw, delims_);
}

// Replaces the value at a place and creates fields, repetitions or components that are not there
// yet, but not segments. The checks and the rebuilding come before text_ is touched, so a
// PlaceError leaves the message as it was.
void RawMessage::Set(const Place& place, std::string_view decoded_value) {
    const std::optional<std::size_t> index = FindSegment(place.segment, place.segment_index);
    const std::string where = place.ToString();
    if (!index) throw PlaceError(where + ": the message has no such segment");
    if (place.field <= 0) throw PlaceError(where + ": a whole segment cannot be set");
    const bool header = IsHeader(*index);
    if (header && place.field <= 2) {
        throw PlaceError(where + ": MSH-1 and MSH-2 hold the delimiters and cannot be set");
    }
    if (place.repetition < 1 || place.component < 0 || place.subcomponent < 0) {
        throw PlaceError(where + ": not a place that can be set");
    }
    std::string encoded;
    try {
        encoded = EncodeEscapes(decoded_value, delims_);
    } catch (const std::invalid_argument& e) {
        throw PlaceError(where + ": " + e.what());
    }
    const Delimiters& d = delims_;
    const std::string_view line = Line(*index);
    const std::size_t name = segments_[*index].name;
    // The cut starts at the separator after the name, so piece 0 is empty and field n is piece n.
    // In a header the first piece with text is field 2, hence the minus one.
    const int piece = header ? place.field - 1 : place.field;
    std::string rebuilt;
    try {
        // One function per level, innermost first because each captures the one below it. A level
        // that the place does not name returns `encoded` and so replaces the whole piece above it:
        // setting PID-3.2 keeps the other components, setting PID-3 drops them.
        auto subcomponent = [&](std::string_view) { return encoded; };
        auto component = [&](std::string_view value) -> std::string {
            if (place.subcomponent == 0) return encoded;
            return ReplacePiece(value, d.subcomponent, place.subcomponent - 1, subcomponent,
                                "subcomponent separator");
        };
        auto repetition = [&](std::string_view value) -> std::string {
            if (place.component == 0) return encoded;
            return ReplacePiece(value, d.component, place.component - 1, component,
                                "component separator");
        };
        auto field = [&](std::string_view value) -> std::string {
            return ReplacePiece(value, d.repetition, place.repetition - 1, repetition,
                                "repetition separator");
        };
        // Fields are the pieces of the line after the segment name.
        const std::string fields =
            ReplacePiece(line.substr(name), d.field, piece, field, "field separator");
        // ReplacePiece has padded a short line by now: setting PID-3 to "X" in "PID|1" turns "|1"
        // into "|1||X", and the name goes back in front.
        rebuilt.assign(line.substr(0, name));
        rebuilt += fields;
    } catch (const PlaceError& e) {
        throw PlaceError(where + ": " + e.what());
    }
    const Span s = segments_[*index];
    // `line` and other views into text_ are stale after this. A value of another length also
    // shifts the segments that follow, so the index is rebuilt at once.
    text_.replace(s.begin, s.end - s.begin, rebuilt);
    Index();
}

// Visits the fields in order, empty ones included, under the numbers FieldAt uses. The index is
// not checked.
template <class Visit>
void RawMessage::ForEachField(std::size_t index, Visit&& visit) const {
    const std::string_view line = Line(index);
    std::size_t name = segments_[index].name;
    if (delims_.field == '\0' || name >= line.size()) return;
    int first = 1;
    if (IsHeader(index)) {
        // The separator is a field of its own in a header and is not among the pieces cut below,
        // so it is visited separately.
        visit(1, line.substr(3, 1));
        first = 2;
    }
    // The fields are the pieces after the separator that ends the name.
    ForEachPiece(line.substr(name + 1), delims_.field,
                 [&](int k, std::string_view field) { visit(first + k, field); });
}

// Visits each segment and then its non-empty parts, a parent before its children. The same item is
// passed on each call with its contents changed, so a visitor must copy what it wants to keep;
// `leaf` is set when nothing smaller follows inside the item.
void RawMessage::Walk(const std::function<void(const RawItem&)>& visit) const {
    const Delimiters& d = delims_;
    const std::vector<int> occurrences = SegmentOccurrences();
    RawItem item{};  // one item, changed in place as the walk goes
    Place& place = item.place;
    // The delimiters of one field, found in one pass: where, and which.
    enum Kind : char { kRepetition, kComponent, kSubcomponent };
    struct Mark {
        std::size_t at;
        Kind kind;
    };
    std::vector<Mark> marks;
    const DelimiterBytes kind_of(d);

    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const std::string_view name = SegmentName(i);
        place.segment.assign(name);
        place.segment_index = occurrences[i];
        place.field = 0;
        place.repetition = 1;
        place.component = place.subcomponent = 0;
        item.raw = Line(i);
        item.level = RawItem::Level::Segment;
        const bool header = IsHeader(i);
        item.leaf = !HasFields(i);
        visit(item);

        ForEachField(i, [&](int f, std::string_view field) {
            // Empty fields are passed over, but their numbers are not reused.
            if (field.empty()) return;
            place.field = f;
            place.repetition = 1;
            place.component = place.subcomponent = 0;
            item.raw = field;
            item.level = RawItem::Level::Field;
            // These fields are made of delimiters, and splitting them would report parts that do
            // not exist.
            if (header && f <= 2) {
                item.leaf = true;
                visit(item);
                return;
            }
            marks.clear();
            bool repeated = false;
            for (std::size_t at = 0; at < field.size(); ++at) {
                // A field holds no field separator: its kind is never met here.
                switch (kind_of.Of(field[at])) {
                    case DelimiterBytes::Repetition:
                        marks.push_back({at, kRepetition});
                        repeated = true;
                        break;
                    case DelimiterBytes::Component:
                        marks.push_back({at, kComponent});
                        break;
                    case DelimiterBytes::Subcomponent:
                        marks.push_back({at, kSubcomponent});
                        break;
                    default:
                        break;
                }
            }
            // One repetition [begin, end) whose inner marks are marks[mb, me).
            auto repetition = [&](int r, std::size_t begin, std::size_t end, std::size_t mb,
                                  std::size_t me) {
                // An empty repetition is skipped while the count goes on: "A~~B" yields
                // repetitions 1 and 3.
                if (end == begin) return;
                place.repetition = r;
                place.component = place.subcomponent = 0;
                item.raw = field.substr(begin, end - begin);
                // A field with repetitions is visited once per repetition and not as a whole; one
                // without is visited once, at level Field.
                item.level = repeated ? RawItem::Level::Repetition : RawItem::Level::Field;
                item.leaf = mb == me;
                visit(item);
                // A plain value ends here and is not reported again as component 1.
                if (mb == me) return;
                std::size_t cb = begin;
                std::size_t k = mb;
                for (int c = 1;; ++c) {
                    const std::size_t first_sub = k;
                    while (k < me && marks[k].kind != kComponent) ++k;
                    // The component ends at the next component separator, or at the end of the
                    // repetition after the last one.
                    const std::size_t ce = k < me ? marks[k].at : end;
                    if (ce > cb) {
                        // Subcomponents are visited only if the component holds a separator. In
                        // "A^B&C" component 1 is the leaf "A"; component 2 is "B&C", followed by
                        // its subcomponents "B" and "C".
                        const bool split = first_sub != k;
                        place.component = c;
                        place.subcomponent = 0;
                        item.raw = field.substr(cb, ce - cb);
                        item.level = RawItem::Level::Component;
                        item.leaf = !split;
                        visit(item);
                        // The marks in [first_sub, k) are subcomponent separators.
                        std::size_t sb = cb;
                        int s = 1;
                        // Runs up to and including k, because the last subcomponent has no
                        // separator after it and ends where the component does.
                        for (std::size_t q = first_sub; split && q <= k; ++q, ++s) {
                            const std::size_t se = q < k ? marks[q].at : ce;
                            if (se > sb) {
                                place.subcomponent = s;
                                item.raw = field.substr(sb, se - sb);
                                item.level = RawItem::Level::Subcomponent;
                                item.leaf = true;
                                visit(item);
                            }
                            sb = se + 1;
                        }
                    }
                    if (k >= me) break;
                    cb = marks[k].at + 1;
                    ++k;
                }
            };
            std::size_t rb = 0;
            std::size_t mb = 0;
            int r = 1;
            // Goes one step past the last mark to deliver the final repetition, or the only one
            // when there are no repetition separators.
            for (std::size_t q = 0; q <= marks.size(); ++q) {
                if (q < marks.size() && marks[q].kind != kRepetition) continue;
                const std::size_t re = q < marks.size() ? marks[q].at : field.size();
                repetition(r, rb, re, mb, q);
                if (q == marks.size()) break;
                rb = re + 1;
                // The next repetition's inner marks begin after its separator, so [mb, q) holds
                // only component and subcomponent marks.
                mb = q + 1;
                ++r;
            }
        });
    }
}

// Returns a new message with the same structure and decoded text under the delimiters `to`. Throws
// when `to` lacks a separator or an escape character that the content needs.
RawMessage RawMessage::Translated(const Delimiters& to) const {
    const Delimiters& from = delims_;
    std::string out;
    out.reserve(text_.size() + text_.size() / 8);
    // Joins the pieces of `value` cut at `from_d` with `to_d`, each piece
    // appended by `inner`.
    auto join = [](std::string& o, std::string_view value, char from_d, char to_d, const char* what,
                   auto&& inner) {
        ForEachPiece(value, from_d, [&](int index, std::string_view part) {
            if (index > 0) {
                // Needed only from the second piece on, so a separator may be absent from `to` as
                // long as the message does not use that level.
                if (to_d == '\0') throw PlaceError(std::string("the delimiters lack a ") + what);
                o += to_d;
            }
            inner(part);
        });
    };
    // Each level cuts at its own separator and passes the pieces down. Only this last step
    // rewrites characters, so separators that form the structure are exchanged and not escaped.
    auto leaf = [&](std::string_view raw) { AppendTranslated(out, raw, from, to); };
    auto component = [&](std::string_view raw) {
        join(out, raw, from.subcomponent, to.subcomponent, "subcomponent separator", leaf);
    };
    auto repetition = [&](std::string_view raw) {
        join(out, raw, from.component, to.component, "component separator", component);
    };
    auto field = [&](std::string_view raw) {
        join(out, raw, from.repetition, to.repetition, "repetition separator", repetition);
    };
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const std::string_view line = Line(i);
        const std::size_t name = segments_[i].name;
        out += line.substr(0, name);
        int first = 1;
        if (IsHeader(i)) {
            if (to.field == '\0') throw PlaceError("the delimiters lack a field separator");
            out += to.field;
            // The encoding characters are rewritten where they are the
            // message's own; another header line's MSH-2 is kept as text.
            std::string_view declared = FieldAt(i, 2).value_or("");
            // Characters in the field beyond the message's own set are left in `declared` and
            // written as text after the new set.
            const std::string own = from.EncodingCharacters();
            if (declared.starts_with(own)) {
                out += to.EncodingCharacters();
                declared.remove_prefix(own.size());
            }
            for (char c : declared) AppendEncoded(out, c, to);
            // Fields 1 and 2 have just been written, and ForEachField will visit them again;
            // starting at 3 keeps them from appearing twice.
            first = 3;
        }
        ForEachField(i, [&](int f, std::string_view value) {
            if (f < first) return;
            if (to.field == '\0') throw PlaceError("the delimiters lack a field separator");
            out += to.field;
            field(value);
        });
        // Ends every segment with CR, whichever line break the source had.
        out += '\r';
    }
    return RawMessage(std::move(out));
}

// Rewrites the lines with the standard delimiters and returns true, or returns false with the
// lines unchanged when the first is no usable header or no change is called for.
bool StandardizeDelimiters(std::vector<std::string>& lines) {
    if (lines.empty()) return false;
    const std::optional<Delimiters> declared = Delimiters::FromHeader(lines.front());
    if (!declared) return false;
    const Delimiters& d = *declared;
    // Letters, digits, blanks and bytes beyond ASCII are taken for text: such a
    // header is left to be read as it stands.
    for (char c : {d.field, d.component, d.repetition, d.escape, d.subcomponent}) {
        if (c != '\0' && !IsSeparatorLike(c)) return false;
    }
    const bool other_field = d.field != Delimiters::Standard().field;
    // With the standard field separator, only a complete set of five different characters that is
    // not already the standard one is translated; a short list such as "MSH|^~|" stays as it is.
    if (!other_field && !(d.Distinct() && d != Delimiters::Standard())) return false;
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\r';
    }
    // The result is finished before `lines` is cleared, so an exception during translation leaves
    // the caller's lines in place.
    const RawMessage translated = RawMessage(std::move(text)).Translated(Delimiters::Standard());
    lines.clear();
    // The number of lines can change: empty ones disappear, and one with a line break inside comes
    // back as several.
    for (std::size_t i = 0; i < translated.SegmentCount(); ++i) {
        lines.emplace_back(translated.SegmentLine(i));
    }
    return true;
}

}  // namespace qax
