/*
 * Keeps names apart from bytes: folders map names to ids, and ids lead to contents, so several
 * names may share one file. Both sides exist twice, as `now`, which operations change and reads
 * see, and as `durable`, which syncs bring up to date. Each changing call of the file system
 * passes through Step before it touches anything, so a cut leaves no half-done operation. File and
 * lock handles act on the disk's own maps through a reference, so the disk must outlive them. A
 * restart builds a second disk from the durable names and leaves the first as it was.
 */
#include "transport/SimulatedDisk.h"

#include <cerrno>
#include <utility>

#include <qaxhl7/Errors.h>

namespace qax::test {

namespace {

// Being noreturn, it lets callers use a pointer right after the check that refused null.
[[noreturn]] void Refuse(const std::string& what, const std::string& path, int error) {
    throw ESystemError(what + " \"" + path + "\"", error);
}

// A SplitMix64 step: the state moves on at each call, so one seed gives a varied but repeatable
// series.
std::uint64_t Mix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// What survives of a file's data written since its last sync: nothing, all of
// it, or the changes up to a point, as `seed` picks.
std::string Surviving(const std::string& now, const std::string& durable, std::uint64_t& seed) {
    // Returns before any draw, so files without unsynced changes do not shift the picks made for
    // the others.
    if (now == durable) return durable;
    const std::uint64_t pick = Mix(seed);
    if (pick % 3 == 0) return durable;
    if (pick % 3 == 1) return now;
    std::size_t first = 0;
    while (first < now.size() && first < durable.size() && now[first] == durable[first]) ++first;
    // The cut falls between the first difference and the end of `now`, both included, so the
    // divisor is at least 1. With durable "abcd" and now "abXYZ", first is 2 and the cut 2 to 5; a
    // cut at 3 gives "abX" and then the old "d".
    const std::size_t cut = first + Mix(seed) % (now.size() - first + 1);
    std::string torn = now.substr(0, cut);
    if (durable.size() > cut) torn += durable.substr(cut);
    return torn;
}

}  // namespace

// Holds the id and not the path, so an open file still reaches its data after a Rename or Remove.
class SimulatedFile final : public WritableFile, public ReadableFile {
public:
    SimulatedFile(SimulatedDisk& disk, std::uint64_t id) : disk_(disk), id_(id) {}

    void WriteAt(std::string_view bytes, std::uint64_t offset) override {
        disk_.Step();
        std::string& now = disk_.data_[id_].now;
        // Fills any gap with zeros: two bytes written at offset 5 of an empty file make it 7 long.
        // Without this, replace would throw for an offset past the end.
        if (now.size() < offset + bytes.size()) now.resize(offset + bytes.size(), '\0');
        now.replace(offset, bytes.size(), bytes);
    }
    void Reserve(std::uint64_t size) override {
        disk_.Step();
        std::string& now = disk_.data_[id_].now;
        if (now.size() < size) now.resize(size, '\0');
    }
    void SyncData() override {
        // Counts as an operation but not as a sync for FailSyncAt, which SyncStep alone counts.
        disk_.Step();
        disk_.SyncData(id_);
    }
    void Sync() override { SyncData(); }
    std::uint64_t Size() override {
        disk_.Powered();
        return disk_.data_[id_].now.size();
    }
    std::string ReadAt(std::uint64_t offset, std::size_t size) override {
        disk_.Powered();
        const std::string& now = disk_.data_[id_].now;
        // substr shortens a read that runs over the end but throws for an offset beyond it, hence
        // the test.
        return offset >= now.size() ? std::string() : now.substr(offset, size);
    }

private:
    SimulatedDisk& disk_;
    std::uint64_t id_;
};

class SimulatedFolderLock final : public FolderLock {
public:
    SimulatedFolderLock(SimulatedDisk& disk, std::string folder)
        : disk_(disk), folder_(std::move(folder)) {}
    void SyncAll() override {
        disk_.Step();
        // Before the copying, so that a sync made to fail leaves nothing durable.
        disk_.SyncStep(folder_);
        disk_.SyncAll();
    }

private:
    SimulatedDisk& disk_;
    std::string folder_;
};

SimulatedDisk::SimulatedDisk(std::string root) : root_(std::move(root)) {
    // The root has no entry in any folder; its id 0 is never given out, as next_id_ starts at 1.
    folders_[0] = {};
}

void SimulatedDisk::CutPowerAt(std::uint64_t k) {
    cut_at_ = k;
    operations_ = 0;
}

void SimulatedDisk::FailSyncAt(std::uint64_t k) {
    fail_sync_at_ = k;
    syncs_ = 0;
}

void SimulatedDisk::SyncStep(const std::string& path) {
    // Equality makes the failure happen once, and 0 never matches, since the count is raised
    // first.
    if (++syncs_ != fail_sync_at_) return;
    // The pages not written are dropped: their data never reaches the disk.
    for (const auto& [id, data] : data_) {
        // Takes in every file with unsynced changes, whatever folder was being synced. An id is
        // never taken out again, so later writes to that file do not become durable either.
        if (data.now != data.durable) dropped_.insert(id);
    }
    Refuse("Cannot commit", path, EIO);
}

void SimulatedDisk::SyncData(std::uint64_t id) {
    if (!dropped_.contains(id)) data_[id].durable = data_[id].now;
}

void SimulatedDisk::SyncAll() {
    // Once this loop is done, only dropped data can still differ from its durable bytes, so that
    // is all the check below can find.
    for (const auto& [id, data] : data_) SyncData(id);
    for (auto& [id, folder] : folders_) folder.durable = folder.now;
    CheckNamesHaveData();
}

void SimulatedDisk::CheckNamesHaveData() {
    for (const auto& [name, entry] : folders_[0].durable) {
        if (entry.folder || !name_before_data_.empty()) continue;
        const Data& data = data_[entry.id];
        // Compares contents: a file created and never written is empty on both sides and is not
        // noted.
        if (data.now != data.durable) name_before_data_ = name;
    }
}

void SimulatedDisk::Powered() const {
    if (cut_) throw PowerCut{};
}

void SimulatedDisk::Step() {
    Powered();
    // With CutPowerAt(3), two operations take effect and the third throws without any. Later ones
    // stop at Powered, so the count stays at 3.
    if (++operations_ == cut_at_) {
        cut_ = true;
        throw PowerCut{};
    }
}

SimulatedDisk::Folder& SimulatedDisk::FolderAt(const std::string& path) {
    // Ends the recursion through Find and ParentOf, which drops one name each time: with root
    // "/d", "/d/a/b" needs "/d/a", which needs "/d".
    if (path == root_) return folders_[0];
    const Entry* entry = Find(path);
    if (entry == nullptr || !entry->folder) Refuse("No folder", path, ENOTDIR);
    return folders_[entry->id];
}

std::pair<SimulatedDisk::Folder*, std::string> SimulatedDisk::ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || !path.starts_with(root_ + "/")) {
        Refuse("Outside the disk", path, ENOENT);
    }
    return {&FolderAt(path.substr(0, slash)), path.substr(slash + 1)};
}

