/*
 * Wraps the directory, stat, link and rename calls behind the file actions, and cuts UTF-8 names
 * by character. Failures take two routes: searching or resolving a folder throws std::system_error
 * with the errno, while creating and moving return it as an int, 0 meaning success. Nothing is
 * remembered between calls, so the answer of a folder test can be out of date by the next call.
 */
#include "FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <qaxhl7/Encoding.h>

namespace qax::fs {

namespace {

// Folds only A to Z, byte by byte, so the locale has no influence and other bytes must match
// exactly. With the suffix ".evt", "A08.EVT" matches on its last four bytes, and so does a file
// named just ".EVT".
bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(tail[i]) != lower(suffix[i])) return false;
    }
    return true;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::system_error FolderError(int error, const std::string& what, const std::string& folder) {
    return std::system_error(error, std::generic_category(), what + " \"" + folder + "\"");
}

// Byte offsets at which the characters of `name` start.
std::vector<std::size_t> CharacterStarts(std::string_view name) {
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < name.size();) {
        starts.push_back(pos);
        // Moves `pos` past one character, which is what ends the loop. For "é.evt" the starts are
        // 0, 2, 3, 4 and 5.
        encoding::NextUtf8(name, pos);
    }
    return starts;
}

}  // namespace

std::vector<std::string> FindEntries(const std::string& folder, std::string_view suffix) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) throw FolderError(errno, "Cannot open folder", folder);
    std::vector<std::string> names;
    while (true) {
        // readdir() returns null both at the end and on failure; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) throw FolderError(errno, "Cannot read folder", folder);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Copies the name, because `name` points into an entry that the next readdir() may
        // overwrite.
        if (EndsWithNoCase(name, suffix)) names.emplace_back(name);
    }
    return names;
}

bool DirectoryExists(const std::string& path) noexcept {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    switch (errno) {
        case ENOENT:        // missing, or a dangling symbolic link
        case ENOTDIR:       // a parent is not a folder
        case ENAMETOOLONG:  // cannot name anything
        case ELOOP:         // a link that cannot be followed to its end
        case EHOSTDOWN:     // network file system: host or handle gone
        case EHOSTUNREACH:
        case ENONET:
        case ESTALE:
            return false;
        default:  // EACCES and the like: the folder may well be there
            return true;
    }
}

int MakeDirectory(const std::string& path) noexcept {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int LinkThenUnlink(const std::string& from, const std::string& to) noexcept {
    // link() tests for the target and creates it in one step, so a file appearing meanwhile is not
    // replaced.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        // Saved before the second unlink() can overwrite errno.
        const int error = errno;
        // Both names are the same file: dropping the new one restores the start.
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

int MoveNoReplace(const std::string& from, const std::string& to) noexcept {
    // The kernel checks and renames in one step; a separate existence test would leave a gap.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    // EINVAL also answers a folder moved into itself; link() then refuses too.
    if (error == EINVAL || error == ENOSYS) return LinkThenUnlink(from, to);
    return error;
}

std::size_t CharacterCount(std::string_view name) noexcept {
    return encoding::CountCharacters(name);
}

std::string FirstCharacters(std::string_view name, std::size_t count) {
    const std::vector<std::size_t> starts = CharacterStarts(name);
    // Also keeps `starts[count]` in range. With count 9, "ADT_A08_01.EVT" (14 characters) is cut
    // at starts[9], giving "ADT_A08_0".
    if (starts.size() <= count) return std::string(name);
    return std::string(name.substr(0, starts[count]));
}

std::string LastCharacters(std::string_view name, std::size_t count) {
    const std::vector<std::size_t> starts = CharacterStarts(name);
    if (starts.size() <= count) return std::string(name);
    // For the same 14 characters and count 12, the cut is at starts[2], giving "T_A08_01.EVT".
    return std::string(name.substr(starts[starts.size() - count]));
}

std::string CurrentFolder() {
    // With a null buffer getcwd() allocates the result with malloc, hence std::free as the
    // deleter.
    std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
    if (!path)
        throw std::system_error(errno, std::generic_category(), "Cannot find the current folder");
    std::string folder = path.get();
    // The root folder is already "/" and must not become "//".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string AbsoluteFolder(const std::string& folder) {
    std::unique_ptr<char, decltype(&std::free)> path(::realpath(folder.c_str(), nullptr),
                                                     &std::free);
    if (!path) throw FolderError(errno, "Cannot open folder", folder);
    struct stat info;
    if (::stat(path.get(), &info) != 0) throw FolderError(errno, "Cannot open folder", folder);
    // realpath() also succeeds on a regular file. stat() has not failed here, so errno says
    // nothing and ENOTDIR is given explicitly.
    if (!S_ISDIR(info.st_mode)) throw FolderError(ENOTDIR, "Cannot open folder", folder);
    std::string result = path.get();
    if (result.back() != '/') result += '/';
    return result;
}

}  // namespace qax::fs
