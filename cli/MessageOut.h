// A message as write and send pass it on: as it was read, nothing cut, added or
// dropped; only its line ends are those of the way out.
#pragma once

#include <string>

#include "FileLoop.h"

namespace qax::cli {

// The content of a message file: the message's segments as the file held them,
// each followed by CR LF, in the file's own character set (with the file's
// byte-order mark, re-encoded in UTF-16 for a UTF-16 file).
std::string FileBytes(const LoopMessage& message);

// The message as text for the wire: its segments in UTF-8, each followed by CR.
std::string WireText(const LoopMessage& message);

// The message's control id (MSH-10), decoded, in UTF-8: the name of its file.
std::string ControlId(const LoopMessage& message);

}  // namespace qax::cli
