// The pairs of bytes that may start one of a few words looked for in a long
// text: a text is searched for them sixteen bytes at a time, and only the
// places where a pair stands are looked at one by one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qax {

class PairStarts {
public:
    // Adds the pair `first`, `second`.
    void Add(unsigned char first, unsigned char second);
    // Removes every pair.
    void Clear();
    bool Has(unsigned char first, unsigned char second) const noexcept {
        const std::uint16_t pair = Pair(static_cast<char>(first), static_cast<char>(second));
        return ((bits_[pair / 64] >> (pair % 64)) & 1U) != 0;
    }
    // Two bytes as one number, the first in the low byte.
    static std::uint16_t Pair(char first, char second) noexcept {
        return static_cast<std::uint16_t>(
            static_cast<unsigned char>(first) |
            (static_cast<unsigned>(static_cast<unsigned char>(second)) << 8));
    }

    // Appends to `found`, in order, each offset `at` of [begin, end - 1) where
    // bytes[at], bytes[at + 1] is a pair added.
    void Find(const char* bytes, std::size_t begin, std::size_t end,
              std::vector<std::size_t>& found) const;

    // The tables of a set of bytes, by the low four bits of a byte: bit H of
    // row[H / 8][L] says whether the byte of high four bits H and low L is in
    // the set.
    struct NibbleTable {
        std::array<std::array<std::uint8_t, 16>, 2> rows{};
    };

private:
    std::array<std::uint64_t, 1024> bits_{};  // bit (first | second << 8)
    std::vector<std::uint16_t> added_;        // the pairs, to clear their bits
    NibbleTable firsts_;                      // the first bytes of the pairs
    NibbleTable seconds_;                     // the second bytes
};

}  // namespace qax
