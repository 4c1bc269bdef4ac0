/*
 * Converts between Windows-1252, UTF-8 and UTF-16, with UTF-8 as the common form. NextUtf8 and
 * AppendUtf8 handle one character each, and the whole-text functions are built on them with a fast
 * path for ASCII runs. Decoder does the same for input that comes in blocks: Feed keeps an
 * unfinished character for the next call, and Finish must be called once at the end to report what
 * is still incomplete.
 */
#include <qaxhl7/Encoding.h>

#include <array>
#include <cstring>

namespace qax::encoding {
namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Stands in for input that cannot be decoded.
constexpr char32_t kReplacement = 0xFFFD;

// Length of the UTF-8 sequence that `lead` starts, 0 for a byte that cannot lead.
int SequenceLength(unsigned char lead) noexcept {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes from 0xF5 up would go past
    // U+10FFFF, so none of them may lead.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::size_t AsciiPrefixLength(std::string_view bytes) noexcept {
    // The top bit of each of eight bytes. A word without any of them is all ASCII, whatever the
    // byte order of the machine.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    // Eight bytes at a time, then byte by byte from the word holding the first
    // non-ASCII byte.
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        // Copying the bytes allows any alignment, which reading through a cast pointer would not.
        std::memcpy(&word, data + i, 8);
        if ((word & kHighBits) != 0) break;
    }
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80) ++i;
    return i;
}

void AppendCp1252AsUtf8(std::string& out, std::string_view bytes) {
    // ASCII runs, nearly all of any HL7 text, are copied as they are.
    while (!bytes.empty()) {
        const std::size_t run = AsciiPrefixLength(bytes);
        out.append(bytes.data(), run);
        bytes.remove_prefix(run);
        if (bytes.empty()) break;
        AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(bytes.front())));
        bytes.remove_prefix(1);
    }
}

char32_t Cp1252ToCodePoint(unsigned char byte) noexcept {
    // Bytes without a character of their own, such as 0x81, map to the code point of the same
    // number, so every byte decodes and converts back to itself.
    if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
    return byte;
}

unsigned char CodePointToCp1252(char32_t cp) noexcept {
    // U+0080 to U+009F are not passed through, since those bytes mean other characters here: byte
    // 0x80 is U+20AC. They are looked up like the rest, and U+0080 ends as '?'.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
    }
    return '?';
}

// The code point is not checked, so callers must not pass surrogates or values past U+10FFFF.
// U+00E9 takes the second branch and gives C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Needs pos to be inside the text. It always moves pos on by at least one byte, which is what ends
// the callers' loops.
char32_t NextUtf8(std::string_view text, std::size_t& pos) noexcept {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const int length = SequenceLength(lead);
    if (length == 1) {
        ++pos;
        return lead;
    }
    // Also covers a sequence cut off by the end of the text; its remaining bytes are then judged
    // one by one.
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return kReplacement;
    }
    // Keeps the payload bits of the lead byte: five for a length of 2, four for 3 and three for 4.
    char32_t cp = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead byte is given up, so the byte that broke the sequence is read afresh:
            // E9 41 42 gives U+FFFD, 'A' and 'B'.
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are ill-formed.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return cp;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    AppendCp1252AsUtf8(out, bytes);
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // An ill-formed byte arrives as U+FFFD, which is not in the code page, and so becomes '?'.
        out += static_cast<char>(CodePointToCp1252(NextUtf8(utf8, pos)));
    }
    return out;
}

std::size_t CountCharacters(std::string_view utf8) noexcept {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // A run of ASCII bytes is as many characters.
        const std::size_t ascii = AsciiPrefixLength(utf8.substr(pos));
        count += ascii;
        pos += ascii;
        if (pos == utf8.size()) break;
        // Each ill-formed byte counts as one character, matching the single U+FFFD it would decode
        // to.
        NextUtf8(utf8, pos);
        ++count;
    }
    return count;
}

