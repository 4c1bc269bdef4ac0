// A place whose values a command reads: one place (PID-3.1), or, with "[*]",
// every occurrence of its segment (OBX[*]-5) or every repetition of its field
// (PID-3[*].1), or both. Read by get --field and by --where.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/PlacePattern.h>
#include <qaxhl7/RawMessage.h>

namespace qax::cli {

class LoopMessage;

struct ValuePlace {
    PlacePattern pattern;

    // Reads a place where "[*]" may stand for the segment's occurrence and the
    // field's repetition; "*" alone (every value) is refused. Parse throws
    // PlaceError naming the fault.
    static ValuePlace Parse(std::string_view text);
    static std::optional<ValuePlace> TryParse(std::string_view text, std::string* error = nullptr);

    // Whether it stands for any number of values: it holds a "[*]".
    bool Many() const noexcept { return pattern.any_occurrence || pattern.any_repetition; }

    // The places of `message` it names, in message order. Without "[*]" the one
    // place, reached or not; with it, each occurrence of the segment the
    // message holds and, for F[*], each repetition its field holds (none for
    // an empty or absent field).
    std::vector<Place> Places(const RawMessage& message) const;

    // The values at Places(), as UTF-8: decoded, or as written when `raw`.
    std::vector<std::string> Values(const LoopMessage& message, bool raw) const;
    // The same values as one text: joined by the message's own repetition
    // separator ('~' when its header declares none).
    std::string Joined(const LoopMessage& message, bool raw) const;
};

}  // namespace qax::cli
