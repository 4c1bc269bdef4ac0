#include <qaxhl7/Journal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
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

// On disk, in FOLDER/.qaxhl7-journal/ (and nowhere else but the message files):
//
//   journal-NNNNNNNNNNNNNNNNNNNN  journal files, numbered in the order they were
//                                 started, each reserved to its full size at once
//   entry-SEQ.new                 the file of message SEQ, written here and, once
//                                 its data is on disk, linked under its name in
//                                 FOLDER; removed once the journal records that
//                                 file as made
//
// A journal file is a run of records, each 8-byte aligned:
//
//   u32 magic "QXJ1" | u8 kind | 3 zero bytes | u64 sequence number |
//   u32 payload length | u32 CRC-32C of the 16 bytes from `kind` and of the payload |
//   payload
//
// Kinds: a message (payload: u32 stem length, u32 extension length, stem,
// extension, the message's bytes), "its file is made" and "abandoned" (no
// payload; SEQ is the message's; "abandoned" is no longer written, but a journal
// holding it still reads, the message counted as finished). Reading stops at the
// first record that does not check (length past the file's end, CRC), which is
// where the writer stopped. Numbers are little-endian.
//
// What each step makes durable:
//   start           the journal folder (a folder, never a symbolic link), by an
//                   fsync of FOLDER, whether this run made it or an earlier one
//   new journal     the file, reserved, by its fsync; its name by an fsync of the
//   file            journal folder
//   append          the message records by one fdatasync of the journal file:
//                   then, and only then, `kept` (the sender may be answered)
//   file            nothing: entry-SEQ.new written
//   sync            the entry files' data and names by syncfs (on the folder
//                   lock's descriptor); then each is linked as FOLDER/NAME (a link
//                   never replaces a name), so that no name reaches the disk
//                   before its data; the names by an fsync of FOLDER; then the
//                   "made" records, durable by the next append's fdatasync; only
//                   then are entry files and journal files whose messages are all
//                   made removed (fsync of the journal folder). A failed sync
//                   stops the journal: pages it dropped are not written by a retry.
// At start, each message without its "made" record gets its file: a name of the
// form NAME or NAME_N that is the same file as its entry-SEQ.new and holds its
// exact bytes is taken as its own; else the entry is written again, made durable
// and linked under a free name, in the order of the sync step. Neither a name nor
// the bytes alone are trusted: another message or a user's copy may hold the same
// bytes, and after a power cut a name may point at an empty file.

