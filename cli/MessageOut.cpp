/*
 * Turns a message back into bytes, either as file content with CR LF line ends or as wire content
 * with CR line ends. For a file, the encoding it was read in decides the byte-order mark, and
 * UTF-16 is rebuilt from the UTF-8 text. For the wire, WireSet settles the character set first,
 * and WireBytes converts only when that set differs from the message's own.
 */
#include "MessageOut.h"

#include <string_view>

#include <qaxhl7/Encoding.h>

namespace qax::cli {

namespace {

void AppendUnit(std::string& out, char32_t unit, bool big_endian) {
    const auto high = static_cast<char>((unit >> 8) & 0xFF);
    const auto low = static_cast<char>(unit & 0xFF);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
}

std::string Utf8ToUtf16(std::string_view text, bool big_endian) {
    std::string out;
    out.reserve(text.size() * 2 + 2);
    AppendUnit(out, 0xFEFF, big_endian);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = encoding::NextUtf8(text, pos);
        if (cp >= 0x10000) {
            // Above the 16-bit range a code point goes out as two units: 0x1F600 less 0x10000
            // leaves 0xF600, whose upper bits give 0xD83D and lower ten bits 0xDE00.
            AppendUnit(out, 0xD800 + ((cp - 0x10000) >> 10), big_endian);
            AppendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), big_endian);
        } else {
            AppendUnit(out, cp, big_endian);
        }
    }
    return out;
}

}  // namespace

std::string FileBytes(const LoopMessage& message) {
    const std::string text = message.Raw().Text("\r\n");
    switch (message.Encoding()) {
        case encoding::FileEncoding::Utf8:
            return "\xEF\xBB\xBF" + text;
        case encoding::FileEncoding::Utf16LE:
            return Utf8ToUtf16(text, false);
        case encoding::FileEncoding::Utf16BE:
            return Utf8ToUtf16(text, true);
        default:
            return text;
    }
}

Charset WireSet(const LoopMessage& message, std::optional<Charset> wire) {
    const Charset set = wire.value_or(message.TextCharset().charset);
    // UTF-16 does not go on the wire: UTF-8 takes its place even when `wire` itself names UTF-16.
    return set == Charset::Utf16LE || set == Charset::Utf16BE ? Charset::Utf8 : set;
}

std::string WireBytes(const LoopMessage& message, std::optional<Charset> wire) {
    std::string text = message.Raw().Text("\r");
    const Charset set = WireSet(message, wire);
    if (set == message.TextCharset().charset) return text;
    return FromUtf8(message.Utf8(text), set);
}

std::string ControlId(const LoopMessage& message) {
    return message.Decoded(Place::Parse("MSH-10"));
}

}  // namespace qax::cli
