/*
 * Decides which character set a message's bytes are in, and converts text between that set and
 * UTF-8. ChooseCharset takes the first answer it finds: a byte order mark, the set declared in
 * MSH-18 of the header line, the form of the bytes, and last Windows-1252. The chosen Charset then
 * drives AppendAsUtf8 on the way in and FromUtf8 on the way out, where UpperHalf separates the
 * sets that have a table from those handled in the switch. Text that a set cannot hold becomes '?'
 * on the way out.
 */
#include <qaxhl7/Charset.h>

#include <array>
#include <cstddef>
#include <utility>

#include <qaxhl7/Encoding.h>
#include <qaxhl7/RawMessage.h>
#include <qaxhl7/SegmentLine.h>

#include "CharsetTables.h"

namespace qax {
namespace {

// NextUtf8 returns this for ill-formed input, but U+FFFD can also stand in the text itself, so a
// comparison with it alone does not prove an error.
constexpr char32_t kReplacement = 0xFFFD;

// The value in upper case, blanks around it left out.
std::string Normalized(std::string_view value) {
    // Only the ends are trimmed. A blank inside stays, which names such as "UNICODE UTF-8" and
    // "ISO 8859-1" need in order to match.
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string out(value);
    for (char& c : out) {
        // Folding covers a to z alone, so the result does not depend on the locale and bytes of
        // 0x80 and up stay as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The ISO 8859 set of a number, nullopt for one this module has no table for.
std::optional<Charset> Iso8859(std::string_view number) {
    // The number is compared as whole text, so "01", "10" or "1 " finds nothing.
    static constexpr std::array<std::pair<std::string_view, Charset>, 10> kSets = {{
        {"1", Charset::Iso8859_1},
        {"2", Charset::Iso8859_2},
        {"3", Charset::Iso8859_3},
        {"4", Charset::Iso8859_4},
        {"5", Charset::Iso8859_5},
        {"6", Charset::Iso8859_6},
        {"7", Charset::Iso8859_7},
        {"8", Charset::Iso8859_8},
        {"9", Charset::Iso8859_9},
        {"15", Charset::Iso8859_15},
    }};
    for (const auto& [text, charset] : kSets) {
        if (number == text) return charset;
    }
    return std::nullopt;
}

// The ISO 8859 set of a name written "8859/N", "ISO-8859-N", "ISO8859-N", ...
std::optional<Charset> Iso8859Name(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kPrefixes = {
        "8859/", "ISO-8859-", "ISO8859-", "ISO_8859-", "ISO 8859-", "ISO8859_", "ISO_8859_"};
    for (const std::string_view prefix : kPrefixes) {
        // No prefix here begins with another one, so their order does not matter and the first
        // match settles the answer. "ISO-8859-15" leaves "15"; "ISO-8859-10" leaves "10", which
        // gives nullopt.
        if (name.starts_with(prefix)) return Iso8859(name.substr(prefix.size()));
    }
    return std::nullopt;
}

// The ISO 8859 set of a Latin-N name: LATIN1, LATIN-1, LATIN 1 ...
std::optional<Charset> LatinName(std::string_view name) {
    if (!name.starts_with("LATIN")) return std::nullopt;
    name.remove_prefix(5);
    // One separator at most is dropped: "LATIN-1" and "LATIN1" both leave "1", while "LATIN--1"
    // leaves "-1" and matches nothing.
    if (name.starts_with("-") || name.starts_with(" ")) name.remove_prefix(1);
    // Latin numbers and ISO 8859 part numbers are not the same from 5 on: Latin-5 is part 9 and
    // Latin-9 is part 15.
    static constexpr std::array<std::pair<std::string_view, Charset>, 6> kLatin = {{
        {"1", Charset::Iso8859_1},
        {"2", Charset::Iso8859_2},
        {"3", Charset::Iso8859_3},
        {"4", Charset::Iso8859_4},
        {"5", Charset::Iso8859_9},
        {"9", Charset::Iso8859_15},
    }};
    for (const auto& [number, charset] : kLatin) {
        if (name == number) return charset;
    }
    return std::nullopt;
}

// The table of an ISO 8859 set other than 8859-1; nullptr for any other set.
const std::array<char16_t, 96>* UpperHalf(Charset charset) {
    // The position in this list is the row in kIso8859Upper, so both must keep the same order and
    // grow together. ISO 8859-1 is left out because its upper half equals the code points.
    static constexpr std::array<Charset, 9> kTabled = {
        Charset::Iso8859_2, Charset::Iso8859_3, Charset::Iso8859_4,
        Charset::Iso8859_5, Charset::Iso8859_6, Charset::Iso8859_7,
        Charset::Iso8859_8, Charset::Iso8859_9, Charset::Iso8859_15};
    for (std::size_t i = 0; i < kTabled.size(); ++i) {
        if (kTabled[i] == charset) return &charset_tables::kIso8859Upper[i];
    }
    return nullptr;
}

// One UTF-8 character at `pos`, advancing `pos`; nullopt for an ill-formed byte.
std::optional<char32_t> NextCharacter(std::string_view utf8, std::size_t& pos) {
    const std::size_t from = pos;
    const char32_t cp = encoding::NextUtf8(utf8, pos);
    // NextUtf8 steps over one byte when the input is ill-formed, whereas a real U+FFFD takes the
    // three bytes EF BF BD. Comparing the bytes just consumed tells the two apart.
    if (cp == kReplacement && utf8.substr(from, pos - from) != "\xEF\xBF\xBD") return std::nullopt;
    return cp;
}

// Encodes each character of UTF-8 text with `put(out, code point)`; an
// ill-formed byte becomes '?'.
template <class Put>
std::string EncodeEach(std::string_view utf8, Put put) {
    std::string out;
    // The put functions used with this template write no more bytes than the character took in
    // UTF-8, so one reservation is enough.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // ASCII runs are copied without calling put. Put therefore sees only characters from
        // U+0080 up, and the template suits only sets in which ASCII text keeps its bytes.
        const std::size_t ascii = encoding::AsciiPrefixLength(utf8.substr(pos));
        out.append(utf8.substr(pos, ascii));
        pos += ascii;
        if (pos == utf8.size()) break;
        const std::optional<char32_t> cp = NextCharacter(utf8, pos);
        if (cp) {
            put(out, *cp);
        } else {
            out += '?';
        }
    }
    return out;
}

// Bytes below 0xA0 stand for the code point of the same number, control codes 0x80 to 0x9F
// included. The table starts at 0xA0, so byte 0xE9 reads entry 0x49.
void DecodeTabled(std::string& out, std::string_view bytes, const std::array<char16_t, 96>& upper) {
    out.reserve(out.size() + bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        encoding::AppendUtf8(out, byte < 0xA0 ? char32_t{byte} : char32_t{upper[byte - 0xA0]});
    }
}

// The reverse of DecodeTabled, by a search through the 96 entries. A character found at entry i
// becomes byte 0xA0 + i, and one that is not in the table becomes '?'.
void PutTabled(std::string& out, char32_t cp, const std::array<char16_t, 96>& upper) {
    if (cp < 0xA0) {
        out += static_cast<char>(cp);
        return;
    }
    for (std::size_t i = 0; i < upper.size(); ++i) {
        // U+FFFD is barred from matching, so it ends as '?' even if a table entry holds that
        // value.
        if (upper[i] == cp && cp != kReplacement) {
            out += static_cast<char>(0xA0 + i);
            return;
        }
    }
    out += '?';
}

void DecodeUtf8(std::string& out, std::string_view bytes) {
    // The mark is dropped here, otherwise it would end up as U+FEFF at the front of the decoded
    // text.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // Well-formed text is appended in one piece. Otherwise it is rebuilt character by character,
    // each ill-formed byte becoming U+FFFD, which takes three bytes, so the output can grow past
    // the reservation below.
    if (IsUtf8(bytes)) {
        out += bytes;
        return;
    }
    out.reserve(out.size() + bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) encoding::AppendUtf8(out, encoding::NextUtf8(bytes, pos));
}

void DecodeUtf16(std::string& out, std::string_view bytes, bool little) {
    // Only the mark of the stated byte order is removed; the other one is decoded as ordinary
    // data.
    if (bytes.starts_with(little ? "\xFF\xFE" : "\xFE\xFF")) bytes.remove_prefix(2);
    encoding::Decoder decoder(little ? encoding::FileEncoding::Utf16LE
                                     : encoding::FileEncoding::Utf16BE);
    decoder.Feed(bytes, out);
    // Without Finish an odd last byte or a high surrogate at the end would vanish; with it, U+FFFD
    // marks the spot.
    decoder.Finish(out);
}

void PutUtf16(std::string& out, char32_t cp, bool little) {
    const auto unit = [&](char32_t u) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        out += little ? low : high;
        out += little ? high : low;
    };
    if (cp < 0x10000) {
        unit(cp);
    } else {
        // Characters past U+FFFF take a surrogate pair. For U+1F600 the remainder is 0xF600: its
        // upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

// The first line of the bytes that starts a message, empty when none does.
std::string_view MessageStartLine(std::string_view bytes) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        // Either CR or LF ends a line, so a CR LF pair yields an empty line in between. A last
        // line with no end mark runs to the end of the bytes.
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        if (IsMessageStart(line)) return line;
        start = end + 1;
    }
    return {};
}

// The set a header line's MSH-18 declares: its first repetition, decoded.
std::optional<Charset> DeclaredBy(std::string_view msh_line) {
    // The header line is parsed as a message of its own, so the delimiters used below are the ones
    // this very line declares.
    const RawMessage header{std::string(msh_line)};
    std::string_view msh18 = header.Raw(Place{"MSH", 1, 18});
    const char repetition = header.Delims().repetition;
    // The repetitions are split off before the escapes are decoded; the other way round, an
    // escaped repetition character would be taken for a separator. With no separator in the field,
    // find returns npos and the whole field stays.
    if (repetition != '\0') msh18 = msh18.substr(0, msh18.find(repetition));
    return CharsetFromDeclaration(DecodeEscapes(msh18, header.Delims()));
}

}  // namespace

// Skips ASCII runs and checks every other character with NextCharacter, stopping at the first
// ill-formed byte. Empty and pure ASCII input count as UTF-8.
bool IsUtf8(std::string_view bytes) noexcept {
    std::size_t pos = encoding::AsciiPrefixLength(bytes);
    while (pos < bytes.size()) {
        if (!NextCharacter(bytes, pos)) return false;
        pos += encoding::AsciiPrefixLength(bytes.substr(pos));
    }
    return true;
}

// Normalizes the name, then tries the fixed spellings, the ISO 8859 forms and the Latin-N forms.
// An unknown name gives nullopt, and so do the UTF-16 names, which only CharsetFromOption knows.
std::optional<Charset> CharsetFromDeclaration(std::string_view msh18) {
    const std::string name = Normalized(msh18);
    if (name == "ASCII" || name == "US-ASCII") return Charset::Ascii;
    if (name == "UNICODE UTF-8" || name == "UTF-8" || name == "UTF8") return Charset::Utf8;
    if (name == "WINDOWS-1252" || name == "WINDOWS1252" || name == "CP1252" || name == "CP-1252") {
        return Charset::Cp1252;
    }
    if (const auto iso = Iso8859Name(name)) return iso;
    return LatinName(name);
}

// Accepts whatever a declaration may say, and the two UTF-16 names on top.
std::optional<Charset> CharsetFromOption(std::string_view name) {
    if (const auto declared = CharsetFromDeclaration(name)) return declared;
    const std::string normalized = Normalized(name);
    if (normalized == "UTF16LE" || normalized == "UTF-16LE") return Charset::Utf16LE;
    if (normalized == "UTF16BE" || normalized == "UTF-16BE") return Charset::Utf16BE;
    return std::nullopt;
}

// Each name given here is read back by CharsetFromOption as the same set, since case is folded
// there. A new set needs an entry in both places to keep that true.
std::string_view NameOf(Charset charset) {
    switch (charset) {
        case Charset::Ascii:
            return "ascii";
        case Charset::Utf8:
            return "utf8";
        case Charset::Cp1252:
            return "cp1252";
        case Charset::Iso8859_1:
            return "latin1";
        case Charset::Iso8859_2:
            return "iso8859-2";
        case Charset::Iso8859_3:
            return "iso8859-3";
        case Charset::Iso8859_4:
            return "iso8859-4";
        case Charset::Iso8859_5:
            return "iso8859-5";
        case Charset::Iso8859_6:
            return "iso8859-6";
        case Charset::Iso8859_7:
            return "iso8859-7";
        case Charset::Iso8859_8:
            return "iso8859-8";
        case Charset::Iso8859_9:
            return "iso8859-9";
        case Charset::Iso8859_15:
            return "iso8859-15";
        case Charset::Utf16LE:
            return "utf16le";
        case Charset::Utf16BE:
            return "utf16be";
    }
    return "";
}

// Gives text that CharsetFromDeclaration reads back as the same set, or empty text for a set that
// has no declaration here, which callers must expect.
std::string_view DeclarationOf(Charset charset) {
    switch (charset) {
        case Charset::Ascii:
            return "ASCII";
        case Charset::Utf8:
            return "UNICODE UTF-8";
        case Charset::Iso8859_1:
            return "8859/1";
        case Charset::Iso8859_2:
            return "8859/2";
        case Charset::Iso8859_3:
            return "8859/3";
        case Charset::Iso8859_4:
            return "8859/4";
        case Charset::Iso8859_5:
            return "8859/5";
        case Charset::Iso8859_6:
            return "8859/6";
        case Charset::Iso8859_7:
            return "8859/7";
        case Charset::Iso8859_8:
            return "8859/8";
        case Charset::Iso8859_9:
            return "8859/9";
        case Charset::Iso8859_15:
            return "8859/15";
        case Charset::Cp1252:
        case Charset::Utf16LE:
        case Charset::Utf16BE:
            return "";
    }
    return "";
}

CharsetChoice ChooseCharset(std::string_view message_bytes) {
    using Source = CharsetChoice::Source;
    // DetectBom requires this output; the length is not used here because the decoders strip the
    // mark themselves.
    std::size_t bom_length = 0;
    switch (encoding::DetectBom(message_bytes, bom_length)) {
        case encoding::FileEncoding::Utf8:
            return {Charset::Utf8, Source::ByteOrderMark};
        case encoding::FileEncoding::Utf16LE:
            return {Charset::Utf16LE, Source::ByteOrderMark};
        case encoding::FileEncoding::Utf16BE:
            return {Charset::Utf16BE, Source::ByteOrderMark};
        // DetectBom answers Cp1252 when there is no mark, so this is no finding yet and the search
        // goes on.
        case encoding::FileEncoding::Cp1252:
            break;
    }
    const std::string_view header = MessageStartLine(message_bytes);
    if (!header.empty()) {
        // A header with an empty or unknown MSH-18 does not end the search; the bytes are looked
        // at next.
        if (const auto declared = DeclaredBy(header)) return {*declared, Source::Declared};
    }
    // Pure ASCII is also valid UTF-8 and so proves nothing, which is why it falls to the default.
    // The bytes C3 A9 select UTF-8, while a lone E9 followed by a letter is ill-formed and leaves
    // Windows-1252.
    const bool ascii = encoding::AsciiPrefixLength(message_bytes) == message_bytes.size();
    if (!ascii && IsUtf8(message_bytes)) return {Charset::Utf8, Source::Bytes};
    return {Charset::Cp1252, Source::Default};
}

// An override wins over everything, a byte order mark and a declaration included.
CharsetChoice ChooseCharset(std::string_view message_bytes, std::optional<Charset> override) {
    if (override) return {*override, CharsetChoice::Source::Override};
    return ChooseCharset(message_bytes);
}

CharsetChoice ChooseCharset(std::string_view message_bytes, encoding::FileEncoding file,
                            std::optional<Charset> override) {
    using Source = CharsetChoice::Source;
    // For a UTF-16 file the answer is UTF-8 even against an override, so the message bytes passed
    // in must already be converted to UTF-8.
    if (file == encoding::FileEncoding::Utf16LE || file == encoding::FileEncoding::Utf16BE) {
        return {Charset::Utf8, Source::ByteOrderMark};
    }
    if (override) return {*override, Source::Override};
    // Comes after the override, so a caller can overrule the mark of a UTF-8 file but not that of
    // a UTF-16 file. Without either, the message's own bytes decide.
    if (file == encoding::FileEncoding::Utf8) return {Charset::Utf8, Source::ByteOrderMark};
    return ChooseCharset(message_bytes);
}

// Appends to what out already holds. Sets with a table are dealt with first, so the switch need
// not name them.
void AppendAsUtf8(std::string& out, std::string_view bytes, Charset charset) {
    if (const auto* upper = UpperHalf(charset)) return DecodeTabled(out, bytes, *upper);
    switch (charset) {
        case Charset::Utf8:
            return DecodeUtf8(out, bytes);
        case Charset::Utf16LE:
            return DecodeUtf16(out, bytes, true);
        case Charset::Utf16BE:
            return DecodeUtf16(out, bytes, false);
        // The three sets share one decoder, so byte 0x80 reads as U+20AC whichever of them was
        // chosen.
        default:
            // ASCII, Windows-1252, ISO 8859-1
            return encoding::AppendCp1252AsUtf8(out, bytes);
    }
}

std::string ToUtf8(std::string_view bytes, Charset charset) {
    std::string out;
    AppendAsUtf8(out, bytes, charset);
    return out;
}

// The counterpart of AppendAsUtf8. No byte order mark is written, and both ill-formed bytes and
// characters outside the set become '?', so the conversion can lose text but does not fail on it.
std::string FromUtf8(std::string_view utf8, Charset charset) {
    if (const auto* upper = UpperHalf(charset)) {
        return EncodeEach(utf8,
                          [upper](std::string& out, char32_t cp) { PutTabled(out, cp, *upper); });
    }
    switch (charset) {
        case Charset::Ascii:
            // EncodeEach has already copied the ASCII characters, so whatever arrives here is
            // outside the set.
            return EncodeEach(utf8, [](std::string& out, char32_t) { out += '?'; });
        case Charset::Utf8:
            // Not a plain copy: well-formed characters come out unchanged, but each ill-formed
            // byte is replaced by '?'.
            return EncodeEach(utf8,
                              [](std::string& out, char32_t cp) { encoding::AppendUtf8(out, cp); });
        case Charset::Utf16LE:
        case Charset::Utf16BE: {
            const bool little = charset == Charset::Utf16LE;
            std::string out;
            std::size_t pos = 0;
            // EncodeEach cannot serve here, since it copies ASCII as single bytes and UTF-16 needs
            // two for each of them.
            while (pos < utf8.size())
                PutUtf16(out, NextCharacter(utf8, pos).value_or(U'?'), little);
            return out;
        }
        default:  // Windows-1252, ISO 8859-1
            return EncodeEach(utf8, [](std::string& out, char32_t cp) {
                out += static_cast<char>(encoding::CodePointToCp1252(cp));
            });
    }
}

}  // namespace qax
