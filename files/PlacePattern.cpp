/*
 * Parses, matches, ranks and prints patterns that name places in an HL7 message, where "*" stands
 * for any segment and "[*]" for any occurrence of a segment or any repetition of a field. A
 * pattern is a plain place plus flags. Where a flag is set, the 1 stored in the place is only a
 * filler, which matching, ranking and printing pass over.
 */
#include <qaxhl7/PlacePattern.h>

namespace qax {

namespace {

constexpr std::string_view kStar = "[*]";

void AppendIndex(std::string& text, int index) {
    text += '[';
    text += std::to_string(index);
    text += ']';
}

}  // namespace

std::optional<PlacePattern> PlacePattern::TryParse(std::string_view text, std::string* error) {
    PlacePattern pattern;
    if (text == "*") {
        pattern.any_segment = true;
        return pattern;
    }
    // Each "[*]" is read as "[1]" by the place's own parser, its position
    // saying which index it stands for.
    std::string plain;
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at, kStar.size()) == kStar) {
            // A star at offset 3 directly follows a three-character segment name, as in OBX[*]-5;
            // in PID-3[*].1 it stands at offset 5, after the field.
            if (at == 3) {
                pattern.any_occurrence = true;
            } else {
                pattern.any_repetition = true;
            }
            plain += "[1]";
            at += kStar.size();
        } else {
            plain += text[at++];
        }
    }
    std::optional<Place> place = Place::TryParse(plain);
    // A repetition star needs a field to repeat, so text that parses without one is refused all
    // the same.
    const bool star_after_field = pattern.any_repetition && place && place->field == 0;
    if (!place || star_after_field) {
        if (error != nullptr) {
            error->assign(1, '"');
            error->append(text);
            error->append("\" is not a place: it reads like PID-5, PID-3[*].1, OBX[*]-5 or *");
        }
        return std::nullopt;
    }
    pattern.place = *std::move(place);
    return pattern;
}

PlacePattern PlacePattern::Parse(std::string_view text) {
    std::string error;
    std::optional<PlacePattern> pattern = TryParse(text, &error);
    if (!pattern) throw PlaceError(error);
    return *std::move(pattern);
}

bool PlacePattern::Covers(const Place& place) const noexcept {
    if (any_segment) return true;
    const Place& p = this->place;
    if (p.segment != place.segment) return false;
    if (!any_occurrence && p.segment_index != place.segment_index) return false;
    // A pattern covers what lies below the level where it stops: PID covers PID-5, and PID-5
    // covers PID-5.2.
    if (p.field == 0) return true;
    if (p.field != place.field) return false;
    if (!any_repetition && p.repetition != place.repetition) return false;
    // A component or subcomponent left unset in the place counts as the first, so the pattern
    // PID-5.1 covers the place PID-5.
    const int component = place.component == 0 ? 1 : place.component;
    if (p.component == 0) return true;
    if (p.component != component) return false;
    const int subcomponent = place.subcomponent == 0 ? 1 : place.subcomponent;
    return p.subcomponent == 0 || p.subcomponent == subcomponent;
}

int PlacePattern::Precision() const noexcept {
    if (any_segment) return 0;
    int points = 1 + (any_occurrence ? 0 : 1);
    if (place.field == 0) return points;
    points += 1 + (any_repetition ? 0 : 1);
    return points + (place.component > 0 ? 1 : 0) + (place.subcomponent > 0 ? 1 : 0);
}

std::string PlacePattern::ToString() const {
    if (any_segment) return "*";
    std::string text = place.segment;
    if (any_occurrence) {
        text += kStar;
    } else if (place.segment_index != 1) {
        AppendIndex(text, place.segment_index);
    }
    if (place.field == 0) return text;
    text += '-';
    text += std::to_string(place.field);
    if (any_repetition) {
        text += kStar;
    } else if (place.repetition != 1) {
        AppendIndex(text, place.repetition);
    }
    // A zero component ends the text, as a subcomponent cannot be written without one.
    for (const int part : {place.component, place.subcomponent}) {
        if (part == 0) break;
        text += '.';
        text += std::to_string(part);
    }
    return text;
}

// PID-5 becomes PID-5.1.1, while a place without a field stays as it is.
Place FullDepth(const Place& place) {
    Place full = place;
    if (full.field == 0) return full;
    if (full.component == 0) full.component = 1;
    if (full.subcomponent == 0) full.subcomponent = 1;
    return full;
}

}  // namespace qax
