// Where a line of HL7 text ends, and which bytes frame a message. Every reader
// of files (the file scan, the raw reader, the viewer) cuts lines with these,
// beside SegmentLine.h, which says what a cut line is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qax {

// Whether `c` ends a line: CR or LF (CR LF is two ends, the second of an empty line).
constexpr bool IsLineEnd(char c) noexcept {
    return c == '\r' || c == '\n';
}

// Whether `c` is a byte that frames a message on the wire (start block 0x0B, end
// block 0x1C); readers of files remove them wherever they stand.
constexpr bool IsFramingByte(char c) noexcept {
    return c == '\x0B' || c == '\x1C';
}

// Position of the first CR or LF of text[from, size), or `size` when there is
// none; sets `framing` when a framing byte stands before it (and leaves it as it
// was otherwise). Every byte it looks for is below 0x1D, so eight bytes at a
// time are passed over while none of them is.
inline std::size_t FindLineBreak(const char* text, std::size_t from, std::size_t size,
                                 bool& framing) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t i = from;
    while (true) {
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text + i, 8);
            // Nonzero exactly when some byte of the word is below 0x1D.
            if (((word - kOnes * 0x1D) & ~word & kHighBits) != 0) break;
        }
        const std::size_t stop = std::min(i + 8, size);
        for (; i < stop; ++i) {
            const char c = text[i];
            if (IsLineEnd(c)) return i;
            if (IsFramingByte(c)) framing = true;
        }
        if (i >= size) return size;
    }
}

}  // namespace qax