FileEncoding DetectBom(std::string_view head, std::size_t& bom_length) noexcept {
    if (head.starts_with("\xEF\xBB\xBF")) {
        bom_length = 3;
        return FileEncoding::Utf8;
    }
    if (head.starts_with("\xFF\xFE")) {
        bom_length = 2;
        return FileEncoding::Utf16LE;
    }
    if (head.starts_with("\xFE\xFF")) {
        bom_length = 2;
        return FileEncoding::Utf16BE;
    }
    // Cp1252 with a length of 0 is the answer when no mark is found; it says nothing about the
    // bytes that follow.
    bom_length = 0;
    return FileEncoding::Cp1252;
}

void Decoder::Feed(std::string_view bytes, std::string& out) {
    switch (encoding_) {
        case FileEncoding::Cp1252:
            AppendCp1252AsUtf8(out, bytes);
            break;
        case FileEncoding::Utf8:
            FeedUtf8(bytes, out);
            break;
        case FileEncoding::Utf16LE:
        case FileEncoding::Utf16BE:
            FeedUtf16(bytes, out);
            break;
    }
}

void Decoder::FeedUtf8(std::string_view bytes, std::string& out) {
    std::string joined;
    std::string_view text = bytes;
    if (!pending_.empty()) {
        // Joined must live as long as text, which views it from here on.
        joined = pending_ + std::string(bytes);
        pending_.clear();
        text = joined;
    }
    // Keep back an incomplete sequence at the end for the next block.
    std::size_t end = text.size();
    // A sequence has at most four bytes, so an unfinished one begins within the last three.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const int length = SequenceLength(byte);
        // For a block ending in E2 82 the lead is two bytes back but needs three, so both are
        // held. When AC opens the next block, the three together give U+20AC.
        if (length > static_cast<int>(back)) end = text.size() - back;
        break;
    }
    pending_.assign(text.substr(end));
    std::size_t pos = 0;
    while (pos < end) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            const std::size_t run = AsciiPrefixLength(text.substr(pos, end - pos));
            out.append(text.data() + pos, run);
            pos += run;
        } else {
            // The view stops at end, so the bytes held back are not decoded twice.
            AppendUtf8(out, NextUtf8(text.substr(0, end), pos));
        }
    }
}

void Decoder::FeedUtf16(std::string_view bytes, std::string& out) {
    const bool little = encoding_ == FileEncoding::Utf16LE;
    std::size_t pos = 0;
    auto next_byte = [&](unsigned char& b) {
        if (pos >= bytes.size()) return false;
        b = static_cast<unsigned char>(bytes[pos++]);
        return true;
    };
    while (true) {
        unsigned char b0 = 0, b1 = 0;
        if (!pending_.empty()) {
            b0 = static_cast<unsigned char>(pending_[0]);
            // With no new byte the held one stays in pending_, so empty blocks do no harm.
            if (!next_byte(b1)) return;
            pending_.clear();
        } else {
            if (!next_byte(b0)) return;
            if (!next_byte(b1)) {
                pending_.assign(1, static_cast<char>(b0));
                return;
            }
        }
        const char16_t unit =
            little ? static_cast<char16_t>(b0 | (b1 << 8)) : static_cast<char16_t>((b0 << 8) | b1);
        // The high surrogate is kept in the object, so a pair may be split between two blocks.
        if (high_surrogate_ != 0) {
            const char32_t high = high_surrogate_;
            high_surrogate_ = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
                AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            // The high surrogate had no partner. The current unit is not used up by this and is
            // handled below in its own right.
            AppendUtf8(out, kReplacement);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_surrogate_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
}

void Decoder::Finish(std::string& out) {
    // One U+FFFD stands for all that is left over, even if several bytes were held. The state is
    // then cleared, so the decoder can take new input.
    if (!pending_.empty() || high_surrogate_ != 0) AppendUtf8(out, kReplacement);
    pending_.clear();
    high_surrogate_ = 0;
}

}  // namespace qax::encoding
