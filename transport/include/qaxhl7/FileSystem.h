// The file operations of the receiver's journal and of the filer that makes the
// message files, behind one small interface: the system's own in production, a
// disk that can lose power at any step in the tests. Paths are plain strings;
// every operation raises ESystemError when the system refuses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qax {

// A file open for writing, closed with the object.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Writes all of `bytes` at `offset`.
    virtual void WriteAt(std::string_view bytes, std::uint64_t offset) = 0;
    // Reserves the first `size` bytes (zeros where nothing was written), so that
    // writes within them change neither the file's size nor its blocks.
    virtual void Reserve(std::uint64_t size) = 0;
    // Makes the data written durable, and the size needed to read it back.
    virtual void SyncData() = 0;
    // Makes the data and every attribute of the file durable.
    virtual void Sync() = 0;
};

// A file open for reading, closed with the object.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    virtual std::uint64_t Size() = 0;
    // Up to `size` bytes from `offset`: fewer where the file ends.
    virtual std::string ReadAt(std::uint64_t offset, std::size_t size) = 0;
};

// What holds a folder for one user at a time; released with the object.
class FolderLock {
public:
    virtual ~FolderLock() = default;
    // Makes everything written on the file system holding the folder durable: the
    // data of every file and the entries of every folder. Always through the
    // descriptor opened when the folder was taken, so that a failure reported once
    // is never hidden from a later call by a fresh descriptor; after a failure,
    // what was written may never reach the disk.
    virtual void SyncAll() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Takes `folder` for this process alone; raises ESystemError when it is
    // missing, cannot be written to, or is taken already ("in use by another
    // receiver").
    virtual std::unique_ptr<FolderLock> TakeFolder(const std::string& folder) = 0;
    // A new file at `path`: never an existing one, never through a symbolic link.
    virtual std::unique_ptr<WritableFile> Create(const std::string& path) = 0;
    virtual std::unique_ptr<ReadableFile> Open(const std::string& path) = 0;
    // The size of the file at `path`; none when there is no such file.
    virtual std::optional<std::uint64_t> SizeOf(const std::string& path) = 0;
    // Gives the file `from` the name `to` as well; false when `to` is taken.
    virtual bool Link(const std::string& from, const std::string& to) = 0;
    virtual void Rename(const std::string& from, const std::string& to) = 0;
    // Removes the name `path`; false when there was none.
    virtual bool Remove(const std::string& path) = 0;
    // Whether `a` and `b` name the same file (not through a symbolic link); false
    // when either is missing or not a file.
    virtual bool SameFile(const std::string& a, const std::string& b) = 0;
    // Creates the folder `path`; false when a folder is there already. Raises
    // ESystemError when something else is there, a symbolic link included.
    virtual bool MakeFolder(const std::string& path) = 0;
    // Removes the empty folder `path`; false when it is not there or not empty.
    virtual bool RemoveFolder(const std::string& path) = 0;
    // The names in `folder` ("." and ".." apart).
    virtual std::vector<std::string> List(const std::string& folder) = 0;
    // Makes the entries of `folder` durable: the names created, linked, renamed
    // and removed in it.
    virtual void SyncFolder(const std::string& folder) = 0;
};

// The operating system's own file operations.
std::shared_ptr<FileSystem> SystemFileSystem();

}  // namespace qax
