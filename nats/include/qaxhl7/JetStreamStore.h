// JetStreamStore, a receiver's store on a NATS JetStream stream: each message is
// published with its exact bytes on a subject from a SubjectTemplate, with headers
// naming it, and reported kept only once JetStream has acknowledged the publish,
// that is once the stream holds it (on a majority of its replicas when it has
// several). Headers: HL7-MSH-9, HL7-MSH-10, HL7-Peer, HL7-Received, HL7-Charset
// (control characters in a value become spaces), and Nats-Msg-Id = MessageId(), so
// that a message sent again (same MSH-3, MSH-10 and bytes) within the stream's
// duplicate window is stored once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <qaxhl7/NatsConnection.h>
#include <qaxhl7/ReceivedMessage.h>
#include <qaxhl7/SubjectTemplate.h>

namespace qax {

class JetStreamStore {
public:
    struct Settings {
        NatsConnection::Settings Connection;
        std::string Stream;
        std::string Subject = SubjectTemplate::Default;
        // A missing stream is created (file storage, subjects
        // SubjectTemplate::StreamSubjects) instead of being an error.
        bool CreateStream = false;
        int Replicas = 1;                              // of a stream created
        std::chrono::milliseconds DuplicateWindow{0};  // of a stream created; 0: the server's
        // How long a publish waits for JetStream's acknowledgment before it fails.
        std::chrono::milliseconds PublishTimeout{5000};
        // Publishes awaiting their acknowledgment at most; Keep waits for room.
        int MaxPending = 4096;
    };

    // Gets, once per message, "" once JetStream acknowledged it, else why it is not
    // kept. From one of the client's threads, or, when the message cannot be
    // published at all (no server reachable, store closed), from within Keep.
    using Kept = std::function<void(const std::string& error)>;

    // Connects and finds the stream (creating it when asked). Raises ENatsError
    // when no server answers, the template is wrong, or the stream is missing (the
    // message says how to create it).
    explicit JetStreamStore(Settings settings);
    // Closes the store (see Close).
    ~JetStreamStore();
    JetStreamStore(const JetStreamStore&) = delete;
    JetStreamStore& operator=(const JetStreamStore&) = delete;

    // Publishes `message` (see above); from any thread.
    void Keep(const ReceivedMessage& message, Kept kept);

    // Refuses new messages, waits up to PublishTimeout for the acknowledgments
    // still awaited, and fails those that did not come. Later calls do nothing.
    void Close();

    const NatsConnection& Connection() const noexcept;
    const std::string& Stream() const noexcept;

    // The message's de-duplication id: the SHA-256, in hex, of its MSH-3, MSH-10 and
    // bytes, each preceded by its length.
    static std::string MessageId(const ReceivedMessage& message);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qax
