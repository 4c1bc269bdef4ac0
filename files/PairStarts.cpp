#include <qaxhl7/PairStarts.h>

#if defined(__x86_64__)
#include <immintrin.h>
#define QAX_PAIR_STARTS_SSSE3 1
#else
#define QAX_PAIR_STARTS_SSSE3 0
#endif

namespace qax {

namespace {

void AddTo(PairStarts::NibbleTable& table, unsigned char byte) {
    table.rows[byte >> 7][byte & 15U] |= static_cast<std::uint8_t>(1U << ((byte >> 4) & 7U));
}

#if QAX_PAIR_STARTS_SSSE3
// Whether each of 16 bytes is in the set of `table`, a byte of all ones where
// it is: its low four bits pick, in the row of its high four bits, the bit
// of those.
__attribute__((target("ssse3"))) inline __m128i InSet(__m128i chunk, __m128i row0, __m128i row1) {
    const __m128i low_four = _mm_set1_epi8(0x0F);
    const __m128i low = _mm_and_si128(chunk, low_four);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(chunk, 4), low_four);
    const __m128i upper = _mm_cmpgt_epi8(high, _mm_set1_epi8(7));
    const __m128i row = _mm_or_si128(_mm_and_si128(upper, _mm_shuffle_epi8(row1, low)),
                                     _mm_andnot_si128(upper, _mm_shuffle_epi8(row0, low)));
    const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i bit = _mm_shuffle_epi8(bits, high);
    return _mm_cmpeq_epi8(_mm_and_si128(row, bit), bit);
}

__attribute__((target("ssse3"))) inline __m128i Row(const PairStarts::NibbleTable& table,
                                                    std::size_t row) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.rows[row].data()));
}

// Appends to `found` each offset of [begin, end - 1) where a first byte is
// followed by a second byte, sixteen offsets at a time (a pair of a first and
// a second byte may be no pair added); the offset where it stopped.
__attribute__((target("ssse3"))) std::size_t FindSsse3(const PairStarts::NibbleTable& firsts,
                                                       const PairStarts::NibbleTable& seconds,
                                                       const char* bytes, std::size_t begin,
                                                       std::size_t end,
                                                       std::vector<std::size_t>& found) {
    const __m128i first0 = Row(firsts, 0);
    const __m128i first1 = Row(firsts, 1);
    const __m128i second0 = Row(seconds, 0);
    const __m128i second1 = Row(seconds, 1);
    std::size_t at = begin;
    for (; at + 17 <= end; at += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(InSet(here, first0, first1), InSet(next, second0, second1))));
        while (mask != 0) {
            found.push_back(at + static_cast<std::size_t>(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
    return at;
}
#endif

}  // namespace

void PairStarts::Add(unsigned char first, unsigned char second) {
    if (Has(first, second)) return;
    const std::uint16_t pair = Pair(static_cast<char>(first), static_cast<char>(second));
    bits_[pair / 64] |= std::uint64_t{1} << (pair % 64);
    added_.push_back(pair);
    AddTo(firsts_, first);
    AddTo(seconds_, second);
}

void PairStarts::Clear() {
    for (const std::uint16_t pair : added_) bits_[pair / 64] = 0;
    added_.clear();
    firsts_ = {};
    seconds_ = {};
}

void PairStarts::Find(const char* bytes, std::size_t begin, std::size_t end,
                      std::vector<std::size_t>& found) const {
    const std::size_t before = found.size();
    std::size_t at = begin;
#if QAX_PAIR_STARTS_SSSE3
    static const bool ssse3 = __builtin_cpu_supports("ssse3") != 0;
    if (ssse3) at = FindSsse3(firsts_, seconds_, bytes, begin, end, found);
#endif
    // What the sixteen at a time found, kept where a pair added stands.
    std::size_t kept = before;
    for (std::size_t i = before; i < found.size(); ++i) {
        const std::size_t offset = found[i];
        if (Has(static_cast<unsigned char>(bytes[offset]),
                static_cast<unsigned char>(bytes[offset + 1]))) {
            found[kept++] = offset;
        }
    }
    found.resize(kept);
    for (; at + 1 < end; ++at) {
        if (Has(static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]))) {
            found.push_back(at);
        }
    }
}

}  // namespace qax
