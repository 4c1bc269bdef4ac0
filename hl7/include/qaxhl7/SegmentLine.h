// What one line of HL7 text is: its segment name, whether it starts a message,
// whether it belongs to a batch envelope. Every reader (the file scans, the raw
// reader, the receiver, the viewer) asks these functions, so that they agree on
// where a message starts and what a line is called.
#pragma once

#include <string_view>

namespace qax {

// Whether `c` may be a delimiter a header declares: a printable ASCII character
// that is neither a letter, a digit nor a space.
constexpr bool IsSeparatorLike(char c) noexcept {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return c > ' ' && c < '\x7F' && !alphanumeric;
}

// The segment name of a line: its first three characters when a separator-like
// character follows them; otherwise the line has no segment name (empty).
constexpr std::string_view SegmentNameOf(std::string_view line) noexcept {
    if (line.size() < 4 || !IsSeparatorLike(line[3])) return {};
    return line.substr(0, 3);
}

// Whether a line starts a message: "MSH", exactly, then its field separator.
constexpr bool IsMessageStart(std::string_view line) noexcept {
    return SegmentNameOf(line) == "MSH";
}

// Whether a line is a batch or file envelope line (BHS, BTS, FHS, FTS), which
// belongs to no message.
constexpr bool IsBatchLine(std::string_view line) noexcept {
    const std::string_view name = SegmentNameOf(line);
    return name == "BHS" || name == "BTS" || name == "FHS" || name == "FTS";
}

// Whether a line of a file belongs to a message: not empty, and not a batch or
// file envelope line. Every other line is passed over by every reader.
constexpr bool IsKeptLine(std::string_view line) noexcept {
    return !line.empty() && !IsBatchLine(line);
}

}  // namespace qax
