// The one loop of the commands that go through the messages of files: it opens
// each file, hands out its messages in order, draws the progress line, and names
// on stderr every file and every message that could not be read or handled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qax::cli {

// What the handling of one message prints: `out` goes to stdout, `err` to
// stderr, both written once the message is handled.
struct Output {
    std::string out;
    std::string err;
};

// One message of a file as the loop hands it out.
struct LoopMessage {
    const std::string& file;                // as named on the command line
    std::uint64_t number;                   // from 1 in its file, every message counted
    bool several;                           // more than one file was named
    const std::vector<std::string>& lines;  // its lines, its MSH line first

    // "N", or "FILE:N" when several files were named.
    std::string Label() const;
    // "FILE: message N", which starts every line about this message on stderr.
    std::string Where() const;
};

// Handles one message. False when it failed (the handler says why in `output.err`);
// an error thrown is named on stderr after Where() and counts as a failure. The
// loop goes on with the next message either way.
using MessageHandler = std::function<bool(const LoopMessage& message, Output& output)>;

class FileLoop {
public:
    explicit FileLoop(std::vector<std::string> files);

    // The progress line is drawn even when stdout is a terminal: for commands
    // that print only once the loop is done.
    bool ProgressOverOutput = false;
    // Each message's output reaches stdout as soon as it is handled: for
    // commands whose messages take long (a send), watched as they go.
    bool FlushEach = false;

    // Runs `each` over every message of every file, in order. True when every
    // file was read whole, held a message, and every message was handled.
    bool Run(const MessageHandler& each);

    const std::vector<std::string>& Files() const noexcept { return files_; }

private:
    bool RunFile(const std::string& file, const MessageHandler& each);

    std::vector<std::string> files_;
};

// Writes a handled message's output: stdout first, then stderr.
void WriteOutput(const Output& output);

}  // namespace qax::cli
