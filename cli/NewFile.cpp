/*
 * Collects bytes in memory, writes them to a temporary file and publishes that file by hard link,
 * which fails on an existing name where a rename would replace it. The constructor opens the
 * temporary file, Write buffers, and Keep must come last because it closes the descriptor.
 * Destroyed without a successful Keep, the object removes the temporary file and drops what was
 * still buffered.
 */
#include "NewFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <qaxhl7/Errors.h>
#include <qaxhl7/MessageFiles.h>

namespace qax::cli {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

}  // namespace

NewFile::NewFile(const std::string& folder, const std::string& name)
    : folder_(folder), path_(JoinPath(folder, name)) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = JoinPath(folder, ".qaxhl7-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(attempt) + "-" + name);
        // O_EXCL refuses a name already there, and the loop then tries the next attempt number;
        // any other error ends it at once.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) throw ESystemError("Cannot create a file in \"" + folder + "\"", errno);
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(temp_.c_str());
}

void NewFile::Write(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kBufferSize) Flush();
}

void NewFile::Flush() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        // write may take only part of the bytes, so the loop goes on with the rest. A return of 0
        // sets no errno and is reported as a full disk.
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ESystemError("Cannot write \"" + temp_ + "\"", n < 0 ? errno : ENOSPC);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
}

bool NewFile::Keep() {
    // 1. The bytes reach the disk under the temporary name.
    Flush();
    if (::fsync(fd_) != 0) throw ESystemError("Cannot write \"" + temp_ + "\"", errno);
    const int fd = fd_;
    // Cleared before the result of close is known, so that the destructor does not close the
    // descriptor a second time.
    fd_ = -1;
    if (::close(fd) != 0) throw ESystemError("Cannot write \"" + temp_ + "\"", errno);
    // 2. The name is added only where none stands (link refuses an existing one).
    if (::link(temp_.c_str(), path_.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throw ESystemError("Cannot write \"" + path_ + "\"", errno);
    }
    kept_ = true;
    // 3. The temporary name goes; the folder's entries (the new name) reach the disk.
    ::unlink(temp_.c_str());
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dir >= 0 && ::fsync(dir) == 0;
    // Saved because close may overwrite errno. When the sync fails the file already stands under
    // its name, and the exception does not take it away.
    const int error = errno;
    if (dir >= 0) ::close(dir);
    if (!synced) throw ESystemError("Cannot commit the folder \"" + folder_ + "\"", error);
    return true;
}

}  // namespace qax::cli