// Null when the name is missing, but a missing parent folder throws. The pointer leads into the
// folder's map and holds until that entry is erased.
const SimulatedDisk::Entry* SimulatedDisk::Find(const std::string& path) {
    const auto [parent, name] = ParentOf(path);
    const auto found = parent->now.find(name);
    return found == parent->now.end() ? nullptr : &found->second;
}

SimulatedDisk::Data& SimulatedDisk::FileAt(const std::string& path) {
    const Entry* entry = Find(path);
    if (entry == nullptr) Refuse("No file", path, ENOENT);
    if (entry->folder) Refuse("A folder", path, EISDIR);
    return data_[entry->id];
}

void SimulatedDisk::CopyFolder(const Folder& from, Folder& to,
                               std::map<std::uint64_t, std::uint64_t>& data_ids,
                               std::uint64_t& seed, SimulatedDisk& into) const {
    for (const auto& [name, entry] : from.durable) {
        Entry copy{entry.folder, into.next_id_};
        if (entry.folder) {
            // Taken before the recursion, or the folder's first entry would get the same id.
            ++into.next_id_;
            Folder& sub = into.folders_[copy.id];
            CopyFolder(folders_.at(entry.id), sub, data_ids, seed, into);
        } else if (const auto known = data_ids.find(entry.id); known != data_ids.end()) {
            // Another name of a file already copied: it shares the new id, so links stay links and
            // the surviving bytes are picked once per file.
            copy.id = known->second;
        } else {
            ++into.next_id_;
            data_ids[entry.id] = copy.id;
            const Data& data = data_.at(entry.id);
            const std::string kept = dropped_.contains(entry.id)
                                         ? data.durable
                                         : Surviving(data.now, data.durable, seed);
            into.data_[copy.id] = {kept, kept};
        }
        to.now[name] = copy;
    }
    to.durable = to.now;
}

// `seed` is a copy and this disk is unchanged, so several seeds can be tried from the same cut.
// The new disk has power, and its counts start at zero.
std::shared_ptr<SimulatedDisk> SimulatedDisk::AfterPowerCut(std::uint64_t seed) const {
    auto disk = std::make_shared<SimulatedDisk>(root_);
    std::map<std::uint64_t, std::uint64_t> data_ids;
    CopyFolder(folders_.at(0), disk->folders_[0], data_ids, seed, *disk);
    return disk;
}