namespace qax {

namespace {

constexpr char kJournalFolder[] = ".qaxhl7-journal";
constexpr char kSegmentPrefix[] = "journal-";
constexpr char kEntryPrefix[] = "entry-";
constexpr char kEntrySuffix[] = ".new";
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

std::string EntryName(std::uint64_t seq) {
    return kEntryPrefix + std::to_string(seq) + kEntrySuffix;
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

// Whether `name` is `stem.extension` or `stem_N.extension`.
bool IsNameOf(std::string_view name, std::string_view stem, std::string_view extension) {
    if (!name.starts_with(stem) || name.size() < stem.size() + 1 + extension.size()) return false;
    name.remove_prefix(stem.size());
    if (!name.ends_with(extension) || name[name.size() - extension.size() - 1] != '.') return false;
    name.remove_suffix(extension.size() + 1);
    std::uint64_t n = 0;
    return name.empty() || NumberIn(name, "_", "", n);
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
        std::string stem;  // made safe for a file name
        std::string extension;
        std::string bytes;
        Kept kept;
        Filed filed;
        std::uint64_t seq = 0;
        std::string name{};             // once linked in the folder
        bool failure_reported = false;  // `filed` told why the file is not made yet
    };
    // A journal file of this run, and the messages written in it.
    struct Segment {
        std::string name;
        std::uint64_t first = 0;  // sequence numbers of its messages
        std::uint64_t last = 0;
        std::size_t messages = 0;
        std::size_t made = 0;  // of those, messages whose "made" record is on disk
    };

    Impl(const std::string& folder_path, Settings s)
        : settings(std::move(s)),
          files(settings.Files ? settings.Files : SystemFileSystem()),
          folder(folder_path),
          journal_path(JoinPath(folder_path, kJournalFolder)) {}

    std::string InJournal(const std::string& name) const { return JoinPath(journal_path, name); }

    // --- start

    void Open();
    void Recover();
    std::uint64_t ReadSegment(const std::string& name, std::map<std::uint64_t, Item>& messages,
                              std::set<std::uint64_t>& finished);
    bool FindFile(const Item& item, const std::vector<std::string>& names);

    // --- the steps, each run by a thread of its own or in turn by Settle

    bool WriteStep();
    bool FileStep(bool with_unfiled);
    bool SyncStep();
    void SyncAndLink(std::deque<Item>& group, std::deque<Item>& refused);
    void Commit(std::deque<Item>& items, const std::vector<std::uint64_t>& made);
    void StartSegment(std::size_t need);
    void RecordMade(const std::vector<std::uint64_t>& made);
    void DropFinishedSegments();
    Segment* SegmentOf(std::uint64_t seq);
    void WriteEntry(const Item& item);
    std::string LinkEntry(const Item& item);
    void RemoveJournal();

    void WriterLoop();
    void FilerLoop();
    void SyncerLoop();

    Settings settings;
    std::shared_ptr<FileSystem> files;
    std::string folder;
    std::string journal_path;
    std::unique_ptr<FolderLock> folder_lock;  // its descriptor serves every syncfs
    Recovery recovery;

    // The writer's own.
    std::unique_ptr<WritableFile> segment_file;
    std::size_t segment_capacity = 0;
    std::size_t segment_offset = 0;
    std::uint64_t segment_number = 1;
    std::deque<Segment> segments;  // oldest first; the last one is written to
    std::uint64_t next_seq = 1;
    std::string buffer;

    // The syncer's own (and the start's).
    std::unordered_map<std::string, unsigned long> next_suffix;  // names found taken

    std::mutex mutex;
    std::condition_variable writer_wake;
    std::condition_variable filer_wake;
    std::condition_variable syncer_wake;
    std::deque<Item> to_write;
    std::vector<std::uint64_t> marks;  // files made and durable, to be recorded
    std::deque<Item> to_file;
    std::deque<Item> unfiled;  // kept, but their files could not be made yet
    std::deque<Item> to_sync;  // entry files written, not yet known to be on disk
    std::size_t writing = 0;   // messages taken by the writer, not yet handed on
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
    folder_lock = files->TakeFolder(folder);
    files->MakeFolder(journal_path);  // raises when something else has its name
    // The journal folder is durable in FOLDER before anything goes in it, also
    // when an earlier run made it and stopped before its fsync.
    files->SyncFolder(folder);
}

std::uint64_t MessageJournal::Impl::ReadSegment(const std::string& name,
                                                std::map<std::uint64_t, Item>& messages,
                                                std::set<std::uint64_t>& finished) {
    const std::unique_ptr<ReadableFile> file = files->Open(InJournal(name));
    const std::uint64_t size = file->Size();
    std::uint64_t highest = 0;
    std::uint64_t offset = 0;
    while (size - offset >= kHeaderSize) {
        const std::string header = file->ReadAt(offset, kHeaderSize);
        if (header.size() < kHeaderSize || Get32(header.data()) != kMagic) break;
        const auto kind = static_cast<Kind>(header[4]);
        if (kind != kMessage && kind != kFileMade && kind != kAbandoned) break;
        const std::uint64_t seq = Get64(header.data() + 8);
        const std::uint32_t length = Get32(header.data() + 16);
        // Within the file before anything is read or allocated for it.
        if (length > size - offset - kHeaderSize) break;
        const std::string payload = file->ReadAt(offset + kHeaderSize, length);
        if (payload.size() < length) break;
        const std::uint32_t crc =
            Crc32c(Crc32c(0, std::string_view(header).substr(4, 16)), payload);
        if (crc != Get32(header.data() + 20)) break;
        offset += (kHeaderSize + length + 7) / 8 * 8;
        highest = std::max(highest, seq);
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
        item.stem = MessageFileStem(std::string_view(payload).substr(8, stem_length));
        item.extension =
            SafeFileName(std::string_view(payload).substr(8 + stem_length, extension_length));
        item.bytes = payload.substr(8 + stem_length + extension_length);
        messages[seq] = std::move(item);
    }
    return highest;
}

// Whether one of `names` is `item`'s own file: one of its names, the same file
// as its entry file, holding its exact bytes.
bool MessageJournal::Impl::FindFile(const Item& item, const std::vector<std::string>& names) {
    const std::string entry = InJournal(EntryName(item.seq));
    for (const std::string& name : names) {
        if (!IsNameOf(name, item.stem, item.extension)) continue;
        const std::string path = JoinPath(folder, name);
        if (!files->SameFile(entry, path)) continue;
        if (files->SizeOf(path) != item.bytes.size()) continue;
        if (files->Open(path)->ReadAt(0, item.bytes.size()) == item.bytes) return true;
    }
    return false;
}

void MessageJournal::Impl::Recover() {
    std::vector<std::pair<std::uint64_t, std::string>> old_segments;
    std::vector<std::pair<std::uint64_t, std::string>> entry_files;
    for (const std::string& name : files->List(journal_path)) {
        std::uint64_t number = 0;
        if (NumberIn(name, kSegmentPrefix, "", number)) {
            old_segments.emplace_back(number, name);
        } else if (NumberIn(name, kEntryPrefix, kEntrySuffix, number)) {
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

    // Each message without its "made" record: its own file found, or its entry
    // written again and, once on disk, linked under a free name.
    std::erase_if(messages, [&](const auto& message) { return finished.contains(message.first); });
    std::vector<std::uint64_t> made;
    if (!messages.empty()) {
        const std::vector<std::string> names = files->List(folder);
        std::vector<const Item*> to_link;
        for (const auto& [seq, item] : messages) {
            if (FindFile(item, names)) {
                made.push_back(seq);
            } else {
                WriteEntry(item);
                to_link.push_back(&item);
            }
        }
        // Also makes durable the files found, which a stopped process may have
        // left unsynced.
        folder_lock->SyncAll();
        for (const Item* item : to_link) {
            recovery.FilesMade.push_back(LinkEntry(*item));
            made.push_back(item->seq);
        }
        files->SyncFolder(folder);
    }

    // Their "made" records are durable; then the old journal files and the
    // entry files go.
    std::deque<Item> none;
    Commit(none, made);
    bool removed = false;
    for (const std::uint64_t seq : made)
        removed = files->Remove(InJournal(EntryName(seq))) || removed;
    for (const auto& entry : entry_files) {
        if (files->Remove(InJournal(entry.second))) ++recovery.TemporaryFilesRemoved;
    }
    for (const auto& segment : old_segments) files->Remove(InJournal(segment.second));
    if (!old_segments.empty() || !entry_files.empty() || removed) {
        files->SyncFolder(journal_path);
    }
}

void MessageJournal::Impl::StartSegment(std::size_t need) {
    const std::string name = SegmentName(segment_number++);
    const std::string path = InJournal(name);
    std::unique_ptr<WritableFile> file = files->Create(path);
    const std::size_t capacity = std::max(settings.SegmentSize, need);
    // Reserved at once, so that appending changes neither its size nor its
    // blocks: an fdatasync then makes an append durable.
    try {
        file->Reserve(capacity);
        file->Sync();
        files->SyncFolder(journal_path);
    } catch (const std::exception&) {
        try {
            files->Remove(path);
        } catch (const std::exception&) {
        }
        throw;
    }
    segment_file = std::move(file);
    segment_capacity = capacity;
    segment_offset = 0;
    segments.push_back({name, 0, 0, 0, 0});
}

void MessageJournal::Impl::Commit(std::deque<Item>& items, const std::vector<std::uint64_t>& made) {
    buffer.clear();
    for (Item& item : items) {
        item.seq = next_seq++;
        Encode(
            buffer, kMessage, item.seq,
            {MessagePayloadHead(item.stem, item.extension), item.stem, item.extension, item.bytes});
    }
    for (const std::uint64_t seq : made) Encode(buffer, kFileMade, seq, {});
    if (buffer.empty()) return;
    if (!segment_file || segment_offset + buffer.size() > segment_capacity) {
        StartSegment(buffer.size());
    }
    segment_file->WriteAt(buffer, segment_offset);
    segment_file->SyncData();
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

// Once the "made" records of `made` are durable: their entry files go, and the
// journal files all of whose messages are made; a failure stops the journal.
void MessageJournal::Impl::RecordMade(const std::vector<std::uint64_t>& made) {
    for (const std::uint64_t seq : made) {
        if (Segment* segment = SegmentOf(seq)) ++segment->made;
    }
    try {
        for (const std::uint64_t seq : made) files->Remove(InJournal(EntryName(seq)));
        DropFinishedSegments();
    } catch (const std::exception& e) {
        // Left for the next start, which removes them; a journal folder that
        // cannot be synced stops the journal as any failed sync does.
        const std::lock_guard guard(mutex);
        if (failure.empty()) failure = e.what();
        incomplete = true;
    }
}

void MessageJournal::Impl::DropFinishedSegments() {
    bool dropped = false;
    // Oldest first: a later journal file may hold the records that finish an
    // earlier one's messages, so it must outlive it.
    while (segments.size() > 1 && segments.front().made == segments.front().messages) {
        files->Remove(InJournal(segments.front().name));
        segments.pop_front();
        dropped = true;
    }
    if (dropped) files->SyncFolder(journal_path);
}

// Appends what waits (messages, "made" records) with one fdatasync, then tells
// the senders; false when nothing waited.
bool MessageJournal::Impl::WriteStep() {
    std::deque<Item> items;
    std::vector<std::uint64_t> made;
    std::string failed;
    {
        const std::lock_guard guard(mutex);
        items.swap(to_write);
        made.swap(marks);
        writing = items.size();
        failed = failure;
    }
    if (items.empty() && made.empty()) return false;
    if (failed.empty()) {
        try {
            Commit(items, made);
        } catch (const std::exception& e) {
            failed = e.what();
            const std::lock_guard guard(mutex);
            failure = failed;
            incomplete = true;
        }
    }
    for (Item& item : items) Report(item.kept, failed);
    {
        const std::lock_guard guard(mutex);
        if (failed.empty()) {
            for (Item& item : items) to_file.push_back(std::move(item));
        }
        writing = 0;
    }
    filer_wake.notify_one();
    if (failed.empty()) RecordMade(made);
    return true;
}

// Writes the file of a message kept as its entry file, in the journal folder.
void MessageJournal::Impl::WriteEntry(const Item& item) {
    const std::string entry = InJournal(EntryName(item.seq));
    files->Remove(entry);  // left by an attempt that failed, or by an earlier run
    files->Create(entry)->WriteAt(item.bytes, 0);
}

// Links a message's entry file under the first free one of its names. Returns
// that name.
std::string MessageJournal::Impl::LinkEntry(const Item& item) {
    const std::string entry = InJournal(EntryName(item.seq));
    const std::string key = item.stem + "." + item.extension;
    const auto known = next_suffix.find(key);
    unsigned long n = known != next_suffix.end() ? known->second : 0;
    std::string name;
    for (;; ++n) {
        name = NumberedFileName(item.stem, item.extension, n);
        if (files->Link(entry, JoinPath(folder, name))) break;
        if (n >= 1000000)
            throw ESystemError("Cannot write \"" + JoinPath(folder, name) + "\"", EEXIST);
    }
    if (n > 0) {
        if (next_suffix.size() >= 4096) next_suffix.clear();
        next_suffix[key] = n + 1;
    }
    return name;
}

// Writes the entry files of the messages kept since the last step (and, with
// `with_unfiled`, of those that failed before); false when there were none.
bool MessageJournal::Impl::FileStep(bool with_unfiled) {
    std::deque<Item> batch;
    {
        const std::lock_guard guard(mutex);
        if (with_unfiled) batch.swap(unfiled);
        for (Item& item : to_file) batch.push_back(std::move(item));
        to_file.clear();
    }
    if (batch.empty()) return false;
    std::deque<Item> written;
    std::deque<Item> failed;
    for (Item& item : batch) {
        try {
            WriteEntry(item);
            written.push_back(std::move(item));
        } catch (const std::exception& e) {
            // The message stays in the journal, without its "made" record.
            if (!item.failure_reported) Report(item.filed, std::string(), std::string(e.what()));
            item.failure_reported = true;
            failed.push_back(std::move(item));
        }
    }
    {
        const std::lock_guard guard(mutex);
        for (Item& item : written) to_sync.push_back(std::move(item));
        for (Item& item : failed) unfiled.push_back(std::move(item));
    }
    syncer_wake.notify_one();
    return true;
}

// Links the entry files of `group` once they are durable, and makes the names
// durable; a message whose link failed goes to `refused`. Raises when a sync
// fails.
void MessageJournal::Impl::SyncAndLink(std::deque<Item>& group, std::deque<Item>& refused) {
    folder_lock->SyncAll();  // the entry files' data and names
    for (Item& item : group) {
        try {
            item.name = LinkEntry(item);
        } catch (const std::exception& e) {
            if (!item.failure_reported) Report(item.filed, std::string(), std::string(e.what()));
            item.failure_reported = true;
            refused.push_back(std::move(item));
        }
    }
    std::erase_if(group, [](const Item& item) { return item.name.empty(); });
    files->SyncFolder(folder);  // the names linked
}

// Has the files written reach the disk, data then names, then has the journal
// record them as made; false when there were none. A failed sync stops the
// journal: its messages stay in the journal for the next start.
bool MessageJournal::Impl::SyncStep() {
    std::deque<Item> group;
    std::string failed;
    {
        const std::lock_guard guard(mutex);
        group.swap(to_sync);
        failed = failure;
    }
    if (group.empty()) return false;
    std::deque<Item> refused;
    if (failed.empty()) {
        try {
            SyncAndLink(group, refused);
        } catch (const std::exception& e) {
            failed = e.what();
        }
    }
    if (!failed.empty()) {
        for (Item& item : group) {
            if (!item.failure_reported) Report(item.filed, std::string(), failed);
        }
        const std::lock_guard guard(mutex);
        if (failure.empty()) failure = failed;
        incomplete = true;
        return true;
    }
    for (const Item& item : group) Report(item.filed, item.name, std::string());
    {
        const std::lock_guard guard(mutex);
        for (const Item& item : group) marks.push_back(item.seq);
        for (Item& item : refused) unfiled.push_back(std::move(item));
    }
    writer_wake.notify_one();
    if (!refused.empty()) filer_wake.notify_one();
    return true;
}

void MessageJournal::Impl::WriterLoop() {
    while (true) {
        {
            std::unique_lock guard(mutex);
            writer_wake.wait(guard, [&] {
                return !to_write.empty() || !marks.empty() || (closing && syncer_done);
            });
            if (to_write.empty() && marks.empty()) return;
        }
        WriteStep();
    }
}

void MessageJournal::Impl::FilerLoop() {
    // Files that could not be made are tried again after this pause.
    constexpr auto kRetry = std::chrono::seconds(1);
    while (true) {
        bool last = false;
        {
            std::unique_lock guard(mutex);
            const auto ready = [&] {
                return !to_file.empty() || (closing && to_write.empty() && writing == 0);
            };
            if (unfiled.empty()) {
                filer_wake.wait(guard, ready);
            } else {
                filer_wake.wait_for(guard, kRetry, ready);
            }
            last = to_file.empty() && closing && to_write.empty() && writing == 0;
        }
        FileStep(true);
        if (last) break;
    }
    {
        const std::lock_guard guard(mutex);
        filer_done = true;
    }
    syncer_wake.notify_one();
}

void MessageJournal::Impl::SyncerLoop() {
    // A pause between two syncs, so that files reach the disk in groups and the
    // journal's own writes keep the disk's attention.
    constexpr auto kGather = std::chrono::milliseconds(100);
    while (true) {
        {
            std::unique_lock guard(mutex);
            syncer_wake.wait(guard, [&] { return !to_sync.empty() || (closing && filer_done); });
            if (to_sync.empty()) {
                syncer_done = true;
                break;
            }
            syncer_wake.wait_for(guard, kGather,
                                 [&] { return to_sync.size() >= kSyncGroup || closing; });
        }
        SyncStep();
    }
    writer_wake.notify_one();
}

// After a clean stop: every message has its file on disk and its record, so the
// journal goes, and its folder (made durable by an fsync of FOLDER).
void MessageJournal::Impl::RemoveJournal() {
    if (incomplete || !unfiled.empty()) return;
    for (const Segment& segment : segments) {
        if (segment.made != segment.messages) return;
    }
    segment_file.reset();
    for (const Segment& segment : segments) files->Remove(InJournal(segment.name));
    segments.clear();
    if (files->RemoveFolder(journal_path)) files->SyncFolder(folder);
}

MessageJournal::MessageJournal(const std::string& folder) : MessageJournal(folder, Settings{}) {}

MessageJournal::MessageJournal(const std::string& folder, Settings settings)
    : impl_(std::make_unique<Impl>(folder, std::move(settings))) {
    Impl& d = *impl_;
    d.Open();
    d.Recover();
    if (!d.settings.Threads) return;
    d.writer = std::thread([&d] { d.WriterLoop(); });
    d.filer = std::thread([&d] { d.FilerLoop(); });
    d.syncer = std::thread([&d] { d.SyncerLoop(); });
}

MessageJournal::~MessageJournal() {
    try {
        Close();
    } catch (...) {
        // What is not done stays in the journal for the next start.
    }
}

const MessageJournal::Recovery& MessageJournal::Recovered() const noexcept {
    return impl_->recovery;
}

void MessageJournal::Append(std::string stem, std::string extension, std::string bytes, Kept kept,
                            Filed filed) {
    Impl& d = *impl_;
    std::string refused;
    {
        const std::lock_guard guard(d.mutex);
        if (d.closing) {
            refused = "the receiver is stopping";
        } else if (!d.failure.empty()) {
            refused = d.failure;
        } else {
            d.to_write.push_back({MessageFileStem(stem), SafeFileName(extension), std::move(bytes),
                                  std::move(kept), std::move(filed)});
        }
    }
    if (!refused.empty()) {
        Report(kept, refused);
        return;
    }
    d.writer_wake.notify_one();
}

void MessageJournal::Settle() {
    Impl& d = *impl_;
    if (d.settings.Threads) return;
    bool with_unfiled = true;  // tried once per call
    bool any = true;
    while (any) {
        any = d.WriteStep();
        any = d.FileStep(with_unfiled) || any;
        with_unfiled = false;
        any = d.SyncStep() || any;
    }
}

void MessageJournal::Close() {
    Impl& d = *impl_;
    {
        const std::lock_guard guard(d.mutex);
        if (d.closed) return;
        d.closed = true;
        d.closing = true;
    }
    if (d.settings.Threads) {
        d.writer_wake.notify_one();
        d.filer_wake.notify_one();
        d.syncer_wake.notify_one();
        if (d.filer.joinable()) d.filer.join();
        if (d.syncer.joinable()) d.syncer.join();
        if (d.writer.joinable()) d.writer.join();
    } else {
        Settle();
    }
    try {
        d.RemoveJournal();
    } catch (const std::exception&) {
        // The next start finds every message made, and removes what is left.
    }
}

}  // namespace qax
