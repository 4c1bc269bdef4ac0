#include <unistd.h>

#include <algorithm>
#include <array>

#include <charconv>
#include <limits>
#include <memory>

#include <qaxhl7/Errors.h>
#include <qaxhl7/MessageRegistry.h>
#include "Commands.h"

namespace qax::cli {

namespace {

// A whole number within [low, high], in plain words when it is not.
CLI::Validator WholeNumber(long long low, long long high, std::string refusal) {
    return CLI::Validator(
        [low, high, refusal](std::string& text) {
            long long value = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            const bool ok = error == std::errc() && stop == end && value >= low && value <= high;
            return ok ? std::string() : refusal;
        },
        "");
}

}  // namespace

CLI::Validator Between(long long low, long long high) {
    return WholeNumber(low, high, "must be " + std::to_string(low) + " to " + std::to_string(high));
}

CLI::Validator AtLeast(long long low) {
    return WholeNumber(low, std::numeric_limits<long long>::max(),
                       "must be " + std::to_string(low) + " or more");
}

CLI::Validator OneOf(const std::vector<std::string>& values) {
    std::string refusal = "one of ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) refusal += ", ";
        refusal += values[i];
    }
    return CLI::Validator(
        [values, refusal](std::string& text) {
            const bool ok = std::find(values.begin(), values.end(), text) != values.end();
            return ok ? std::string() : refusal;
        },
        "");
}

namespace {

// The bytes AppendEscaped looks at twice: C0 controls, DEL, the backslash, and
// 0xC2, the lead byte of a C1 control in UTF-8. Every other byte is copied.
constexpr auto kMaybeEscaped = [] {
    std::array<bool, 256> maybe{};
    for (int c = 0; c < 0x20; ++c) maybe[c] = true;
    maybe[0x7F] = maybe['\\'] = maybe[0xC2] = true;
    return maybe;
}();

// The escape of the control character or backslash `c`.
void AppendEscape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
    }
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text, bool backslash) {
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!kMaybeEscaped[c] || (c == '\\' && !backslash)) {
            ++i;
            continue;
        }
        // A C1 control is U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F in UTF-8.
        std::size_t length = 1;
        if (c == 0xC2) {
            const bool c1 = i + 1 < text.size() &&
                            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(text[i + 1]) <= 0x9F;
            if (!c1) {
                ++i;
                continue;
            }
            c = static_cast<unsigned char>(text[i + 1]);
            length = 2;
        }
        out.append(text.data() + plain, i - plain);
        AppendEscape(out, c);
        i += length;
        plain = i;
    }
    out.append(text.data() + plain, text.size() - plain);
}

std::string_view MessageClassName(std::string_view trigger) {
    const MessageClassEntry* row = FindMessageClass(trigger);
    return row == nullptr ? TMessage().ClassName() : row->ClassName;
}

namespace {

// Reads the header line, then, when its trigger event has a class, the message
// with `read_lines` of that class's row.
template <class ReadLines>
std::unique_ptr<TMessage> ReadTyped(std::string_view header, const ReadLines& read_lines,
                                    std::string& error) {
    error.clear();
    auto message = std::make_unique<TMessage>();
    try {
        message->Header.LireSegment(header);
        if (const MessageClassEntry* row =
                FindMessageClass(message->Header.Message_Type.Trigger_Event.Bytes())) {
            message = row->Create();
            read_lines(*row, *message);
        }
    } catch (const EConvertError& e) {
        error = e.what();
    }
    return message;
}

}  // namespace

std::unique_ptr<TMessage> ReadTypedMessage(const std::vector<std::string>& lines,
                                           std::string& error) {
    return ReadTyped(
        lines.front(),
        [&lines](const MessageClassEntry& row, TMessage& message) { row.Read(message, lines); },
        error);
}

std::unique_ptr<TMessage> ReadTypedMessage(const MessageLines& lines, std::string& error) {
    return ReadTyped(
        lines.Header(),
        [&lines](const MessageClassEntry& row, TMessage& message) {
            row.ReadViews(message, lines);
        },
        error);
}

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace qax::cli
