// A disk held in memory that can lose power before any operation, for the
// journal's crash tests. Until the cut, it behaves as a file system does. After
// it, AfterPowerCut gives the disk as it comes back: a folder keeps the entries
// (names created, linked, renamed, removed) it had at its last sync, a file the
// data of its last sync (SyncData, Sync), and SyncAll makes everything durable.
// Data written since a file's last sync survives whole, torn (a prefix of the
// changes) or not at all, as a seed picks. A folder whose own entry was not
// durable is lost with what it holds.
//
// A sync may also be made to fail (EIO) once: a failed SyncAll drops the pages
// it could not write, so that data never reaches the disk, though it still
// reads back until the power goes. The disk notes any name of the root folder
// made durable while its file's data is not.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <qaxhl7/FileSystem.h>

namespace qax::test {

// Raised by every operation from the cut on: the power went.
struct PowerCut {};

class SimulatedDisk final : public FileSystem {
public:
    // A disk holding one folder, `root`, durable; every path starts with it.
    explicit SimulatedDisk(std::string root);

    // Cuts the power before the k-th operation that changes or syncs something,
    // counted from now (1: the next one); 0: never.
    void CutPowerAt(std::uint64_t k);
    // Operations that changed or synced something since the last CutPowerAt.
    std::uint64_t Operations() const { return operations_; }
    bool PowerWasCut() const { return cut_; }
    // Fails the k-th SyncAll or SyncFolder, counted from now (1: the next one),
    // with EIO; 0: never.
    void FailSyncAt(std::uint64_t k);
    // SyncAll and SyncFolder calls since the last FailSyncAt.
    std::uint64_t Syncs() const { return syncs_; }
    // The first name of the root folder made durable before its data; empty when none.
    const std::string& NameBeforeData() const { return name_before_data_; }
    // The disk as it comes back after a cut here, the unsynced data chosen by `seed`.
    std::shared_ptr<SimulatedDisk> AfterPowerCut(std::uint64_t seed) const;

    // A file at `path` made durable at once, as if it had been there long before.
    void PutDurableFile(const std::string& path, const std::string& bytes);
    // The files of `folder` (folders apart) with their content.
    std::map<std::string, std::string> FilesIn(const std::string& folder) const;

    std::unique_ptr<FolderLock> TakeFolder(const std::string& folder) override;
    std::unique_ptr<WritableFile> Create(const std::string& path) override;
    std::unique_ptr<ReadableFile> Open(const std::string& path) override;
    std::optional<std::uint64_t> SizeOf(const std::string& path) override;
    bool SameFile(const std::string& a, const std::string& b) override;
    bool Link(const std::string& from, const std::string& to) override;
    void Rename(const std::string& from, const std::string& to) override;
    bool Remove(const std::string& path) override;
    bool MakeFolder(const std::string& path) override;
    bool RemoveFolder(const std::string& path) override;
    std::vector<std::string> List(const std::string& folder) override;
    void SyncFolder(const std::string& folder) override;

private:
    friend class SimulatedFile;
    friend class SimulatedFolderLock;

    struct Entry {
        bool folder = false;
        std::uint64_t id = 0;  // of a file's data or of a folder
        bool operator==(const Entry&) const = default;
    };
    struct Data {
        std::string now;
        std::string durable;
    };
    struct Folder {
        std::map<std::string, Entry> now;
        std::map<std::string, Entry> durable;
    };

    // Counts an operation that changes or syncs something; raises PowerCut at the cut.
    void Step();
    // Counts a sync; raises ESystemError (EIO) at the one chosen to fail.
    void SyncStep(const std::string& path);
    void SyncAll();
    // Makes the data `id` durable, unless a failed sync dropped it.
    void SyncData(std::uint64_t id);
    // Notes a name of the root folder, durable now, whose data is not.
    void CheckNamesHaveData();
    // Raises PowerCut once the power is cut.
    void Powered() const;
    Folder& FolderAt(const std::string& path);
    // The folder holding `path`, and the name of `path` in it.
    std::pair<Folder*, std::string> ParentOf(const std::string& path);
    const Entry* Find(const std::string& path);
    Data& FileAt(const std::string& path);
    void CopyFolder(const Folder& from, Folder& to,
                    std::map<std::uint64_t, std::uint64_t>& data_ids, std::uint64_t& seed,
                    SimulatedDisk& into) const;

    std::string root_;
    std::map<std::uint64_t, Data> data_;
    std::map<std::uint64_t, Folder> folders_;  // folder 0 is the root
    std::uint64_t next_id_ = 1;
    std::uint64_t cut_at_ = 0;
    std::uint64_t operations_ = 0;
    bool cut_ = false;
    std::uint64_t fail_sync_at_ = 0;
    std::uint64_t syncs_ = 0;
    std::set<std::uint64_t> dropped_;  // data a failed sync never wrote
    std::string name_before_data_;
};

}  // namespace qax::test
