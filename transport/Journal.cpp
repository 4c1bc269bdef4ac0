#include <qaxhl7/Journal.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include <qaxhl7/Errors.h>
#include <qaxhl7/MessageFiles.h>

// On disk, in FOLDER/.qaxhl7-journal/:
//
//   journal-NNNNNNNNNNNNNNNNNNNN  journal files, numbered in the order they were
//                                 started, each reserved to its full size at once
//   entry-SEQ.new                 the file of message SEQ being written, not yet
//                                 given its name (unless its link count says so)
//   entry-SEQ.linked              the file of message SEQ, which has its name too
//
// A journal file is a run of records, each 8-byte aligned:
//
//   u32 magic "QXJ1" | u8 kind | 3 zero bytes | u64 sequence number |
//   u32 payload length | u32 CRC-32C of the 16 bytes from `kind` and of the payload |
//   payload
//
// Kinds: a message (payload: u32 stem length, u32 extension length, stem,
// extension, the message's bytes), "its file is made" and "abandoned" (no
// payload; SEQ is the message's). Reading stops at the first record that does not
// check, which is where the writer stopped. Numbers are little-endian.
//
// A message's life: appended with others and made durable by one fdatasync; its
// file written as entry-SEQ.new, linked under its name (link fails on a name
// taken, so nothing is replaced), renamed entry-SEQ.linked; the sender told.
// Files are made to reach the disk in groups (syncfs), then "made" records are
// appended; once those are durable, the entry files are removed, and a journal
// file whose messages all have such a record is removed, oldest first. Whatever
// stops the process, at start each message without its "made" record gets its
// file, unless its entry file shows that it has one already.

