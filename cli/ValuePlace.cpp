/*
 * Turns the text of a place into a pattern, then walks a message to find the concrete places and
 * values it stands for. Values and Joined both rest on Places, except that Joined reads a pattern
 * without a star directly. The pattern is the only state, so one object can serve many messages.
 */
#include "ValuePlace.h"

#include <utility>

#include "FileLoop.h"

namespace qax::cli {

std::optional<ValuePlace> ValuePlace::TryParse(std::string_view text, std::string* error) {
    // Without a star the place's own parser names the fault more closely.
    if (text.find('*') == std::string_view::npos) {
        std::optional<Place> place = Place::TryParse(text, error);
        if (!place) return std::nullopt;
        return ValuePlace{PlacePattern{*std::move(place)}};
    }
    std::optional<PlacePattern> pattern = PlacePattern::TryParse(text);
    // A pattern for any segment is refused along with text that does not parse, because Places
    // selects segments by name.
    if (!pattern || pattern->any_segment) {
        if (error != nullptr) {
            *error = "\"" + std::string(text) +
                     "\" is not a place: it reads like PID-5, PID-3[2].1, or with [*] for every "
                     "repetition or occurrence PID-3[*].1, OBX[*]-5";
        }
        return std::nullopt;
    }
    return ValuePlace{*std::move(pattern)};
}

ValuePlace ValuePlace::Parse(std::string_view text) {
    std::string error;
    std::optional<ValuePlace> place = TryParse(text, &error);
    if (!place) throw PlaceError(error);
    return *std::move(place);
}

std::vector<Place> ValuePlace::Places(const RawMessage& message) const {
    const Place& named = pattern.place;
    if (!Many()) return {named};
    std::vector<Place> places;
    int occurrence = 0;
    for (std::size_t index = 0; index < message.SegmentCount(); ++index) {
        if (message.SegmentName(index) != named.segment) continue;
        // Counts only segments of the wanted name, from 1: in PID, OBX, NTE, OBX the last one is
        // OBX occurrence 2, whatever its index in the message.
        ++occurrence;
        if (!pattern.any_occurrence && occurrence != named.segment_index) continue;
        Place place = named;
        place.segment_index = occurrence;
        if (!pattern.any_repetition) {
            places.push_back(place);
            continue;
        }
        // Repetitions also count from 1, and a count of 0 adds no place. PID-3 holding A~B gives
        // PID-3[1] and PID-3[2].
        const int repetitions = message.RepetitionCount(index, named.field);
        for (int repetition = 1; repetition <= repetitions; ++repetition) {
            place.repetition = repetition;
            places.push_back(place);
        }
    }
    return places;
}

namespace {

// The value at one place, as UTF-8.
std::string ValueAt(const LoopMessage& message, const Place& place, bool raw) {
    return raw ? message.Utf8(message.Raw().Raw(place)) : message.Decoded(place);
}

}  // namespace

std::vector<std::string> ValuePlace::Values(const LoopMessage& message, bool raw) const {
    std::vector<std::string> values;
    for (const Place& place : Places(message.Raw())) values.push_back(ValueAt(message, place, raw));
    return values;
}

std::string ValuePlace::Joined(const LoopMessage& message, bool raw) const {
    if (!Many()) return ValueAt(message, pattern.place, raw);
    const char repetition = message.Raw().Delims().repetition;
    const std::string separator =
        message.Utf8(std::string(1, repetition == '\0' ? '~' : repetition));
    const std::vector<std::string> values = Values(message, raw);
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The separator depends on the position, not on the text so far, so empty values keep
        // their slot: 120, empty and 80 join as 120~~80.
        if (i > 0) joined += separator;
        joined += values[i];
    }
    return joined;
}

}  // namespace qax::cli
