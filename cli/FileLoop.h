// The one loop of the commands that go through the messages of files: it opens
// each file (or standard input, named "-"), hands out its messages in order,
// keeps those that every --where condition selects, draws the progress line,
// and names on stderr every file and every message that could not be read or
// handled.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include <qaxhl7/Charset.h>
#include <qaxhl7/Encoding.h>
#include <qaxhl7/MessageLines.h>
#include <qaxhl7/RawFileReader.h>
#include <qaxhl7/RawMessage.h>
#include "Condition.h"

namespace qax::cli {

// What the handling of one message prints: `out` goes to stdout, `err` to
// stderr, both written once the message is handled.
struct Output {
    std::string out;
    std::string err;
};

// One message of a file as the loop hands it out: its bytes as the file holds
// them, with the views the commands read it through, each made once when first
// asked for.
class LoopMessage {
public:
    LoopMessage(const std::string& file, std::uint64_t number, std::uint64_t offset,
                std::string_view bytes, encoding::FileEncoding encoding, bool several,
                bool by_offset, std::optional<Charset> override = std::nullopt);

    const std::string& File() const noexcept { return file_; }
    // From 1 in its file, every message counted, selected or not; within the
    // range when a byte range is read alone (NumberInFile() is then false).
    std::uint64_t Number() const noexcept { return number_; }
    bool NumberInFile() const noexcept { return !by_offset_; }
    // Offset in the file of the first byte of its MSH line.
    std::uint64_t Offset() const noexcept { return offset_; }
    // The message from its MSH line on, line ends as in the file, in the file's
    // own bytes (UTF-8 for a UTF-16 file, whose bytes are decoded).
    std::string_view Bytes() const noexcept { return bytes_; }
    // The encoding of the file, from its byte-order mark (Cp1252 when none).
    encoding::FileEncoding Encoding() const noexcept { return encoding_; }
    // The character set of Bytes(), by the one rule (ChooseCharset): the file's
    // byte-order mark, the --encoding override, MSH-18, the bytes themselves.
    CharsetChoice TextCharset() const;

    // The message as written, over Bytes().
    const RawMessage& Raw() const;
    // Its MSH line alone as written: what the header says, without indexing
    // every line of the message.
    const RawMessage& Header() const;
    // A value of Bytes() (or decoded from it) as UTF-8, converted from
    // TextCharset().
    std::string Utf8(std::string_view value) const;
    // The decoded value at a place, as UTF-8; empty when absent.
    std::string Decoded(const Place& place) const;
    // Its lines as the typed classes read them: UTF-8, the standard delimiters,
    // line ends and empty lines left out; its MSH line first. Held in one
    // buffer: they cost the message's size, however many they are.
    const MessageLines& LineViews() const;
    // The same lines, a string each.
    const std::vector<std::string>& Lines() const;

    // "N", "FILE:N" when several files were named (or `with_file`); "@OFFSET"
    // in place of N when a byte range is read alone, whose messages cannot know
    // their number.
    std::string Label(bool with_file = false) const;
    // "FILE: message N" ("FILE: message at byte OFFSET"), which starts every
    // line about this message on stderr.
    std::string Where() const;

private:
    const std::string& file_;
    std::uint64_t number_;
    std::uint64_t offset_;
    std::string_view bytes_;
    encoding::FileEncoding encoding_;
    bool several_;
    bool by_offset_;
    std::optional<Charset> override_;
    mutable std::optional<CharsetChoice> charset_;
    mutable std::optional<RawMessage> raw_;
    mutable std::optional<RawMessage> header_;
    mutable std::optional<MessageLines> line_views_;
    mutable std::optional<std::vector<std::string>> lines_;
};

// Handles one message. False when it failed (the handler says why in `output.err`);
// an error thrown is named on stderr after Where() and counts as a failure. The
// loop goes on with the next message either way. With more than one job the
// handler is called from several threads at once, never twice for one message;
// what it prints comes out in file order all the same.
using MessageHandler = std::function<bool(const LoopMessage& message, Output& output)>;

// The options of the loop that a command offers.
struct LoopOptions {
    std::vector<std::string> files;
    std::vector<std::string> where;  // "PLACE=VALUE" (!=, ~), checked when parsed
    unsigned jobs = 1;               // threads reading one file
    std::string range;               // "START:END": that byte range of each file alone
    std::string encoding;            // --encoding: the character set of every message
};

class FileLoop {
public:
    explicit FileLoop(const LoopOptions& options);

    // The progress line is drawn even when stdout is a terminal: for commands
    // that print only once the loop is done.
    bool ProgressOverOutput = false;
    // Each message's output reaches stdout as soon as it is handled: for
    // commands whose messages take long (a send), watched as they go.
    bool FlushEach = false;

    // Runs `each` over every selected message of every file, in order. True
    // when every file was read whole, held a message, and every message
    // selected was handled; false, said on stderr, when --where selected none.
    //
    // A file of more than a few megabytes is cut into byte ranges at message
    // boundaries (a range owns the messages whose MSH line starts in it) that
    // `jobs` threads read at once, a bounded number of ranges ahead of the one
    // being printed, so that memory stays flat.
    bool Run(const MessageHandler& each);
    // Reads no further message: the one being handled is the last (one job).
    void Stop() noexcept { stopped_ = true; }

    const std::vector<std::string>& Files() const noexcept { return files_; }

private:
    struct Part;
    bool RunFile(const std::string& file, const MessageHandler& each);
    bool RunParallel(const std::string& file, std::uint64_t size, const MessageHandler& each);
    // Handles one message into `output`; false when it failed.
    bool Handle(const LoopMessage& message, const MessageHandler& each, Output& output);

    std::vector<std::string> files_;
    std::vector<Condition> conditions_;
    unsigned jobs_;
    std::optional<ByteRange> range_;
    std::optional<Charset> override_;
    std::atomic<std::uint64_t> selected_{0};
    std::atomic<bool> stopped_{false};
};

// Adds FILE... (required; "-" reads standard input) to a command, --where
// unless `where` is false, and --encoding (the character set every message is
// read in, over the one rule) unless `encoding` is false.
void AddLoopOptions(CLI::App& command, LoopOptions& options, bool where = true,
                    bool encoding = true);
// The set an --encoding option of a reading command names; throws
// std::invalid_argument, in plain words, for a name it does not know.
Charset ReadingCharset(std::string_view name);
// Adds --jobs and --range to a command whose handler may run on several threads.
void AddParallelOptions(CLI::App& command, LoopOptions& options);

// Writes a handled message's output: stdout first, then stderr.
void WriteOutput(const Output& output);

}  // namespace qax::cli