// Does not go through Step, so it is not counted and cannot meet the cut.
void SimulatedDisk::PutDurableFile(const std::string& path, const std::string& bytes) {
    auto [parent, name] = ParentOf(path);
    const std::uint64_t id = next_id_++;
    data_[id] = {bytes, bytes};
    parent->now[name] = {false, id};
    parent->durable[name] = {false, id};
}

std::map<std::string, std::string> SimulatedDisk::FilesIn(const std::string& folder) const {
    std::map<std::string, std::string> files;
    const Folder& held = const_cast<SimulatedDisk*>(this)->FolderAt(folder);
    for (const auto& [name, entry] : held.now) {
        if (!entry.folder) files[name] = data_.at(entry.id).now;
    }
    return files;
}

std::unique_ptr<FolderLock> SimulatedDisk::TakeFolder(const std::string& folder) {
    Powered();
    FolderAt(folder);
    return std::make_unique<SimulatedFolderLock>(*this, folder);
}

std::unique_ptr<WritableFile> SimulatedDisk::Create(const std::string& path) {
    // Comes before the checks, so a refused call counts as an operation too.
    Step();
    auto [parent, name] = ParentOf(path);
    if (parent->now.contains(name)) Refuse("Cannot create", path, EEXIST);
    const std::uint64_t id = next_id_++;
    data_[id] = {};
    parent->now[name] = {false, id};
    return std::make_unique<SimulatedFile>(*this, id);
}

std::unique_ptr<ReadableFile> SimulatedDisk::Open(const std::string& path) {
    Powered();
    // Called for its refusals; after it, Find cannot return null.
    FileAt(path);
    return std::make_unique<SimulatedFile>(*this, Find(path)->id);
}

std::optional<std::uint64_t> SimulatedDisk::SizeOf(const std::string& path) {
    Powered();
    const Entry* entry = Find(path);
    if (entry == nullptr || entry->folder) return std::nullopt;
    return data_[entry->id].now.size();
}

bool SimulatedDisk::SameFile(const std::string& a, const std::string& b) {
    Powered();
    const Entry* first = Find(a);
    const Entry* second = Find(b);
    return first != nullptr && second != nullptr && !first->folder && *first == *second;
}

bool SimulatedDisk::Link(const std::string& from, const std::string& to) {
    Step();
    FileAt(from);
    const Entry entry = *Find(from);
    auto [parent, name] = ParentOf(to);
    // emplace leaves an existing `to` untouched and gives false; otherwise both names carry the
    // same id.
    return parent->now.emplace(name, entry).second;
}

void SimulatedDisk::Rename(const std::string& from, const std::string& to) {
    Step();
    auto [from_parent, from_name] = ParentOf(from);
    const auto found = from_parent->now.find(from_name);
    if (found == from_parent->now.end()) Refuse("Cannot rename", from, ENOENT);
    const Entry entry = found->second;
    auto [to_parent, to_name] = ParentOf(to);
    // Erased before the new name is set, so renaming a file to itself keeps it; the other order
    // would lose it. An existing target is replaced.
    from_parent->now.erase(from_name);
    to_parent->now[to_name] = entry;
}

bool SimulatedDisk::Remove(const std::string& path) {
    Step();
    auto [parent, name] = ParentOf(path);
    const auto found = parent->now.find(name);
    if (found == parent->now.end()) return false;
    if (found->second.folder) Refuse("Cannot remove", path, EISDIR);
    // Only the current name goes. The data stays, as open files, other links or the durable entry
    // may still need it.
    parent->now.erase(found);
    return true;
}

bool SimulatedDisk::MakeFolder(const std::string& path) {
    Step();
    auto [parent, name] = ParentOf(path);
    if (const auto found = parent->now.find(name); found != parent->now.end()) {
        if (!found->second.folder) Refuse("Not a folder", path, ENOTDIR);
        return false;
    }
    const std::uint64_t id = next_id_++;
    folders_[id] = {};
    parent->now[name] = {true, id};
    return true;
}

bool SimulatedDisk::RemoveFolder(const std::string& path) {
    Step();
    const Entry* entry = Find(path);
    // The folder's record is kept after removal, because its durable entry may still lead to it
    // after a cut.
    if (entry == nullptr || !entry->folder || !folders_[entry->id].now.empty()) return false;
    auto [parent, name] = ParentOf(path);
    parent->now.erase(name);
    return true;
}

std::vector<std::string> SimulatedDisk::List(const std::string& folder) {
    Powered();
    std::vector<std::string> names;
    for (const auto& entry : FolderAt(folder).now) names.push_back(entry.first);
    return names;
}

void SimulatedDisk::SyncFolder(const std::string& folder) {
    Step();
    Folder& held = FolderAt(folder);
    // A failure here leaves the old durable names. The sync covers this folder's entries and no
    // file data, which is why the names are checked afterwards.
    SyncStep(folder);
    held.durable = held.now;
    CheckNamesHaveData();
}

}  // namespace qax::test
