// What a receiver reads of a message's header, and the acknowledgment it sends.
//
// The header is read as written: the first line that starts a message, cut by
// the delimiters it declares, each value taken whole (no width, no class). The
// acknowledgment is written as text in the message's own character set: with
// the message's delimiters when they are sound, echoed values then copied byte
// for byte; with the standard ones otherwise, values decoded and escaped again.
// Either way MSA-2 decodes, by the reply's delimiters and set, to the message's
// MSH-10.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <qaxhl7/Charset.h>
#include <qaxhl7/RawMessage.h>

namespace qax {

// The header fields a receiver needs, as written in the message (escape
// sequences undecoded, bytes in the message's set).
struct ReceivedHeader {
    bool found = false;                 // whether the message has an MSH line
    Delimiters delims;                  // the message's own (the standard ones without MSH)
    Charset charset = Charset::Cp1252;  // the set the message is in (ChooseCharset)
    std::string sending_application;    // MSH-3
    std::string sending_facility;       // MSH-4
    std::string message_type;           // MSH-9
    std::string trigger_event;          // MSH-9.2
    std::string control_id;             // MSH-10
    std::string processing_id;          // MSH-11
    std::string version_id;             // MSH-12
    std::string accept_ack_type;        // MSH-15
    std::string application_ack_type;   // MSH-16
    std::string character_set;          // MSH-18

    // Reads the header of a message's bytes (a frame's text).
    static ReceivedHeader Read(std::string_view message_bytes);

    // A raw value of this header decoded: escapes resolved, then UTF-8.
    std::string Decoded(std::string_view raw) const;
    // MSH-10 decoded ("" without a header).
    std::string Control() const { return Decoded(control_id); }
    // How a log line names the message: `message "MSH-10"`, its control
    // characters written \xHH; nullopt without a header.
    std::optional<std::string> LogName() const;
};

// The acknowledgment of a message: MSH (the reply's delimiters, MSH-3 "QAXHL7",
// MSH-5/6 the message's MSH-3/4, MSH-7 now, MSH-9 ACK and the message's trigger,
// MSH-10 a fresh id, MSH-11, MSH-12 and MSH-18 echoed) and MSA (MSA-1 `code`,
// MSA-2 the message's MSH-10, MSA-3 `text`, UTF-8, written in the message's
// set). Lines end with CR. The bytes go on the wire as they are.
std::string AcknowledgmentOf(const ReceivedHeader& header, std::string_view code,
                             std::string_view text);

// When a receiver acknowledges, and how.
enum class AckMode {
    Original,  // an application acknowledgment (the receiver's code, AE) for each message
    Enhanced,  // a commit acknowledgment (CA, CE, CR) as the message's MSH-15 asks
    Auto,      // Enhanced for a message that values MSH-15 or MSH-16, else Original
};
std::optional<AckMode> AckModeFromName(std::string_view name);  // original, enhanced, auto

// What became of a message.
enum class Outcome {
    Kept,     // durable in the receiver's folder
    NotKept,  // could not be made durable (CE in enhanced mode)
    Refused,  // unreadable or too large, never kept (CR in enhanced mode)
};

// MSA-1 of the answer to a message, or nullopt when the mode and the message's
// MSH-15 say no answer goes (enhanced: AL or empty always, NE never, ER only
// when not kept, SU only when kept). `kept_code` is original mode's code of a
// kept message; original mode answers AE otherwise.
std::optional<std::string> AnswerCode(AckMode mode, const ReceivedHeader& header, Outcome outcome,
                                      std::string_view kept_code);

}  // namespace qax
