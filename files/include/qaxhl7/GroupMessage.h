// Messages read from HL7 files: the group that owns them and the streaming
// reader that both the data module and other code use. The reader gives each
// message the class its trigger event names in the registry
// (MessageRegistry.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/HL7FileScan.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/MessageRegistry.h>

namespace qax {

class TKeyedList;

// An ordered group of messages, each owned by the group.
class TGroupMessage {
public:
    TGroupMessage();
    // Releases the messages first to last.
    ~TGroupMessage();
    TGroupMessage(const TGroupMessage&) = delete;
    TGroupMessage& operator=(const TGroupMessage&) = delete;

    std::vector<std::unique_ptr<TMessage>> GMess;

    // Appends a new bare message (a header with its defaults) and returns it.
    TMessage& AddGroupMessage();
};

// Reads the messages of an HL7 file one at a time, on the file scan: memory
// stays flat whatever the size of the file, each message belonging to the
// caller once handed out.
class MessageReader {
public:
    // Opens the file; throws ESystemError when it cannot be opened. With a
    // survey, every message read feeds it (TMessage::TrouverMaxLongeur).
    explicit MessageReader(const std::string& path, TKeyedList* MaxLongeur = nullptr);

    // Reads the next message into `message`: a trigger event code of the
    // registry gives the object of its class, which reads every line of the
    // message, while any other code leaves a bare message with its header. Each
    // line is read once: the trigger is taken from the MSH line without reading
    // it whole, and the OBX lines that the survey reads are handed to the class.
    // False, with `message` empty, at the end.
    // Raises the error that stops the reading; `message` then holds the message
    // being read: the bare one when the error came from its header or the
    // survey, the object of its class, partly filled, when from its reader.
    bool Next(std::unique_ptr<TMessage>& message);

    // The lines of the message last read (its MSH line first).
    const std::vector<std::string>& Lines() const noexcept { return lines_; }
    // The scan under the reader: its line limit and its progress in the file.
    HL7FileScan& Scan() noexcept { return scan_; }
    const HL7FileScan& Scan() const noexcept { return scan_; }

private:
    HL7FileScan scan_;
    TKeyedList* survey_;
    std::vector<std::string> lines_;
    std::vector<TSegment_OBX> observations_;  // read by the survey, taken by the class
};

}  // namespace qax
