// JSON written straight into a text, without a document tree: the commands
// print one object per message, and building a tree for each costs more than
// the reading itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qax::cli {
class LoopMessage;
}

namespace qax::cli::json {

// Appends `text` as a JSON string, quotes included. Text that is not valid
// UTF-8 has each bad byte replaced by U+FFFD; control characters are escaped
// (\n, \t, \u001f, ...), as are '"' and '\'.
void AppendString(std::string& out, std::string_view text);
// Writes `piece` at `to` as it is (JSON punctuation, keys); returns its end.
inline char* WriteAsIs(char* to, std::string_view piece) noexcept {
    // An empty view may have no data at all: memcpy is not given it.
    if (piece.empty()) return to;
    std::memcpy(to, piece.data(), piece.size());
    return to + piece.size();
}
// AppendString's text, written at `to`, which has room for MaxStringSize(text) bytes;
// returns the end of what it wrote.
char* WriteString(char* to, std::string_view text) noexcept;
// A text known to hold only what a JSON string holds as it is (printable ASCII
// but '"' and '\\': an identifier, a place), written at `to` between quotes.
inline char* WritePlainString(char* to, std::string_view text) noexcept {
    *to++ = '"';
    to = WriteAsIs(to, text);
    *to++ = '"';
    return to;
}
// Whether WritePlainString may write `text`.
bool IsPlain(std::string_view text) noexcept;
// At most 6 bytes per byte of text (\u001f), and the quotes.
inline std::size_t MaxStringSize(std::string_view text) noexcept {
    return 6 * text.size() + 2;
}

// Appends "key": with the comma before it unless `first`.
inline void AppendKey(std::string& out, std::string_view key, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += key;  // keys are the program's own, plain ASCII
    out += "\":";
}

inline void AppendNumber(std::string& out, std::uint64_t value) {
    out += std::to_string(value);
}

// Appends the keys that say where a message is, the object's first:
// "file", "message" (its number, when the file was read from its start) and
// "offset".
void AppendMessageKeys(std::string& out, const LoopMessage& at);

}  // namespace qax::cli::json
