// The typed core of the ways out of a message: a send that reads the engine's
// acknowledgment, a patient query, and a message file that says why it could not
// be written. They take the client to use and return what happened; the data
// module's operations (TMessage::EnvoiHL7, EnvoiHL7_Q22, CreerFichier) are thin
// wrappers that turn these results into their texts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <qaxhl7/Messages_Ack.h>
#include <qaxhl7/Transport.h>

namespace qax {

// What one exchange with the engine gave.
struct SendResult {
    std::string ReplyBytes;  // the reply as it came, without its frame
    std::string Reply;       // its text (bytes of 0x80 or more as '?'); "" when none came
                             // in time (or an empty frame)
    // The reply's fields, whole, decoded with its own delimiters, as UTF-8 (from
    // the character set its MSH-18 declares; '?' for other bytes beyond ASCII).
    std::string Code;         // MSA-1
    std::string ControlId;    // MSA-2
    std::string Text;         // MSA-3
    std::string MessageType;  // MSH-9 of the reply ("ACK^A08", "RSP^K22")
    std::string Error;        // why the exchange failed; "" when it did not
    // The reply read as an acknowledgment, when a reply came and read.
    std::unique_ptr<TMessage_NACK> Acknowledgment;

    bool Failed() const noexcept { return !Error.empty(); }
    // A reply came and was read.
    bool Replied() const noexcept { return !Failed() && !Reply.empty(); }
    // MSA-1 is exactly "AA" or "CA".
    bool Positive() const noexcept { return Replied() && (Code == "AA" || Code == "CA"); }
};

// How Send uses the client's connection.
enum class SendConnection {
    // Connects, exchanges and disconnects. A connection already open is another
    // sender's: the send fails ("Déjà connecté.") and leaves it open.
    PerMessage,
    // Uses the open connection, or opens one, and leaves it open after an answered
    // exchange; after a failure or a missing reply it is closed, so that a late
    // reply is never taken for the next message's. When a connection that was
    // already open is found lost (closed or reset by the engine), Send connects
    // once more and sends the message again.
    Kept,
};

// The text of a message as a send puts it on the wire: its lines (GetLigne), each
// CR LF pair inside a line turned into ';', and a CR after every line. Raises
// what the generation raises.
std::string SendText(TMessage& message);
// The text of a query: its lines as generated, CR LF after every line.
std::string QueryText(TMessage& message);

// Waits the client's SendDelay, sends `text` in one frame and reads the reply,
// which is read as an acknowledgment (Code, ControlId, Text, MessageType,
// Acknowledgment). Every failure is in Error; raises nothing.
SendResult Send(TTcpClient& client, std::string_view text,
                SendConnection connection = SendConnection::PerMessage);

// Sets `query`'s header as a patient query's (MSH-3 "ZEL-TORA", MSH-4 to MSH-6
// empty, MSH-7 now, MSH-10 the local time as 14 digits, MSH-11 "P", MSH-12 "2.5"),
// sends its QueryText over a connection of its own and reads the answer into
// `answer` (MessageType and the MSA fields are those of the answer; nothing is read
// into `answer` when no reply came). Every failure is in Error; raises nothing.
SendResult Query(TTcpClient& client, TMessage& query, TMessage_K22& answer);

// Writes the message's lines, each followed by CR LF, in Windows-1252, as a new
// file `folder`/MSH-10.`extension` (the name made safe, see MessageFiles.h), or,
// when that name is taken, MSH-10_1.`extension`, ...: a file already there is
// never replaced (KeepNewFile). Returns the name written (no folder). Raises the
// reason when it cannot (ESystemError naming the file, or what the generation
// raises); the folder is then as it was.
std::string WriteMessageFile(TMessage& message, const std::string& folder,
                             const std::string& extension);

}  // namespace qax
