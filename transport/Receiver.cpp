/*
 * Receives messages over MLLP, has them kept by a store and acknowledges them. Each frame goes
 * from the listener to Handle, which refuses it at once or passes it to the store with two
 * callbacks: the first sends the acknowledgment once the store has reported the outcome, the
 * second reports the file made from the message. Callbacks and listener share the receiver's log,
 * which a mutex guards. Run closes the store after the listener has returned.
 */
#include <qaxhl7/Receiver.h>

#include <exception>
#include <optional>
#include <utility>

namespace qax {

namespace {

// How a frame is named in the log: by its MSH-10, else by its size.
std::string Named(const TMllpListener::Frame& frame, const ReceivedHeader& header) {
    return header.LogName().value_or("frame of " + std::to_string(frame.Length) + " bytes");
}

// The folder's journal as a store: each message kept as MSH-10.EXT.
class JournalStore : public MessageStore {
public:
    JournalStore(const std::string& folder, MessageJournal::Settings settings,
                 const std::string& extension)
        : journal_(folder, settings), extension_(extension) {}

    void Keep(Arrival arrival, Kept kept, Filed filed) override {
        journal_.Append(arrival.Header.Control(), extension_, std::move(arrival.Bytes),
                        std::move(kept), std::move(filed));
    }
    void Close() override { journal_.Close(); }
    const MessageJournal& Journal() const noexcept { return journal_; }

private:
    MessageJournal journal_;
    const std::string& extension_;  // the receiver's, read at each message
};

}  // namespace

MessageReceiver::MessageReceiver(std::unique_ptr<MessageStore> store)
    : listener_(std::make_unique<TMllpListener>(
          [this](TMllpListener::Frame frame, TMllpListener::Reply reply) {
              Handle(std::move(frame), std::move(reply));
          })),
      store_(std::move(store)) {}

MessageReceiver::MessageReceiver(const std::string& folder, MessageJournal::Settings settings)
    : MessageReceiver(std::make_unique<JournalStore>(folder, settings, Extension)) {
    // The cast holds because this constructor made the store itself. With a store given by the
    // caller, journal_ stays null and Recovered returns an empty result.
    journal_ = &static_cast<const JournalStore&>(*store_).Journal();
}

MessageReceiver::~MessageReceiver() {
    // The store goes first, because its callbacks use this receiver's log, mutex and settings,
    // which must still exist while it shuts down.
    store_.reset();
}

TMllpListener& MessageReceiver::Listener() noexcept {
    return *listener_;
}

const MessageJournal::Recovery& MessageReceiver::Recovered() const noexcept {
    static const MessageJournal::Recovery nothing;
    return journal_ != nullptr ? journal_->Recovered() : nothing;
}

void MessageReceiver::Refuse(const std::string& line) {
    if (!Log) return;
    const std::lock_guard lock(log_mutex_);
    // An exception from the log is dropped here, so that it cannot keep Handle or a callback from
    // sending the answer that follows.
    try {
        Log(line);
    } catch (...) {
    }
}

void MessageReceiver::Answer(const TMllpListener::Reply& reply, const ReceivedHeader& header,
                             Outcome outcome, const std::string& reason) const {
    const std::optional<std::string> code = AnswerCode(Mode, header, outcome, Code);
    // No answer: the connection goes on with its next frame.
    reply.Send(code ? AcknowledgmentOf(header, *code, reason) : std::string());
}

void MessageReceiver::Handle(TMllpListener::Frame frame, TMllpListener::Reply reply) {
    // Shared, because the callbacks may run after Handle has returned. It is read before the bytes
    // are moved into the arrival.
    auto received = std::make_shared<const ReceivedHeader>(ReceivedHeader::Read(frame.Bytes));
    std::string reason;
    // Tested first, so an overlong frame is refused for its size even when its header was found.
    if (frame.Overflowed) {
        reason = "message of " + std::to_string(frame.Length) + " bytes, over the limit of " +
                 std::to_string(listener_->MaxFrameLength) + " bytes";
    } else if (!received->found) {
        reason = "no MSH segment";
    }
    if (!reason.empty()) {
        Refuse(frame.Peer + ": " + Named(frame, *received) + " refused: " + reason);
        Answer(reply, *received, Outcome::Refused, reason);
        return;
    }
    // Built while the frame is still whole; the lines below move its parts away.
    const std::string named = Named(frame, *received);
    const std::string peer = std::move(frame.Peer);
    MessageStore::Arrival arrival{std::move(frame.Bytes), *received, peer};
    store_->Keep(
        std::move(arrival),
        [this, reply, received, peer, named](const std::string& error) {
            // An empty error means success, in both callbacks. Nothing positive is sent before
            // this point, so the sender keeps its own copy until the store has answered.
            if (error.empty()) {
                Answer(reply, *received, Outcome::Kept, "");
                return;
            }
            Refuse(peer + ": " + named + " refused: cannot keep it: " + error);
            Answer(reply, *received, Outcome::NotKept, "cannot keep it: " + error);
        },
        [this, peer, named](const std::string& name, const std::string& error) {
            if (!error.empty()) {
                // The message itself is kept, so this is only logged and the sender gets no second
                // answer.
                Refuse(peer + ": " + named + " kept, its file not made yet: " + error);
            } else if (OnKept) {
                OnKept(name);
            }
        });
}

void MessageReceiver::Run() {
    listener_->Log = [this](const std::string& line) { Refuse(line); };
    listener_->Run();
    store_->Close();
}

void MessageReceiver::Stop() {
    // Reaches the listener alone; the store is closed by Run, once the listener's own Run has
    // returned.
    listener_->Stop();
}

}  // namespace qax
