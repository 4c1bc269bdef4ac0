// The kind of delimiter each byte is in one message: the one table that the
// code reading every byte of a line once (the raw walk, de-identification,
// comparison) looks its bytes up in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <qaxhl7/RawMessage.h>

namespace qax {

// The delimiters of a message by byte, for the code that reads every byte of a
// line once.
class DelimiterBytes {
public:
    enum Kind : std::uint8_t { None, Field, Repetition, Component, Subcomponent };
    explicit DelimiterBytes(const Delimiters& delims);
    Kind Of(char c) const noexcept { return kinds_[static_cast<unsigned char>(c)]; }

    // The offset of the first delimiter of bytes[at, size), `size` when none.
    std::size_t Next(const char* bytes, std::size_t at, std::size_t size) const noexcept {
#if defined(__SSE2__)
        // Sixteen bytes at a time, each against the four delimiters; a NUL
        // byte matched for a missing delimiter is passed over.
        while (at + 16 <= size) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
            const __m128i found = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, chars_[0]), _mm_cmpeq_epi8(chunk, chars_[1])),
                _mm_or_si128(_mm_cmpeq_epi8(chunk, chars_[2]), _mm_cmpeq_epi8(chunk, chars_[3])));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(found));
            if (mask != 0 && exact_) return at + static_cast<std::size_t>(__builtin_ctz(mask));
            while (mask != 0) {
                const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctz(mask));
                if (Of(bytes[candidate]) != None) return candidate;
                mask &= mask - 1;
            }
            at += 16;
        }
#endif
        while (at < size && Of(bytes[at]) == None) ++at;
        return at;
    }

    // The offset of the first field separator of bytes[at, size), `size` when
    // none.
    std::size_t NextField(const char* bytes, std::size_t at, std::size_t size) const noexcept {
        if (field_ == '\0' || at >= size) return size;
        const void* found = std::memchr(bytes + at, field_, size - at);
        return found == nullptr ? size
                                : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
    }

private:
    std::array<Kind, 256> kinds_{};
    char field_ = '\0';
#if defined(__SSE2__)
    __m128i chars_[4];    // each delimiter in every byte
    bool exact_ = false;  // a byte equal to one of chars_ is a delimiter
#endif
};

}  // namespace qax
