/*
 * Carries out file and folder operations with POSIX calls, and turns a failed call into an
 * ESystemError that names the path. Opened files and the folder lock come back as objects that own
 * their descriptor, so destroying the object closes it. Expected outcomes, such as a name already
 * taken or a file not there, are return values instead, which callers branch on. Writing does not
 * make anything durable: bytes need a sync of the file or of the file system, and names need a
 * sync of their folder.
 */
#include <qaxhl7/FileSystem.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <qaxhl7/Errors.h>

namespace qax {

namespace {

// A file descriptor, closed with the object.
class Descriptor {
public:
    // A negative number from a failed open is accepted, so a caller can wrap first and test get()
    // afterwards.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // in between.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// The default argument is evaluated at each call, so it picks up errno as the failed system call
// left it.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int error = errno) {
    throw ESystemError(what + " \"" + path + "\"", error);
}

// The attributes of `path` itself (a symbolic link not followed); false when
// there is nothing at `path`.
bool Stat(const std::string& path, struct stat& st) {
    if (::lstat(path.c_str(), &st) == 0) return true;
    // Only ENOENT counts as absence; a folder that may not be searched, for instance, raises.
    if (errno == ENOENT) return false;
    Fail("Cannot read", path);
}

// The result may point into `folder`, so it is valid only while that string lives unchanged.
const char* FolderPath(const std::string& folder) {
    return folder.empty() ? "." : folder.c_str();
}

class SystemWritableFile final : public WritableFile {
public:
    SystemWritableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    void WriteAt(std::string_view bytes, std::uint64_t offset) override {
        while (!bytes.empty()) {
            // pwrite may take only part of the bytes: of 10000 at offset 0, if 4096 are written,
            // the next turn writes 5904 at offset 4096.
            const ssize_t n =
                ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            // A return of 0 sets no errno, so it is reported as a full disk rather than looped on
            // forever.
            if (n <= 0) Fail("Cannot write", path_, n < 0 ? errno : ENOSPC);
            bytes.remove_prefix(static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        }
    }
    void Reserve(std::uint64_t size) override {
        // posix_fallocate returns its error number and leaves errno alone, hence the explicit
        // argument to Fail.
        const int error = ::posix_fallocate(fd_.get(), 0, static_cast<off_t>(size));
        if (error != 0) Fail("Cannot reserve", path_, error);
    }
    void SyncData() override {
        if (::fdatasync(fd_.get()) != 0) Fail("Cannot write", path_);
    }
    void Sync() override {
        if (::fsync(fd_.get()) != 0) Fail("Cannot write", path_);
    }

private:
    Descriptor fd_;
    std::string path_;
};

class SystemReadableFile final : public ReadableFile {
public:
    SystemReadableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    std::uint64_t Size() override {
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) Fail("Cannot read", path_);
        return static_cast<std::uint64_t>(st.st_size);
    }
    // Returns fewer bytes than asked when the file ends first: 24 bytes at offset 90 of a 100-byte
    // file give 10. Callers must check the length. The whole `size` is allocated before reading,
    // so it should be bounded beforehand.
    std::string ReadAt(std::uint64_t offset, std::size_t size) override {
        std::string bytes(size, '\0');
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_.get(), bytes.data() + done, size - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail("Cannot read", path_);
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        return bytes;
    }

private:
    Descriptor fd_;
    std::string path_;
};

class SystemFolderLock final : public FolderLock {
public:
    SystemFolderLock(int fd, std::string folder) : fd_(fd), folder_(std::move(folder)) {}

    void SyncAll() override {
        // syncfs commits the whole file system that holds the folder, so one call covers a group
        // of entry files.
        if (::syncfs(fd_.get()) != 0) Fail("Cannot commit the files of", folder_);
    }

private:
    Descriptor fd_;
    std::string folder_;
};

class SystemFiles final : public FileSystem {
public:
    std::unique_ptr<FolderLock> TakeFolder(const std::string& folder) override {
        const int fd = ::open(FolderPath(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) Fail("Cannot open the folder", folder);
        // Owned before the checks below, so that a throw from them closes the descriptor.
        auto lock = std::make_unique<SystemFolderLock>(fd, folder);
        if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
            Fail("Cannot write in the folder", folder);
        }
        // The lock belongs to this open of the folder and lasts until the descriptor closes. A
        // second TakeFolder, even in the same process, is refused at once instead of waiting.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                throw ESystemError("The folder \"" + folder + "\" is in use by another receiver",
                                   errno);
            }
            Fail("Cannot lock the folder", folder);
        }
        return lock;
    }
    std::unique_ptr<WritableFile> Create(const std::string& path) override {
        // O_EXCL makes an existing name an error, which is why WriteEntry removes a leftover entry
        // first.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) Fail("Cannot create", path);
        return std::make_unique<SystemWritableFile>(fd, path);
    }
    std::unique_ptr<ReadableFile> Open(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) Fail("Cannot read", path);
        return std::make_unique<SystemReadableFile>(fd, path);
    }
    std::optional<std::uint64_t> SizeOf(const std::string& path) override {
        struct stat st {};
        if (!Stat(path, st)) return std::nullopt;
        if (!S_ISREG(st.st_mode)) return std::nullopt;
        return static_cast<std::uint64_t>(st.st_size);
    }
    // Testing and taking the name are one step, so false means taken, and LinkEntry goes on to the
    // next number.
    bool Link(const std::string& from, const std::string& to) override {
        if (::link(from.c_str(), to.c_str()) == 0) return true;
        if (errno == EEXIST) return false;
        Fail("Cannot write", to);
    }
    // Unlike Link, this replaces a file already at `to`.
    void Rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) Fail("Cannot write", to);
    }
    bool Remove(const std::string& path) override {
        if (::unlink(path.c_str()) == 0) return true;
        if (errno == ENOENT) return false;
        Fail("Cannot remove", path);
    }
    // Two hard links to one file share device and inode; equal contents in separate files do not
    // count.
    bool SameFile(const std::string& a, const std::string& b) override {
        struct stat first {};
        struct stat second {};
        if (!Stat(a, first) || !Stat(b, second)) return false;
        return S_ISREG(first.st_mode) && S_ISREG(second.st_mode) && first.st_dev == second.st_dev &&
               first.st_ino == second.st_ino;
    }
    bool MakeFolder(const std::string& path) override {
        // Only the receiver reads what it keeps there.
        if (::mkdir(path.c_str(), 0700) == 0) return true;
        if (errno != EEXIST) Fail("Cannot create", path);
        // A folder, never followed through a symbolic link.
        const Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) Fail("Not a folder", path, errno == ELOOP ? ENOTDIR : errno);
        return false;
    }
    // Any failure, such as a folder that is not empty, gives false rather than an exception.
    bool RemoveFolder(const std::string& path) override { return ::rmdir(path.c_str()) == 0; }
    // Gives bare names in no set order; Recover sorts the journal files by number itself.
    std::vector<std::string> List(const std::string& folder) override {
        DIR* dir = ::opendir(FolderPath(folder));
        if (dir == nullptr) Fail("Cannot read the folder", folder);
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        ::closedir(dir);
        return names;
    }
    void SyncFolder(const std::string& folder) override {
        const Descriptor fd(::open(FolderPath(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The test of the descriptor comes first, so errno still tells why the open failed.
        if (fd.get() < 0 || ::fsync(fd.get()) != 0) Fail("Cannot commit the folder", folder);
    }
};

}  // namespace

std::shared_ptr<FileSystem> SystemFileSystem() {
    static const std::shared_ptr<FileSystem> files = std::make_shared<SystemFiles>();
    return files;
}

}  // namespace qax
