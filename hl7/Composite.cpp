/*
 * Holds the text handling shared by composite fields. On the way out, values are escaped and
 * trailing separators trimmed; on the way in, SplitSlots cuts text into views, which the
 * TComposite methods store as strings in a SlotArray. The detail functions write and read numbers,
 * with -1 standing for an absent value, and extend the place named in a conversion error.
 */
#include <qaxhl7/Composite.h>

#include <cstring>

#include <qaxhl7/Errors.h>

namespace qax {

namespace {

// Knows the five usual HL7 delimiters only, whatever a header declares. Empty text means the
// character is written as it is.
constexpr std::string_view EscapeOf(char c) {
    switch (c) {
        case '\\':
            return "\\E\\";
        case '|':
            return "\\F\\";
        case '^':
            return "\\S\\";
        case '~':
            return "\\R\\";
        case '&':
            return "\\T\\";
        default:
            return {};
    }
}

}  // namespace

// Copies unescaped runs whole and puts an escape between them. Every backslash is escaped too, so
// text that is already escaped must not be passed again. The trim compares unsigned values, which
// keeps UTF-8 bytes of 0x80 and up.
void AppendEscaped(std::string& out, std::string_view value) {
    // Trailing characters of code 32 or less go; escaping never produces one, so
    // trimming the value first gives the same as trimming the escaped text.
    std::size_t end = value.size();
    while (end > 0 && static_cast<unsigned char>(value[end - 1]) <= ' ') --end;
    value = value.substr(0, end);
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string_view escape = EscapeOf(value[i]);
        if (escape.empty()) continue;
        // The run from start up to this character goes out before the escape: "a&b" is written as
        // "a", "\T\" and then "b".
        out.append(value.substr(start, i - start));
        out.append(escape);
        start = i + 1;
    }
    out.append(value.substr(start));
}

std::string EchapperTexte(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    AppendEscaped(out, value);
    return out;
}

// Nothing before from is removed, so a caller that appends to a longer text can protect the part
// already there.
void NettoyerFinInPlace(std::string& text, std::size_t from) {
    std::size_t end = text.size();
    while (end > from) {
        const char last = text[end - 1];
        // Drops blanks and separators in any mix, so "A^^|" becomes "A". A trailing '&' stays.
        if (last != ' ' && last != '^' && last != '|' && last != '~') break;
        --end;
    }
    text.resize(end);
}

std::string NettoyerFin(std::string_view text) {
    std::string out(text);
    NettoyerFinInPlace(out);
    return out;
}

// Returns how many slots were filled, with views into text, which must outlive them. Empty parts
// between separators are kept, but nothing follows a final one: "a^^b^" gives "a", "" and "b".
// When the slots run out the rest is dropped, and slots past the count are left untouched.
std::size_t SplitSlots(std::string_view text, char separator, std::span<std::string_view> slots) {
    std::size_t count = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (count < slots.size()) {
        const auto* next = static_cast<const char*>(
            std::memchr(at, separator, static_cast<std::size_t>(end - at)));
        if (next == nullptr) {
            if (at != end)
                slots[count++] = std::string_view(at, static_cast<std::size_t>(end - at));
            break;
        }
        slots[count++] = std::string_view(at, static_cast<std::size_t>(next - at));
        at = next + 1;
    }
    return count;
}

SlotArray::SlotArray(const SlotArray& other)
    : slots_(other.slots_ ? std::make_unique<std::vector<std::string>>(*other.slots_) : nullptr) {}

SlotArray& SlotArray::operator=(const SlotArray& other) {
    // The copy is complete before this object changes, so a failed allocation leaves the old
    // content in place.
    if (this != &other) *this = SlotArray(other);
    return *this;
}

std::vector<std::string>::const_iterator SlotArray::begin() const {
    static const std::vector<std::string> none;
    return slots_ ? slots_->cbegin() : none.cbegin();
}

std::vector<std::string>::const_iterator SlotArray::end() const {
    static const std::vector<std::string> none;
    return slots_ ? slots_->cend() : none.cend();
}

// Replaces the old content and pads with empty strings up to min_size; a longer list is not cut.
// The parts must not view strings held here, as they would be overwritten during the copy.
void SlotArray::Assign(std::span<const std::string_view> parts, std::size_t min_size) {
    if (!slots_) slots_ = std::make_unique<std::vector<std::string>>();
    slots_->assign(parts.begin(), parts.end());
    if (slots_->size() < min_size) slots_->resize(min_size);
}

void TComposite::DecouperComposants(std::string_view text, char separator) {
    std::array<std::string_view, MaxComponents> parts;
    const std::size_t count = SplitSlots(text, separator, parts);
    // Padding to MaxComponents lets any component below that limit be read by index, even if the
    // text was shorter.
    Tableau.Assign(std::span<const std::string_view>(parts.data(), count), MaxComponents);
}

void TComposite::DecouperRepetitions(std::string_view text) {
    std::array<std::string_view, MaxRepetitions> parts;
    const std::size_t count = SplitSlots(text, '~', parts);
    // Not padded, so the size tells how many repetitions the text had, up to MaxRepetitions.
    TableauMulti.Assign(std::span<const std::string_view>(parts.data(), count), 0);
}

namespace detail {

void AppendNumber(std::string& out, double value, int digits) {
    // Values of -1 and below count as absent and write nothing. The negated comparison also
    // catches NaN, which "value <= -1" would let through.
    if (!(value > -1)) return;
    const std::string text = digits > 0 ? FormatNumberDigits(value, digits) : FormatNumber(value);
    // Rounding can make a value just above -1 read back as -1 or lower.
    if (text.starts_with('-') && ParseNumber(text) <= -1) return;
    out += text;
}

void ReadField(std::string_view text, double& field, LenientRule) {
    try {
        ReadField(text, field, PlainRule{});
    } catch (const EConvertError&) {
        // AppendNumber writes nothing for -1, so text that is not a number disappears when the
        // field is written again.
        field = -1;
    }
}

void Rethrow(const EConvertError& error, std::string_view where) {
    // The outer place goes in front of the one already recorded, so the path grows from the inside
    // out: "[2]" added to ".3" gives "[2].3".
    throw EConvertError(std::string(where) + error.Location(), error.Detail());
}

// Built by appending: GCC 12 warns (-Wrestrict) on "." + std::to_string(...).
std::string ComponentPlace(std::size_t position) {
    std::string place(1, '.');
    place += std::to_string(position);
    return place;
}

std::string RepetitionPlace(std::size_t repetition) {
    std::string place(1, '[');
    place += std::to_string(repetition);
    place += ']';
    return place;
}

}  // namespace detail

}  // namespace qax
