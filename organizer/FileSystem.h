// The small Linux layer under the file actions: folder search, folder test and
// creation, and a move that never replaces an existing file. No toolkit in it.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qax::fs {

// Names in `folder` that end in `suffix` (compared without regard to ASCII
// letter case), in the order the directory returns them. Hidden entries and
// folders are included; "." and ".." never are. Throws std::system_error when
// the folder cannot be opened or read.
std::vector<std::string> FindEntries(const std::string& folder, std::string_view suffix);

// Whether `path` names a folder that can be reached: stat() follows symbolic
// links (a dangling link or a loop is no folder). A path that is missing, has a
// missing or non-folder parent, is too long, or lies on an unreachable network
// file system answers false; any other failure of stat() (such as EACCES)
// answers true, since the folder may well be there.
bool DirectoryExists(const std::string& path) noexcept;

// Creates one folder level. Returns 0 or the errno of the failure.
int MakeDirectory(const std::string& path) noexcept;

// Moves `from` to `to` unless `to` already exists; never replaces anything.
// Uses renameat2(RENAME_NOREPLACE); where the file system refuses the flag,
// falls back to LinkThenUnlink. Returns 0 on success, else the errno that
// explains why the file was left where it was (EEXIST, EXDEV, EACCES, ...).
int MoveNoReplace(const std::string& from, const std::string& to) noexcept;

// The fallback of MoveNoReplace: link() refuses an existing target, and the old
// name goes only once the new one is in place. If the old name cannot be
// removed, the new link is taken back, so the file ends up as it was.
int LinkThenUnlink(const std::string& from, const std::string& to) noexcept;

// Characters of a UTF-8 name, counted as code points; a byte that does not
// start a well-formed sequence counts as one character.
std::size_t CharacterCount(std::string_view name) noexcept;

// The first and the last `count` characters of a UTF-8 name (the whole name
// when it is not longer).
std::string FirstCharacters(std::string_view name, std::size_t count);
std::string LastCharacters(std::string_view name, std::size_t count);

// The current folder as an absolute path ending in '/'. Throws
// std::system_error when it cannot be found.
std::string CurrentFolder();

// `folder` made absolute with symbolic links resolved, ending in '/'. Throws
// std::system_error when it does not exist or is not a folder.
std::string AbsoluteFolder(const std::string& folder);

}  // namespace qax::fs