namespace qax {

namespace {

constexpr char kJournalFolder[] = ".qaxhl7-journal";
constexpr char kSegmentPrefix[] = "journal-";
constexpr char kEntryPrefix[] = "entry-";
constexpr char kNewSuffix[] = ".new";
constexpr char kLinkedSuffix[] = ".linked";
constexpr std::uint32_t kMagic = 0x314A5851;  // "QXJ1"
constexpr std::size_t kHeaderSize = 24;
// Files made and not yet known to be on disk that make a sync start at once.
constexpr std::size_t kSyncGroup = 4096;

enum Kind : std::uint8_t { kMessage = 1, kFileMade = 2, kAbandoned = 3 };

// CRC-32C (Castagnoli), one table.
std::uint32_t Crc32c(std::uint32_t crc, std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (const char b : bytes)
        crc = table[(crc ^ static_cast<unsigned char>(b)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void Put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void Put64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
std::uint32_t Get32(const char* p) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}
std::uint64_t Get64(const char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

// Appends one record whose payload is the concatenation of `parts`.
void Encode(std::string& out, Kind kind, std::uint64_t seq,
            std::initializer_list<std::string_view> parts) {
    std::size_t length = 0;
    for (const std::string_view part : parts) length += part.size();
    const std::size_t start = out.size();
    Put32(out, kMagic);
    out += static_cast<char>(kind);
    out.append(3, '\0');
    Put64(out, seq);
    Put32(out, static_cast<std::uint32_t>(length));
    std::uint32_t crc = Crc32c(0, std::string_view(out).substr(start + 4, 16));
    for (const std::string_view part : parts) crc = Crc32c(crc, part);
    Put32(out, crc);
    for (const std::string_view part : parts) out += part;
    out.append((8 - out.size() % 8) % 8, '\0');
}

std::string MessagePayloadHead(std::string_view stem, std::string_view extension) {
    std::string head;
    Put32(head, static_cast<std::uint32_t>(stem.size()));
    Put32(head, static_cast<std::uint32_t>(extension.size()));
    return head;
}

std::string EntryName(std::uint64_t seq, const char* suffix) {
    return kEntryPrefix + std::to_string(seq) + suffix;
}

std::string SegmentName(std::uint64_t number) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%020llu", kSegmentPrefix,
                  static_cast<unsigned long long>(number));
    return name;
}

// The number after `prefix` when `name` is prefix + digits + suffix exactly.
bool NumberIn(std::string_view name, std::string_view prefix, std::string_view suffix,
              std::uint64_t& number) {
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 20) return false;
    number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { Reset(); }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void WriteWhole(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ESystemError(what, n < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void WriteWholeAt(int fd, std::string_view bytes, off_t offset, const std::string& what) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ESystemError(what, n < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
}

// Reads `size` bytes at `offset`; false when the file ends first.
bool ReadAt(int fd, char* out, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ESystemError("Cannot read the journal", errno);
        if (n == 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// The names of a folder's entries.
std::vector<std::string> ListFolder(int folder_fd) {
    const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw ESystemError("Cannot read the journal folder", errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        throw ESystemError("Cannot read the journal folder", error);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Whether `name` is a temporary file left by a process of this program that is
// no longer running (".qaxhl7-PID-..." of MessageFiles.cpp).
bool LeftByADeadProcess(std::string_view name) {
    constexpr std::string_view prefix = ".qaxhl7-";
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) return false;
    long pid = 0;
    for (const char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') return false;
        pid = pid * 10 + (c - '0');
    }
    if (pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Calls a report function, which must not stop the journal's threads.
template <class F, class... Args>
void Report(const F& f, Args&&... args) noexcept {
    if (!f) return;
    try {
        f(std::forward<Args>(args)...);
    } catch (...) {
    }
}

}  // namespace

struct MessageJournal::Impl {
    struct Item {
        std::string stem;
        std::string extension;
        std::string bytes;
        Done done;
        std::uint64_t seq = 0;
    };
    struct Mark {
        std::uint64_t seq;
        Kind kind;
        std::function<void()> after;  // once the record is on disk
    };
    // A journal file of this run, and the messages written in it.
    struct Segment {
        std::string name;
        std::uint64_t first = 0;  // sequence numbers of its messages
        std::uint64_t last = 0;
        std::size_t messages = 0;
        std::size_t made = 0;  // of those, messages whose "made" record is on disk
    };

    Impl(const std::string& folder_path, Settings s) : settings(s), folder(folder_path) {}

    // --- start

    void Open();
    void Recover();
    std::uint64_t ReadSegment(const std::string& name, std::map<std::uint64_t, Item>& messages,
                              std::set<std::uint64_t>& finished);

    // --- the writer thread: appends records, one fdatasync per group

    void WriterLoop();
    void Commit(std::deque<Item>& items, const std::deque<Mark>& marks);
    void StartSegment(std::size_t need);
    void DropFinishedSegments();
    Segment* SegmentOf(std::uint64_t seq);

    // --- the filer thread: makes the files

    void FilerLoop();
    bool File(Item& item);
    std::string MakeFile(std::uint64_t seq, const std::string& stem, const std::string& extension,
                         std::string_view bytes);

    // --- the syncer thread: has groups of files reach the disk, then says so

    void SyncerLoop();

    void RemoveEntryFiles(std::uint64_t seq) {
        ::unlinkat(journal_fd.get(), EntryName(seq, kLinkedSuffix).c_str(), 0);
        ::unlinkat(journal_fd.get(), EntryName(seq, kNewSuffix).c_str(), 0);
    }

    Settings settings;
    std::string folder;
    std::string journal_path;
    Fd folder_fd;
    Fd journal_fd;
    Recovery recovery;

    // The writer's own.
    Fd segment_fd;
    std::size_t segment_capacity = 0;
    std::size_t segment_offset = 0;
    std::uint64_t segment_number = 1;
    std::deque<Segment> segments;  // oldest first; the last one is written to
    std::uint64_t next_seq = 1;
    std::string buffer;

    // The filer's own.
    std::unordered_map<std::string, unsigned long> next_suffix;  // names found taken

    std::mutex mutex;
    std::condition_variable writer_wake;
    std::condition_variable filer_wake;
    std::condition_variable syncer_wake;
    std::deque<Item> to_write;
    std::deque<Mark> marks;
    std::deque<Item> to_file;
    std::vector<std::uint64_t> to_sync;  // files made, not yet known to be on disk
    std::size_t writing = 0;             // messages taken by the writer, not yet handed on
    bool closing = false;
    bool closed = false;
    bool filer_done = false;
    bool syncer_done = false;
    bool incomplete = false;  // some files could not be seen to reach the disk
    std::string failure;      // once the journal could not be written
    std::thread writer;
    std::thread filer;
    std::thread syncer;
};

void MessageJournal::Impl::Open() {
    folder_fd.Reset(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.valid()) {
        throw ESystemError("Cannot open the folder \"" + folder + "\"", errno);
    }
    if (::faccessat(folder_fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        throw ESystemError("Cannot write in the folder \"" + folder + "\"", errno);
    }
    if (::flock(folder_fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            throw ESystemError("The folder \"" + folder + "\" is in use by another receiver",
                               error);
        }
        throw ESystemError("Cannot lock the folder \"" + folder + "\"", error);
    }
    journal_path = JoinPath(folder, kJournalFolder);
    // Only the receiver reads its journal.
    if (::mkdirat(folder_fd.get(), kJournalFolder, 0700) != 0 && errno != EEXIST) {
        throw ESystemError("Cannot create \"" + journal_path + "\"", errno);
    }
    journal_fd.Reset(
        ::openat(folder_fd.get(), kJournalFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!journal_fd.valid()) throw ESystemError("Cannot open \"" + journal_path + "\"", errno);
}

std::uint64_t MessageJournal::Impl::ReadSegment(const std::string& name,
                                                std::map<std::uint64_t, Item>& messages,
                                                std::set<std::uint64_t>& finished) {
    const Fd fd(::openat(journal_fd.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        throw ESystemError("Cannot read \"" + JoinPath(journal_path, name) + "\"", errno);
    std::uint64_t highest = 0;
    off_t offset = 0;
    char header[kHeaderSize];
    std::string payload;
    while (ReadAt(fd.get(), header, kHeaderSize, offset)) {
        if (Get32(header) != kMagic) break;
        const auto kind = static_cast<Kind>(header[4]);
        if (kind != kMessage && kind != kFileMade && kind != kAbandoned) break;
        const std::uint64_t seq = Get64(header + 8);
        const std::uint32_t length = Get32(header + 16);
        payload.resize(length);
        if (!ReadAt(fd.get(), payload.data(), length, offset + static_cast<off_t>(kHeaderSize))) {
            break;
        }
        const std::uint32_t crc = Crc32c(Crc32c(0, std::string_view(header + 4, 16)), payload);
        if (crc != Get32(header + 20)) break;
        offset += static_cast<off_t>((kHeaderSize + length + 7) / 8 * 8);
        if (kind != kMessage) {
            finished.insert(seq);
            continue;
        }
        if (length < 8) break;
        const std::size_t stem_length = Get32(payload.data());
        const std::size_t extension_length = Get32(payload.data() + 4);
        if (stem_length + extension_length > length - 8) break;
        Item item;
        item.seq = seq;
        item.stem = payload.substr(8, stem_length);
        item.extension = payload.substr(8 + stem_length, extension_length);
        item.bytes = payload.substr(8 + stem_length + extension_length);
        highest = std::max(highest, seq);
        messages[seq] = std::move(item);
    }
    return highest;
}

void MessageJournal::Impl::Recover() {
    std::vector<std::pair<std::uint64_t, std::string>> old_segments;
    std::vector<std::pair<std::uint64_t, std::string>> entry_files;
    for (const std::string& name : ListFolder(journal_fd.get())) {
        std::uint64_t number = 0;
        if (NumberIn(name, kSegmentPrefix, "", number)) {
            old_segments.emplace_back(number, name);
        } else if (NumberIn(name, kEntryPrefix, kNewSuffix, number) ||
                   NumberIn(name, kEntryPrefix, kLinkedSuffix, number)) {
            entry_files.emplace_back(number, name);
        }
    }
    std::sort(old_segments.begin(), old_segments.end());
    std::map<std::uint64_t, Item> messages;
    std::set<std::uint64_t> finished;
    for (const auto& [number, name] : old_segments) {
        next_seq = std::max(next_seq, ReadSegment(name, messages, finished) + 1);
        segment_number = std::max(segment_number, number + 1);
    }
    for (const auto& entry : entry_files) next_seq = std::max(next_seq, entry.first + 1);

    // Messages without their "made" record: a file for each that has none.
    std::set<std::uint64_t> made;
    for (auto& [seq, item] : messages) {
        if (finished.contains(seq)) continue;
        struct stat st {};
        if (::fstatat(journal_fd.get(), EntryName(seq, kLinkedSuffix).c_str(), &st,
                      AT_SYMLINK_NOFOLLOW) != 0) {
            const std::string fresh = EntryName(seq, kNewSuffix);
            if (::fstatat(journal_fd.get(), fresh.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                st.st_nlink < 2) {
                ::unlinkat(journal_fd.get(), fresh.c_str(), 0);  // written, never named
                st.st_nlink = 0;
            }
            if (st.st_nlink < 2) {
                recovery.FilesMade.push_back(MakeFile(seq, SafeFileName(item.stem),
                                                      SafeFileName(item.extension), item.bytes));
            }
        }
        made.insert(seq);
    }
    messages.clear();

    // Entry files whose message is finished, or that belong to no message: left
    // behind by a stop between two steps.
    for (const auto& [seq, name] : entry_files) {
        if (made.contains(seq)) continue;
        if (::unlinkat(journal_fd.get(), name.c_str(), 0) == 0) ++recovery.TemporaryFilesRemoved;
    }
    for (const std::string& name : ListFolder(folder_fd.get())) {
        if (LeftByADeadProcess(name) && ::unlinkat(folder_fd.get(), name.c_str(), 0) == 0) {
            ++recovery.TemporaryFilesRemoved;
        }
    }

    // The new files reach the disk before the journal says they are made; then
    // the old journal files go.
    if (!made.empty() && ::syncfs(folder_fd.get()) != 0) {
        throw ESystemError("Cannot commit the files of \"" + folder + "\"", errno);
    }
    std::deque<Mark> made_marks;
    for (const std::uint64_t seq : made) made_marks.push_back({seq, kFileMade, {}});
    std::deque<Item> none;
    Commit(none, made_marks);
    for (const std::uint64_t seq : made) RemoveEntryFiles(seq);
    for (const auto& segment : old_segments)
        ::unlinkat(journal_fd.get(), segment.second.c_str(), 0);
    if (!old_segments.empty()) ::fsync(journal_fd.get());
}

void MessageJournal::Impl::StartSegment(std::size_t need) {
    const std::string name = SegmentName(segment_number++);
    const std::string path = JoinPath(journal_path, name);
    Fd fd(::openat(journal_fd.get(), name.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid()) throw ESystemError("Cannot create \"" + path + "\"", errno);
    const std::size_t capacity = std::max(settings.SegmentSize, need);
    // Reserved at once, so that appending changes neither its size nor its blocks.
    const int error = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(capacity));
    if (error != 0 || ::fsync(fd.get()) != 0 || ::fsync(journal_fd.get()) != 0) {
        const int cause = error != 0 ? error : errno;
        ::unlinkat(journal_fd.get(), name.c_str(), 0);
        throw ESystemError("Cannot reserve \"" + path + "\"", cause);
    }
    segment_fd = std::move(fd);
    segment_capacity = capacity;
    segment_offset = 0;
    segments.push_back({name, 0, 0, 0, 0});
}

void MessageJournal::Impl::Commit(std::deque<Item>& items, const std::deque<Mark>& new_marks) {
    buffer.clear();
    for (Item& item : items) {
        item.seq = next_seq++;
        Encode(
            buffer, kMessage, item.seq,
            {MessagePayloadHead(item.stem, item.extension), item.stem, item.extension, item.bytes});
    }
    for (const Mark& mark : new_marks) Encode(buffer, mark.kind, mark.seq, {});
    if (buffer.empty()) return;
    if (!segment_fd.valid() || segment_offset + buffer.size() > segment_capacity) {
        StartSegment(buffer.size());
    }
    const std::string what =
        "Cannot write the journal \"" + JoinPath(journal_path, segments.back().name) + "\"";
    WriteWholeAt(segment_fd.get(), buffer, static_cast<off_t>(segment_offset), what);
    if (::fdatasync(segment_fd.get()) != 0) throw ESystemError(what, errno);
    segment_offset += buffer.size();
    if (!items.empty()) {
        Segment& current = segments.back();
        if (current.messages == 0) current.first = items.front().seq;
        current.last = items.back().seq;
        current.messages += items.size();
    }
}

MessageJournal::Impl::Segment* MessageJournal::Impl::SegmentOf(std::uint64_t seq) {
    for (Segment& segment : segments) {
        if (segment.messages > 0 && segment.first <= seq && seq <= segment.last) return &segment;
    }
    return nullptr;
}

void MessageJournal::Impl::DropFinishedSegments() {
    bool dropped = false;
    // Oldest first: a later journal file may hold the records that finish an
    // earlier one's messages, so it must outlive it.
    while (segments.size() > 1 && segments.front().made == segments.front().messages) {
        ::unlinkat(journal_fd.get(), segments.front().name.c_str(), 0);
        segments.pop_front();
        dropped = true;
    }
    if (dropped) ::fsync(journal_fd.get());
}

void MessageJournal::Impl::WriterLoop() {
    while (true) {
        std::deque<Item> items;
        std::deque<Mark> new_marks;
        std::string failed;
        {
            std::unique_lock lock(mutex);
            writer_wake.wait(lock, [&] {
                return !to_write.empty() || !marks.empty() || (closing && syncer_done);
            });
            if (to_write.empty() && marks.empty()) return;
            items.swap(to_write);
            new_marks.swap(marks);
            writing = items.size();
            failed = failure;
        }
        if (failed.empty()) {
            try {
                Commit(items, new_marks);
            } catch (const std::exception& e) {
                failed = e.what();
                const std::lock_guard lock(mutex);
                failure = failed;
                incomplete = true;
            }
        }
        if (!failed.empty()) {
            for (Item& item : items) Report(item.done, std::string(), failed);
            for (const Mark& mark : new_marks) Report(mark.after);
            const std::lock_guard lock(mutex);
            writing = 0;
        } else {
            const std::lock_guard lock(mutex);
            for (Item& item : items) to_file.push_back(std::move(item));
            writing = 0;
        }
        filer_wake.notify_one();
        if (!failed.empty()) continue;
        for (const Mark& mark : new_marks) {
            RemoveEntryFiles(mark.seq);
            if (Segment* segment = SegmentOf(mark.seq)) ++segment->made;
            Report(mark.after);
        }
        DropFinishedSegments();
    }
}

std::string MessageJournal::Impl::MakeFile(std::uint64_t seq, const std::string& stem,
                                           const std::string& extension, std::string_view bytes) {
    const std::string fresh = EntryName(seq, kNewSuffix);
    const std::string fresh_path = JoinPath(journal_path, fresh);
    Fd fd(::openat(journal_fd.get(), fresh.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid()) throw ESystemError("Cannot create \"" + fresh_path + "\"", errno);
    try {
        WriteWhole(fd.get(), bytes, "Cannot write \"" + fresh_path + "\"");
        if (::close(fd.release()) != 0) {
            throw ESystemError("Cannot write \"" + fresh_path + "\"", errno);
        }
    } catch (...) {
        ::unlinkat(journal_fd.get(), fresh.c_str(), 0);
        throw;
    }
    const std::string key = stem + "." + extension;
    const auto known = next_suffix.find(key);
    unsigned long n = known != next_suffix.end() ? known->second : 0;
    std::string name;
    for (;; ++n) {
        name = (n == 0 ? stem : stem + "_" + std::to_string(n)) + "." + extension;
        if (::linkat(journal_fd.get(), fresh.c_str(), folder_fd.get(), name.c_str(), 0) == 0) break;
        if (errno != EEXIST || n >= 1000000) {
            const int error = errno;
            ::unlinkat(journal_fd.get(), fresh.c_str(), 0);
            throw ESystemError("Cannot write \"" + JoinPath(folder, name) + "\"", error);
        }
    }
    // Named: a stop from now on never gives the message a second file.
    ::renameat(journal_fd.get(), fresh.c_str(), journal_fd.get(),
               EntryName(seq, kLinkedSuffix).c_str());
    if (n > 0) {
        if (next_suffix.size() >= 4096) next_suffix.clear();
        next_suffix[key] = n + 1;
    }
    return name;
}

bool MessageJournal::Impl::File(Item& item) {
    try {
        const std::string name = MakeFile(item.seq, item.stem, item.extension, item.bytes);
        Report(item.done, name, std::string());
        return true;
    } catch (const std::exception& e) {
        // Not kept after all: the journal says so before the sender hears it, so
        // that the message it sends again is the only one to get a file.
        std::function<void()> tell = [done = std::move(item.done), error = std::string(e.what())] {
            Report(done, std::string(), error);
        };
        {
            const std::lock_guard lock(mutex);
            marks.push_back({item.seq, kAbandoned, std::move(tell)});
        }
        writer_wake.notify_one();
        return false;
    }
}

void MessageJournal::Impl::FilerLoop() {
    std::vector<std::uint64_t> made;
    while (true) {
        std::deque<Item> batch;
        {
            std::unique_lock lock(mutex);
            filer_wake.wait(lock, [&] {
                return !to_file.empty() || (closing && to_write.empty() && writing == 0);
            });
            batch.swap(to_file);
            if (batch.empty()) {
                filer_done = true;
                break;
            }
        }
        made.clear();
        for (Item& item : batch) {
            if (File(item)) made.push_back(item.seq);
        }
        {
            const std::lock_guard lock(mutex);
            to_sync.insert(to_sync.end(), made.begin(), made.end());
        }
        syncer_wake.notify_one();
    }
    syncer_wake.notify_one();
}

void MessageJournal::Impl::SyncerLoop() {
    // A pause between two syncs, so that files reach the disk in groups and the
    // journal's own writes keep the disk's attention.
    constexpr auto kGather = std::chrono::milliseconds(100);
    int failures = 0;
    while (true) {
        std::vector<std::uint64_t> group;
        {
            std::unique_lock lock(mutex);
            syncer_wake.wait(lock, [&] { return !to_sync.empty() || (closing && filer_done); });
            if (to_sync.empty()) {
                syncer_done = true;
                break;
            }
            syncer_wake.wait_for(lock, kGather,
                                 [&] { return to_sync.size() >= kSyncGroup || closing; });
            group.swap(to_sync);
        }
        if (::syncfs(folder_fd.get()) == 0) {
            failures = 0;
            {
                const std::lock_guard lock(mutex);
                for (const std::uint64_t seq : group) marks.push_back({seq, kFileMade, {}});
            }
            writer_wake.notify_one();
            continue;
        }
        // The files stay in the journal's care: at the next start, their messages
        // are seen to have files already.
        std::unique_lock lock(mutex);
        if (closing && ++failures >= 3) {
            incomplete = true;
            continue;
        }
        to_sync.insert(to_sync.end(), group.begin(), group.end());
        syncer_wake.wait_for(lock, std::chrono::milliseconds(200), [] { return false; });
    }
    writer_wake.notify_one();
}

MessageJournal::MessageJournal(const std::string& folder) : MessageJournal(folder, Settings{}) {}

MessageJournal::MessageJournal(const std::string& folder, Settings settings)
    : impl_(std::make_unique<Impl>(folder, settings)) {
    Impl& d = *impl_;
    d.Open();
    d.Recover();
    d.writer = std::thread([&d] { d.WriterLoop(); });
    d.filer = std::thread([&d] { d.FilerLoop(); });
    d.syncer = std::thread([&d] { d.SyncerLoop(); });
}

MessageJournal::~MessageJournal() {
    Close();
}

const MessageJournal::Recovery& MessageJournal::Recovered() const noexcept {
    return impl_->recovery;
}

void MessageJournal::Append(std::string stem, std::string extension, std::string bytes, Done done) {
    Impl& d = *impl_;
    std::string refused;
    {
        const std::lock_guard lock(d.mutex);
        if (d.closing) {
            refused = "the receiver is stopping";
        } else if (!d.failure.empty()) {
            refused = d.failure;
        } else {
            d.to_write.push_back({SafeFileName(stem), SafeFileName(extension), std::move(bytes),
                                  std::move(done), 0});
        }
    }
    if (!refused.empty()) {
        Report(done, std::string(), refused);
        return;
    }
    d.writer_wake.notify_one();
}

void MessageJournal::Close() {
    Impl& d = *impl_;
    {
        const std::lock_guard lock(d.mutex);
        if (d.closed) return;
        d.closed = true;
        d.closing = true;
    }
    d.writer_wake.notify_one();
    d.filer_wake.notify_one();
    d.syncer_wake.notify_one();
    if (d.filer.joinable()) d.filer.join();
    if (d.syncer.joinable()) d.syncer.join();
    if (d.writer.joinable()) d.writer.join();
    // Every message has its file on disk and its record: the journal goes.
    if (d.incomplete) return;
    for (const auto& segment : d.segments) {
        if (segment.made != segment.messages) return;
    }
    d.segment_fd.Reset();
    for (const auto& segment : d.segments) {
        ::unlinkat(d.journal_fd.get(), segment.name.c_str(), 0);
    }
    d.segments.clear();
    if (::unlinkat(d.folder_fd.get(), kJournalFolder, AT_REMOVEDIR) == 0) {
        ::fsync(d.folder_fd.get());
    }
}

}  // namespace qax
