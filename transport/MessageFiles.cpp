/*
 * Puts bytes into a folder's files so that a final name stands for complete content. Both writers
 * fill a temporary file in the target's own folder and close it before naming it: ReplaceFile
 * renames it over what stood there, while KeepNewFile links it under the first free numbered name
 * and commits file and folder to disk. If a step throws before the naming, the temporary file is
 * removed by its destructor. The remaining functions build names and paths, and folder and name
 * are joined the same way throughout.
 */
#include <qaxhl7/MessageFiles.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include <qaxhl7/Errors.h>

namespace qax {

namespace {

// An open file descriptor, closed with the object.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// A temporary file of a folder, removed with the object unless Release was called.
class TempFile {
public:
    explicit TempFile(const std::string& folder) {
        static std::atomic<unsigned> counter{0};
        thread_local std::minstd_rand random{std::random_device{}()};
        // O_EXCL refuses a name that exists, and only that refusal leads to another try; a missing
        // folder or denied access ends the loop at once. If the constructor throws, the destructor
        // does not run, so a file that belongs to someone else is not unlinked.
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = JoinPath(folder, ".qaxhl7-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter++) + "-" +
                                         std::to_string(random() % 1000000));
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ < 0) throw ESystemError("Cannot create a file in \"" + folder + "\"", errno);
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!released_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const noexcept { return path_; }

    // Writes all of `bytes` and closes the file; with `sync`, once they have
    // reached the disk.
    void WriteAndClose(std::string_view bytes, bool sync) {
        while (!bytes.empty()) {
            // A write may take only part: if 4 of 10 bytes are taken, the next turn offers the
            // other 6.
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 sets no errno, so it is reported as a full disk.
            if (n <= 0) Fail("Cannot write", n < 0 ? errno : ENOSPC);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        if (sync && ::fsync(fd_) != 0) Fail("Cannot write", errno);
        const int fd = fd_;
        // Cleared before the close: if Fail throws, the destructor must not close this number
        // again, as another thread may have been given it meanwhile.
        fd_ = -1;
        if (::close(fd) != 0) Fail("Cannot write", errno);
    }
    // The file now has its own name; it stays.
    void Release() noexcept { released_ = true; }
    // Removes the temporary name (the file stays under another name).
    void Unlink() noexcept {
        ::unlink(path_.c_str());
        released_ = true;
    }

private:
    [[noreturn]] void Fail(const char* what, int error_number) const {
        throw ESystemError(std::string(what) + " \"" + path_ + "\"", error_number);
    }

    std::string path_;
    int fd_ = -1;
    bool released_ = false;
};

// Has the folder's entries (a new or renamed name) reach the disk.
void SyncFolder(const std::string& folder) {
    FileHandle dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // When the open fails, fsync is skipped and errno still holds the reason of the open.
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
        throw ESystemError("Cannot commit the folder \"" + folder + "\"", errno);
    }
}

}  // namespace

std::string SafeFileName(std::string_view name) {
    if (name == ".") return "_";
    if (name == "..") return "__";
    std::string safe(name);
    for (char& c : safe) {
        // Taken as unsigned, so that UTF-8 bytes of 0x80 and more do not count as control
        // characters and stay as they are.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    // Only the first dot matters: "../a" has become ".._a" in the loop and leaves as "_._a".
    if (safe.starts_with('.')) safe[0] = '_';
    return safe;
}

std::string MessageFileStem(std::string_view control) {
    return control.empty() ? std::string("no-control-id") : SafeFileName(control);
}

std::string NumberedFileName(const std::string& stem, const std::string& extension,
                             unsigned long n) {
    // With stem "A" and extension "hl7", 0 gives "A.hl7" and 2 gives "A_2.hl7".
    return (n == 0 ? stem : stem + "_" + std::to_string(n)) + "." + extension;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

void ReplaceFile(const std::string& folder, const std::string& name, std::string_view bytes) {
    TempFile temp(folder);
    temp.WriteAndClose(bytes, false);
    const std::string target = JoinPath(folder, name);
    // The rename swaps the name in one step, so a reader opens either the old content or the new.
    if (::rename(temp.Path().c_str(), target.c_str()) != 0) {
        throw ESystemError("Cannot write \"" + target + "\"", errno);
    }
    temp.Release();
}

std::string KeepNewFile(const std::string& folder, const std::string& stem,
                        const std::string& extension, std::string_view bytes) {
    TempFile temp(folder);
    temp.WriteAndClose(bytes, true);
    for (unsigned long n = 0;; ++n) {
        const std::string name = NumberedFileName(stem, extension, n);
        const std::string target = JoinPath(folder, name);
        // Unlike rename, link fails when the target exists, so two writers of one stem cannot
        // overwrite each other: the second gets EEXIST and tries the next number.
        if (::link(temp.Path().c_str(), target.c_str()) == 0) {
            temp.Unlink();
            // Comes after the unlink, so one commit covers both the new name and the removal of
            // the temporary one.
            SyncFolder(folder);
            return name;
        }
        if (errno != EEXIST || n >= 1000000) {
            throw ESystemError("Cannot write \"" + target + "\"", errno);
        }
    }
}

}  // namespace qax
