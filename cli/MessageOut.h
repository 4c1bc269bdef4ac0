// A message as write and send pass it on: as it was read, nothing cut, added or
// dropped; only its line ends are those of the way out.
#pragma once

#include <optional>
#include <string>

#include "FileLoop.h"

namespace qax::cli {

// The content of a message file: the message's segments as the file held them,
// each followed by CR LF, in the file's own character set (with the file's
// byte-order mark, re-encoded in UTF-16 for a UTF-16 file).
std::string FileBytes(const LoopMessage& message);

// The character set a message goes out in: `wire` when given, else its own
// (LoopMessage::TextCharset; UTF-8 for a message of a UTF-16 file).
Charset WireSet(const LoopMessage& message, std::optional<Charset> wire);

// The message as bytes for the wire, its segments each followed by CR, in
// WireSet(message, wire): its own bytes when that is its set, else its text
// decoded by its set and encoded into the wire's.
std::string WireBytes(const LoopMessage& message, std::optional<Charset> wire);

// The message's control id (MSH-10), decoded, in UTF-8: the name of its file.
std::string ControlId(const LoopMessage& message);

}  // namespace qax::cli
