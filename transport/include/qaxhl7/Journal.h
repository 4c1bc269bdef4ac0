// MessageJournal, the receiver's durable record of the messages it keeps. Each
// message is appended to a journal in a hidden folder of the output folder
// (`.qaxhl7-journal`) and made durable there before anything else: one fdatasync
// serves every message that came in the meantime (group commit). Its file
// (`stem.ext`, or `stem_1.ext`, `stem_2.ext`, ... when the name is taken: a file is
// never replaced) is then made from it, and only then is the message reported as
// kept. At start, the journal left by a receiver that did not stop cleanly is
// read again: every message in it that has no file yet gets one, and none gets
// two. The journal is bounded: a journal file is removed once each of its
// messages has a file on disk, and after a clean Close none is left.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qax {

class MessageJournal {
public:
    struct Settings {
        // Bytes reserved on disk per journal file; a new one is started when it is
        // full (a message larger than this gets a file of its own size).
        std::size_t SegmentSize = std::size_t{64} << 20;
    };

    // What the start found of an earlier run.
    struct Recovery {
        std::vector<std::string> FilesMade;  // files made for messages that had none
        std::size_t TemporaryFilesRemoved = 0;
    };

    // Called once per appended message, from one of the journal's threads: the
    // name of its file, or, with an empty name, why the message was not kept.
    using Done = std::function<void(const std::string& name, const std::string& error)>;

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
    // `stem` and `extension`, once they are in the journal on disk; then calls
    // `done`. From any thread. After a write to the journal failed, or once
    // closing, every message fails at once.
    void Append(std::string stem, std::string extension, std::string bytes, Done done);

    // Waits until every message appended has its file (or its failure reported),
    // has the files reach the disk, then removes the journal. Appends are refused
    // from the start of the call. Once only; later calls do nothing.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qax
