// MessageJournal, the receiver's durable record of the messages it keeps. Each
// message is appended to a journal in a hidden folder of the output folder
// (`.qaxhl7-journal`) and made durable there before anything else: one fdatasync
// serves every message that came in the meantime (group commit), and the sender
// may be answered as soon as it returns. The message's file (`stem.ext`, or
// `stem_1.ext`, `stem_2.ext`, ... when the name is taken: a file is never
// replaced) is then written inside the journal folder and, once its data is on
// disk, linked into place. At start, every message of the journal left by a
// receiver that did not stop cleanly, and whose file was not seen to reach the
// disk, gets its file from the journal's bytes (a file already there counts only
// when it is the very file the journal wrote for it, with its exact bytes): none
// is missing and none gets two. A failed sync of the disk stops the journal
// (later messages are refused); what it holds waits for the next start. The journal is bounded: a
// journal file is removed once each of its messages has a file on disk, and after a clean Close
// none is left. Nothing the journal makes or removes for itself lives outside its folder.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qaxhl7/FileSystem.h>

namespace qax {

class MessageJournal {
public:
    struct Settings {
        // Bytes reserved on disk per journal file; a new one is started when it is
        // full (a message larger than this gets a file of its own size).
        std::size_t SegmentSize = std::size_t{64} << 20;
        // The file operations used; the system's own when empty.
        std::shared_ptr<FileSystem> Files;
        // With false, the journal has no threads: its steps run on the thread that
        // calls Settle, one after the other, in a repeatable order.
        bool Threads = true;
    };

    // What the start found of an earlier run.
    struct Recovery {
        std::vector<std::string> FilesMade;  // files made for messages that had none
        std::size_t TemporaryFilesRemoved = 0;
    };

    // Once the message is durable in the journal (empty error: it may be
    // acknowledged), or why it was not kept. Called once, from a journal thread.
    using Kept = std::function<void(const std::string& error)>;
    // Once the message's file is made: its name; or, with an empty name, why it
    // could not be made yet (the message stays in the journal: retried, and made
    // at the next start at the latest).
    using Filed = std::function<void(const std::string& name, const std::string& error)>;

    // Takes the journal of `folder` and recovers what an earlier run left (see
    // above), then starts its threads. Raises ESystemError when the folder cannot
    // be used: missing, not writable, or in use by another receiver.
    explicit MessageJournal(const std::string& folder);
    MessageJournal(const std::string& folder, Settings settings);
    // Closes the journal (see Close).
    ~MessageJournal();
    MessageJournal(const MessageJournal&) = delete;
    MessageJournal& operator=(const MessageJournal&) = delete;

    const Recovery& Recovered() const noexcept;

    // Keeps `bytes` exactly as given, as a new file of the folder named after
    // `stem` (a control id, see MessageFileStem) and `extension`: calls `kept`
    // once they are in the journal on disk, then `filed`. From any thread. After
    // a write to the journal failed, or once closing, every message fails at once.
    void Append(std::string stem, std::string extension, std::string bytes, Kept kept,
                Filed filed = {});

    // Without threads of its own: runs every step pending (appends, files,
    // syncs, records) until none is left. With threads: does nothing.
    void Settle();

    // Waits until every message appended has its file (or its failure reported),
    // has the files reach the disk, then removes the journal. Appends are refused
    // from the start of the call. Once only; later calls do nothing. A message
    // whose file could not be made stays in the journal for the next start.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qax
