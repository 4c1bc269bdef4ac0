// The four file actions of the event-file organizer: "Rename", "Order",
// "Order 2" and "Classer". Toolkit-free: the window turns a click into one call
// and the result into list lines; the command line prints the same result.
//
// Every action searches its folder afresh for event files (names ending in
// ".EVT" in any letter case, hidden entries and folders included, in the order
// the directory returns them). No action ever replaces an existing file: a move
// that would need to is passed over and the file stays where it was.
#pragma once

#include <string>
#include <vector>

namespace qax {

class TDMHL7;

// One event file found by an action.
struct TFichierHL7 {
    std::string Lien;            // full path: the searched folder + the file name
    std::string Path;            // the searched folder, ending in '/'
    std::string MessageControl;  // message control id (filled by "Order 2" only)
};

namespace actions {

// Suffix of the event files, matched without regard to letter case.
inline constexpr const char* kEventSuffix = ".evt";

// Names of 13 characters or more are shortened to their last 12 characters.
inline constexpr std::size_t kShortNameLength = 12;
// A group folder is named after the first 9 characters of a file name.
inline constexpr std::size_t kGroupNameLength = 9;
// Between the file name and the identifier in a line of "Order 2".
inline constexpr const char* kOrder2Separator = "          -->       ";

// A file moved by "Rename" or "Classer": full paths before and after.
struct Move {
    std::string From;
    std::string To;
    bool operator==(const Move&) const = default;
};

// A file that "Rename" or "Classer" left where it was: the move it was due for
// and the errno that stopped it (EEXIST when the new name is taken; for a group
// folder that could not be made, the errno of its creation).
struct Unmoved {
    Move Wanted;
    int Error = 0;
    bool operator==(const Unmoved&) const = default;
};

// The working folder: the current folder as an absolute path ending in '/'.
std::string WorkingFolder();
// The `Lu` folder of a working folder.
std::string LuFolder(const std::string& working_folder);

// Folder test used by "Classer" before it creates a group folder.
using DirectoryTest = bool (*)(const std::string& path);

// Each action takes the working folder (absolute, ending in '/') and throws
// std::system_error when the folder it searches cannot be opened or read.

// "Rename": every event file whose name is longer than 12 characters is renamed
// to its last 12 characters, in the order found; the search ends before the
// first rename. Returns the renames that took place; `left`, when given, receives
// the files left as they were.
std::vector<Move> Rename(const std::string& working_folder, std::vector<Unmoved>* left = nullptr);

// "Order": the names of the event files, in the order found (the lines of
// ListBox1).
std::vector<std::string> Order(const std::string& working_folder);

// "Order 2": one line per readable event file, "NAME" + separator + message
// control id, sorted by identifier (ASCII letters folded to upper case, then
// UTF-16 code units); files with equal identifiers keep the order found. A file
// that yields no identifier gets the local time "YYYYMMDDhhnnsszzz", read afresh
// per file; a file that cannot be read, and an entry that is not a regular file
// (a folder, a named pipe, a device), is left out. The lines of ListBox2.
std::vector<std::string> Order2(const std::string& working_folder, TDMHL7& module);

// "Classer": every event file of the `Lu` folder goes into the sub-folder of
// `Lu` named after the first 9 characters of its name, created first when
// `directory_exists` says it is missing. A missing `Lu` folder means nothing to
// do. Returns the moves that took place; `left`, when given, receives the files
// left in `Lu`.
std::vector<Move> Classer(const std::string& working_folder, DirectoryTest directory_exists,
                          std::vector<Unmoved>* left = nullptr);

// The ordering of "Order 2": true when identifier `a` sorts before `b`.
bool MessageControlLess(const std::string& a, const std::string& b);

// The local time as "YYYYMMDDhhnnsszzz".
std::string TimestampNow();

}  // namespace actions
}  // namespace qax
