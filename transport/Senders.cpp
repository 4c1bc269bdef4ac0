#include <qaxhl7/Senders.h>

#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include <qaxhl7/DateTime.h>
#include <qaxhl7/Encoding.h>
#include <qaxhl7/Errors.h>
#include <qaxhl7/MessageFiles.h>
#include <qaxhl7/RawMessage.h>

namespace qax {

namespace {

// A line with each CR LF pair in it turned into ';'.
void AppendJoined(std::string& out, const std::string& line) {
    std::size_t start = 0;
    for (std::size_t at = line.find("\r\n"); at != std::string::npos;
         at = line.find("\r\n", start)) {
        out.append(line, start, at - start);
        out += ';';
        start = at + 2;
    }
    out.append(line, start);
}

// A value of the reply as UTF-8: decoded with the reply's own delimiters, whole,
// and read in the character set its MSH-18 declares (UTF-8 as it is, 8859/1
// converted); bytes of 0x80 or more of any other reply are read as '?'.
std::string ReplyValue(const RawMessage& reply, std::string_view place) {
    const std::string value = reply.Decoded(Place::Parse(place));
    const std::string declared = reply.Decoded(Place::Parse("MSH-18"));
    if (declared == "UNICODE UTF-8" || declared == "UTF-8") return value;
    if (declared == "8859/1") return encoding::Cp1252ToUtf8(value);
    return FromWireAscii(value);
}

// The reply's lines as the typed classes read them: the standard delimiters.
std::vector<std::string> TypedLines(const std::string& reply) {
    std::vector<std::string> lines = CutLines(reply);
    StandardizeDelimiters(lines);
    return lines;
}

// Reads MSA-1, MSA-2 and MSA-3 and MSH-9 of the reply into the result:
// "TYPE^TRIGGER", or the type alone when there is no trigger.
void ReadReplyFields(SendResult& result) {
    const RawMessage reply(result.ReplyBytes);
    result.Code = ReplyValue(reply, "MSA-1");
    result.ControlId = ReplyValue(reply, "MSA-2");
    result.Text = ReplyValue(reply, "MSA-3");
    result.MessageType = ReplyValue(reply, "MSH-9.1");
    const std::string trigger = ReplyValue(reply, "MSH-9.2");
    if (!trigger.empty()) result.MessageType += "^" + trigger;
}

// Reads the reply as an acknowledgment into the result. Raises what the parse raises.
void ReadAcknowledgment(SendResult& result) {
    auto ack = std::make_unique<TMessage_NACK>();
    ack->LireMessage(TypedLines(result.Reply));
    ReadReplyFields(result);
    result.Acknowledgment = std::move(ack);
}

// One frame out and its reply in, on the open connection.
void Exchange(TTcpClient& client, std::string_view text, SendResult& result) {
    client.WriteFrame(text);
    result.ReplyBytes = client.ReadReplyBytes();
    result.Reply = FromWireAscii(result.ReplyBytes);
}

}  // namespace

std::string SendText(TMessage& message) {
    std::string text;
    for (const std::string& line : message.GetLigne()) {
        AppendJoined(text, line);
        text += '\r';
    }
    return text;
}

std::string QueryText(TMessage& message) {
    std::string text;
    for (const std::string& line : message.GetLigne()) {
        text += line;
        text += "\r\n";
    }
    return text;
}

SendResult Send(TTcpClient& client, std::string_view text, SendConnection connection) {
    SendResult result;
    const bool kept = connection == SendConnection::Kept;
    bool opened = false;  // by this call
    try {
        if (client.SendDelay > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(client.SendDelay));
        }
        const bool reused = kept && client.Connected();
        if (!reused) {
            client.Connect();
            opened = true;
        }
        try {
            Exchange(client, text, result);
        } catch (const EConnectionLost&) {
            // A kept connection may have been closed by the engine since its last
            // message; one new connection is worth a try.
            if (!reused) throw;
            client.Connect();
            opened = true;
            Exchange(client, text, result);
        }
        if (!kept || result.Reply.empty()) client.Disconnect();
        if (!result.Reply.empty()) ReadAcknowledgment(result);
    } catch (...) {
        result.Error = CurrentErrorText();
        if (opened || kept) client.Disconnect();
    }
    return result;
}

SendResult Query(TTcpClient& client, TMessage& query, TMessage_K22& answer) {
    SendResult result;
    bool opened = false;
    try {
        query.Header.Sending_Application = "ZEL-TORA";
        query.Header.Sending_Facility = "";
        query.Header.Receiving_Application = "";
        query.Header.Receiving_Facility = "";
        query.Header.Date_time_Of_Message.DateComposite = Now();
        query.Header.Message_Control = FormatTimestamp14(Now());
        query.Header.Processing.Processing_ID = "P";
        query.Header.Version_ID = "2.5";
        const std::string text = QueryText(query);

        client.Connect();
        opened = true;
        Exchange(client, text, result);
        client.Disconnect();
        if (result.Reply.empty()) return result;
        answer.LireMessage(TypedLines(result.Reply));
        ReadReplyFields(result);
    } catch (...) {
        result.Error = CurrentErrorText();
        if (opened) client.Disconnect();
    }
    return result;
}

std::string WriteMessageFile(TMessage& message, const std::string& folder,
                             const std::string& extension) {
    std::string content;
    for (const std::string& line : message.GetLigne()) {
        content += encoding::Utf8ToCp1252(line);
        content += "\r\n";
    }
    return KeepNewFile(folder, MessageFileStem(message.Header.Message_Control.str()),
                       SafeFileName(extension), content);
}

}  // namespace qax
