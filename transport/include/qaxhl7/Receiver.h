// MessageReceiver, a receiving interface engine: a TMllpListener whose frames are
// kept through a MessageStore and acknowledged once kept. The store is the
// MessageJournal of an output folder, or one given at construction.
//
// In a folder, each frame's bytes are kept exactly as they came, as `MSH-10.EXT` (a name
// already taken gets _1, _2, ...: no file is ever replaced), on disk in the
// journal before the acknowledgment goes. The header is read as written, with
// the message's own delimiters and character set (ReceivedHeader), and the
// acknowledgment written as text in kind (AcknowledgmentOf): MSH-9 "ACK" and the
// message's trigger, MSA-2 the message's MSH-10, MSH-11 (processing), MSH-12
// (version) and MSH-18 (character set) echoed, MSH-5 and MSH-6 the message's
// MSH-3 and MSH-4. In the original mode a kept message is answered `Code` and one
// not kept "AE", with the reason in MSA-3; in the enhanced mode, CA, CE (could
// not be kept) or CR (refused unread), when the message's MSH-15 asks for it
// (AckMode, AnswerCode). A frame not kept is named in the log: one without an MSH
// segment, one over the listener's MaxFrameLength, one the journal could not keep.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <qaxhl7/Acknowledgment.h>
#include <qaxhl7/Journal.h>
#include <qaxhl7/Listener.h>
#include <qaxhl7/MessageStore.h>

namespace qax {

class MessageReceiver {
public:
    // Takes the output folder's journal, recovering what an earlier run left
    // (MessageJournal). Raises ESystemError when the folder cannot be used.
    explicit MessageReceiver(const std::string& folder,
                             MessageJournal::Settings settings = MessageJournal::Settings{});
    // Keeps the messages in `store` instead (Extension and OnKept unused).
    explicit MessageReceiver(std::unique_ptr<MessageStore> store);
    ~MessageReceiver();
    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;

    std::string Extension = "hl7";  // of the files kept
    std::string Code = "AA";        // MSA-1 of the acknowledgment of a kept message
    AckMode Mode = AckMode::Original;
    // Gets the name of each file kept, in the order they are made; from the
    // journal's thread.
    std::function<void(const std::string& name)> OnKept;
    // Gets the listener's lines and one per frame refused; one call at a time.
    TMllpListener::Logger Log;

    // The listener, for its settings (address, port, limits, TLS) and Open.
    TMllpListener& Listener() noexcept;
    // What the folder's journal recovered at start; nothing with another store.
    const MessageJournal::Recovery& Recovered() const noexcept;

    // Serves until the listener stops (Stop, or a signal given to it), then has
    // every message taken answered (and its file made), and closes the store.
    void Run();
    void Stop();

private:
    void Handle(TMllpListener::Frame frame, TMllpListener::Reply reply);
    void Refuse(const std::string& line);
    // Sends the answer the mode gives for the outcome, or lets the frame go unanswered.
    void Answer(const TMllpListener::Reply& reply, const ReceivedHeader& header, Outcome outcome,
                const std::string& reason) const;

    std::mutex log_mutex_;
    // The listener outlives the store: the store's last answers go to it.
    std::unique_ptr<TMllpListener> listener_;
    std::unique_ptr<MessageStore> store_;
    const MessageJournal* journal_ = nullptr;  // the folder's, when the store is it
};

}  // namespace qax
