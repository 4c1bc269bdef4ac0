#include <qaxhl7/Receiver.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

#include <qaxhl7/DateTime.h>
#include <qaxhl7/Encoding.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/Messages_Ack.h>

namespace qax {

namespace {

// Whether `bytes` are well-formed UTF-8.
bool IsUtf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t from = pos;
        if (encoding::NextUtf8(bytes, pos) == 0xFFFD &&
            bytes.substr(from, pos - from) != "\xEF\xBF\xBD") {
            return false;
        }
    }
    return true;
}

// The header of a received frame: its first MSH line, read as UTF-8 when it is
// UTF-8 and as Windows-1252 otherwise, the fields that an acknowledgment echoes
// left empty when the message leaves them so.
struct Received {
    bool found = false;
    TSegment_MSH header;

    explicit Received(std::string_view bytes) {
        header.Sending_Application = "";
        header.Receiving_Application = "";
        header.Receiving_Facility = "";
        header.Version_ID = "";
        header.Character_Set = "";
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find_first_of("\r\n", start);
            if (end == std::string_view::npos) end = bytes.size();
            const std::string_view line = TrimControls(bytes.substr(start, end - start));
            start = end + 1;
            if (SegmentName(line) != "MSH") continue;
            found = true;
            try {
                header.LireSegment(IsUtf8(line) ? std::string(line) : encoding::Cp1252ToUtf8(line));
            } catch (const EConvertError&) {
                // A field past those echoed does not read; the message is kept as it came.
            }
            return;
        }
    }

    std::string Control() const { return found ? header.Message_Control.str() : std::string(); }
};

// A control id of 20 characters: the time, then a count.
std::string NextControl() {
    static std::atomic<unsigned> counter{0};
    char count[8];
    std::snprintf(count, sizeof count, "%06u", counter++ % 1000000);
    return FormatTimestamp14(Now()) + count;
}

std::string Acknowledgment(const Received& received, const std::string& code,
                           const std::string& text) {
    TMessage_NACK ack;
    ack.Header.Sending_Application = "QAXHL7";
    ack.Header.Sending_Facility = "";
    ack.Header.Receiving_Application = "";
    ack.Header.Receiving_Facility = "";
    ack.Header.Date_time_Of_Message.DateComposite = Now();
    ack.Header.Message_Type.Message_Type = "ACK";
    ack.Header.Message_Type.Trigger_Event = "";
    ack.Header.Message_Control = NextControl();
    if (received.found) {
        const TSegment_MSH& in = received.header;
        ack.Header.Receiving_Application = in.Sending_Application;
        ack.Header.Receiving_Facility = in.Sending_Facility;
        ack.Header.Message_Type.Trigger_Event = in.Message_Type.Trigger_Event;
        ack.Header.Processing.Processing_ID = in.Processing.Processing_ID;
        ack.Header.Processing.Processing_Mode = in.Processing.Processing_Mode;
        ack.Header.Version_ID = in.Version_ID;
        ack.Header.Character_Set = in.Character_Set;
        ack.Mess.Message_Control_ID = in.Message_Control;
    }
    ack.Mess.Acknowledgment_Code = code;
    ack.Mess.Text_Message = text;
    std::string reply;
    for (const std::string& line : ack.GetLigne()) {
        reply += line;
        reply += '\r';
    }
    return reply;
}

// How a frame is named in the log: by its MSH-10, else by its size.
std::string Named(const TMllpListener::Frame& frame, const Received& received) {
    if (received.found) return "message \"" + received.Control() + "\"";
    return "frame of " + std::to_string(frame.Length) + " bytes";
}

}  // namespace

MessageReceiver::MessageReceiver(const std::string& folder, MessageJournal::Settings settings)
    : listener_(std::make_unique<TMllpListener>(
          [this](TMllpListener::Frame frame, TMllpListener::Reply reply) {
              Handle(std::move(frame), std::move(reply));
          })),
      journal_(std::make_unique<MessageJournal>(folder, settings)) {}

MessageReceiver::~MessageReceiver() {
    journal_.reset();
}

TMllpListener& MessageReceiver::Listener() noexcept {
    return *listener_;
}

const MessageJournal::Recovery& MessageReceiver::Recovered() const noexcept {
    return journal_->Recovered();
}

void MessageReceiver::Refuse(const std::string& line) {
    if (!Log) return;
    const std::lock_guard lock(log_mutex_);
    try {
        Log(line);
    } catch (...) {
    }
}

void MessageReceiver::Handle(TMllpListener::Frame frame, TMllpListener::Reply reply) {
    auto received = std::make_shared<const Received>(frame.Bytes);
    std::string reason;
    if (frame.Overflowed) {
        reason = "message of " + std::to_string(frame.Length) + " bytes, over the limit of " +
                 std::to_string(listener_->MaxFrameLength) + " bytes";
    } else if (!received->found) {
        reason = "no MSH segment";
    }
    if (!reason.empty()) {
        Refuse(frame.Peer + ": " + Named(frame, *received) + " refused: " + reason);
        reply.Answer(Acknowledgment(*received, "AE", reason));
        return;
    }
    std::string named = Named(frame, *received);
    journal_->Append(
        received->Control(), Extension, std::move(frame.Bytes),
        [this, reply, received, peer = frame.Peer, named](const std::string& error) {
            if (error.empty()) {
                reply.Answer(Acknowledgment(*received, Code, ""));
                return;
            }
            Refuse(peer + ": " + named + " refused: cannot keep it: " + error);
            reply.Answer(Acknowledgment(*received, "AE", "cannot keep it: " + error));
        },
        [this, peer = std::move(frame.Peer), named = std::move(named)](const std::string& name,
                                                                       const std::string& error) {
            if (!error.empty()) {
                Refuse(peer + ": " + named + " kept, its file not made yet: " + error);
            } else if (OnKept) {
                OnKept(name);
            }
        });
}

void MessageReceiver::Run() {
    listener_->Log = [this](const std::string& line) { Refuse(line); };
    listener_->Run();
    journal_->Close();
}

void MessageReceiver::Stop() {
    listener_->Stop();
}

}  // namespace qax
