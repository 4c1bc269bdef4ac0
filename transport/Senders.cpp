#include <qaxhl7/Senders.h>

#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include <qaxhl7/DateTime.h>
#include <qaxhl7/Encoding.h>
#include <qaxhl7/Errors.h>
#include <qaxhl7/MessageFiles.h>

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

// MSH-9 of the first MSH line, as received: the type, then '^' and the trigger
// when there is one; "" when there is no MSH line or it has no MSH-9.
std::string ReplyType(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const std::string_view trimmed = TrimControls(line);
        if (SegmentName(trimmed) != "MSH") continue;
        TSegment_MSH header;
        header.Message_Type.Message_Type = "";
        header.LireSegment(trimmed);
        std::string type = header.Message_Type.Message_Type.str();
        const std::string trigger = header.Message_Type.Trigger_Event.str();
        if (!trigger.empty()) type += "^" + trigger;
        return type;
    }
    return {};
}

void TakeMsa(SendResult& result, const TSegment_MSA& msa) {
    result.Code = msa.Acknowledgment_Code.str();
    result.ControlId = msa.Message_Control_ID.str();
    result.Text = msa.Text_Message.str();
}

// Reads the reply as an acknowledgment into the result. Raises what the parse raises.
void ReadAcknowledgment(SendResult& result) {
    const std::vector<std::string> lines = CutLines(result.Reply);
    auto ack = std::make_unique<TMessage_NACK>();
    ack->LireMessage(lines);
    TakeMsa(result, ack->Mess);
    result.MessageType = ReplyType(lines);
    result.Acknowledgment = std::move(ack);
}

// One frame out and its reply in, on the open connection.
void Exchange(TTcpClient& client, std::string_view text, SendResult& result) {
    client.WriteFrame(text);
    result.Reply = client.ReadReply();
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
        const std::vector<std::string> lines = CutLines(result.Reply);
        answer.LireMessage(lines);
        result.MessageType = ReplyType(lines);
        for (const std::string& line : lines) {
            const std::string_view trimmed = TrimControls(line);
            if (SegmentName(trimmed) != "MSA") continue;
            TSegment_MSA msa;
            msa.LireSegment(trimmed);
            TakeMsa(result, msa);
            break;
        }
    } catch (...) {
        result.Error = CurrentErrorText();
        if (opened) client.Disconnect();
    }
    return result;
}

std::string WriteMessageFile(TMessage& message, const std::string& folder,
                             const std::string& extension) {
    const std::string name = NumberedFileName(MessageFileStem(message.Header.Message_Control.str()),
                                              SafeFileName(extension), 0);
    std::string content;
    for (const std::string& line : message.GetLigne()) {
        content += encoding::Utf8ToCp1252(line);
        content += "\r\n";
    }
    ReplaceFile(folder, name, content);
    return name;
}

}  // namespace qax
