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

std::string WireText(const LoopMessage& message) {
    return message.Utf8(message.Raw().Text("\r"));
}

std::string ControlId(const LoopMessage& message) {
    return message.Decoded(Place::Parse("MSH-10"));
}

}  // namespace qax::cli
