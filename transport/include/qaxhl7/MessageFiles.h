// Files named after a message's control id (MSH-10), which a peer may write:
// names made safe for a folder, and the two ways to write a whole file so that a
// failure never leaves a file cut short. Writing is into a temporary file of the
// same folder first; the name is given to it only once all of it is written.
#pragma once

#include <string>
#include <string_view>

namespace qax {

// `name` with every '/' and every control character (below 0x20, and 0x7F)
// replaced by '_', and a leading '.' too: the name is never hidden, never "."
// or "..", and never one of the receiver's own names. ".." becomes "__".
std::string SafeFileName(std::string_view name);

// The stem of the file of a message whose control id (MSH-10) is `control`:
// SafeFileName of it, or "no-control-id" when it is empty.
std::string MessageFileStem(std::string_view control);

// `stem` + "." + `extension`, or, for n > 0, `stem` + "_" + n + "." + `extension`:
// the names a message's file takes in turn when the earlier ones are taken.
std::string NumberedFileName(const std::string& stem, const std::string& extension,
                             unsigned long n);

// The path of `name` in `folder`: no separator is added after an empty folder
// (the current one) or one that ends with '/'.
std::string JoinPath(const std::string& folder, const std::string& name);

// Writes `bytes` as `folder`/`name`, replacing a file of that name at once
// (rename): until then the earlier file stays whole, and a symbolic link at the
// name is replaced, never followed. A failure of the process (no room, no right
// to write) leaves nothing cut short; the disk is not waited for.
// Raises ESystemError; nothing is left behind on failure.
void ReplaceFile(const std::string& folder, const std::string& name, std::string_view bytes);

// Writes `bytes` as a new file of `folder` named `stem` + "." + `extension`, or,
// when that name is taken, `stem` + "_" + N + "." + `extension` for the first
// free N from 1: a file already there is never replaced. The data and the new
// name reach the disk before it returns. Returns the name given; raises
// ESystemError, leaving nothing behind.
std::string KeepNewFile(const std::string& folder, const std::string& stem,
                        const std::string& extension, std::string_view bytes);

}  // namespace qax
