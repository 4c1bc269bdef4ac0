#include "Json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "FileLoop.h"

namespace qax::cli::json {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong form
        if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

// The bytes a JSON string holds as they are: printable ASCII other than '"'
// and '\\'.
constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Number of bytes at the start of `text` that a JSON string holds as they are
// (printable ASCII other than '"' and '\\'), eight at a time.
std::size_t PlainPrefixLength(std::string_view text) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // A byte of `v` that is zero marks its high bit in the result.
    const auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // Below 0x20: the byte minus 0x20 borrows into its high bit; 0x80 and
        // over have it set already.
        const std::uint64_t special = ((word - kOnes * 0x20) & ~word & kHigh) | (word & kHigh) |
                                      zero_byte(word ^ (kOnes * '"')) |
                                      zero_byte(word ^ (kOnes * '\\'));
        if (special != 0) break;
    }
    return i;
}

// The escape of a byte below 0x80 that a JSON string cannot hold as it is.
char* PutEscape(char* to, unsigned char c) noexcept {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            return WriteAsIs(to, "\\\"");
        case '\\':
            return WriteAsIs(to, "\\\\");
        case '\b':
            return WriteAsIs(to, "\\b");
        case '\f':
            return WriteAsIs(to, "\\f");
        case '\n':
            return WriteAsIs(to, "\\n");
        case '\r':
            return WriteAsIs(to, "\\r");
        case '\t':
            return WriteAsIs(to, "\\t");
        default:
            to = WriteAsIs(to, "\\u00");
            *to++ = kHex[c >> 4];
            *to++ = kHex[c & 0xF];
            return to;
    }
}

}  // namespace

bool IsPlain(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return kPlain[static_cast<unsigned char>(c)]; });
}

char* WriteString(char* to, std::string_view text) noexcept {
    *to++ = '"';
    // Most texts are written as they are: copied whole first, then looked
    // through for the first byte that is not.
    to = WriteAsIs(to, text);
    std::size_t i = PlainPrefixLength(text);
    while (i < text.size() && kPlain[static_cast<unsigned char>(text[i])]) ++i;
    to -= text.size() - i;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (kPlain[c]) {
            *to++ = text[i++];
            continue;
        }
        std::size_t length = 1;
        if (c < 0x80) {
            to = PutEscape(to, c);
        } else if ((length = Utf8Length(text, i)) > 0) {
            to = WriteAsIs(to, text.substr(i, length));
        } else {
            to = WriteAsIs(to, "\xEF\xBF\xBD");  // U+FFFD
            length = 1;
        }
        i += length;
    }
    *to++ = '"';
    return to;
}

void AppendString(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + MaxStringSize(text));
    out.resize(static_cast<std::size_t>(WriteString(out.data() + at, text) - out.data()));
}

void AppendMessageKeys(std::string& out, const LoopMessage& at) {
    AppendKey(out, "file", true);
    AppendString(out, at.File());
    if (at.NumberInFile()) {
        AppendKey(out, "message");
        AppendNumber(out, at.Number());
    }
    AppendKey(out, "offset");
    AppendNumber(out, at.Offset());
}

}  // namespace qax::cli::json
