// JetStreamQueue, a sender's queue on a NATS JetStream stream: a durable pull
// consumer whose messages are handed, in batches, to N workers through a Deliver
// callback (each worker typically holding one connection to the engine).
//
// - Delivered: the message is acknowledged to JetStream.
// - Rejected: it is published to the rejected subject, when there is one (its
//   bytes, with the acknowledgment in headers), then terminated: never delivered
//   again. Should that publish fail, the message is handled as NoReply.
// - NoReply: the worker tries it again after a wait (Backoff), keeping it in
//   progress with JetStream meanwhile; it does not move on, so that no later
//   message of the same key overtakes it.
//
// Messages of one key (KeyOf, e.g. PID-3.1) always go to the same worker, which
// delivers them in the stream's order; N workers deliver at once. Several
// processes on one consumer divide its messages between them (the order of one
// key holds within each process). On Stop, each worker finishes the delivery in
// hand and gives back, for any consumer to take at once, what it still held.
// Delivery is at least once: a message whose acknowledgment JetStream did not get
// (a crash, a lost connection) comes again, with the same MSH-10.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qaxhl7/NatsConnection.h>

namespace qax {

class JetStreamQueue {
public:
    struct Settings {
        NatsConnection::Settings Connection;
        std::string Stream;
        std::string Consumer;         // the durable consumer's name; created when missing
        std::string Filter;           // of a consumer created; "" takes the whole stream
        std::string RejectedSubject;  // "" : rejected messages are only terminated
        // Of a consumer created: deliveries of one message at most (-1: no limit),
        // and how long JetStream waits for an answer before delivering again.
        int MaxDeliver = -1;
        std::chrono::milliseconds AckWait{30000};
        // Waits before the second, third, ... try of a message that got no reply;
        // the last one repeats.
        std::vector<std::chrono::milliseconds> Backoff{
            std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
            std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)};
        int Workers = 1;
        int Batch = 64;                            // messages asked for at once
        std::chrono::milliseconds FetchWait{500};  // how long one fetch waits for messages
    };

    enum class Outcome { Delivered, Rejected, NoReply };
    struct Result {
        Outcome Kind = Outcome::NoReply;
        std::string Acknowledgment;  // the engine's reply, as it came (for Rejected)
        std::string Reason;          // one line: why Rejected or NoReply
    };
    struct Message {
        std::string_view Bytes;
        std::string_view Subject;
        std::uint64_t Sequence = 0;    // in the stream
        std::uint64_t Deliveries = 0;  // by JetStream, this one included
        int Attempt = 1;               // by this worker
    };
    // Called by worker `worker` (0 .. Workers-1), one message at a time per worker;
    // an exception it raises counts as NoReply.
    using Deliver = std::function<Result(const Message& message, int worker)>;
    // A message's ordering key; messages with the same key keep their order.
    using KeyOf = std::function<std::string(std::string_view bytes)>;
    // Gets a line per message rejected or given back, and per failed fetch.
    using Logger = std::function<void(const std::string& line)>;

    struct Totals {
        std::uint64_t Delivered = 0;
        std::uint64_t Rejected = 0;
        std::uint64_t Retries = 0;    // tries after a NoReply
        std::uint64_t GivenBack = 0;  // held at Stop, handed back to JetStream
    };

    // Connects, and finds the stream and the consumer (creating the consumer when
    // missing). Raises ENatsError when no server answers or the stream is missing.
    JetStreamQueue(Settings settings, Deliver deliver, KeyOf key_of = {});
    ~JetStreamQueue();
    JetStreamQueue(const JetStreamQueue&) = delete;
    JetStreamQueue& operator=(const JetStreamQueue&) = delete;

    Logger Log;

    // Delivers until Stop, or, with `drain`, until the consumer has nothing left
    // (no message pending nor awaiting an acknowledgment) and nothing is held.
    Totals Run(bool drain);
    // From any thread (not a signal handler); Run returns soon after.
    void Stop();

    const NatsConnection& Connection() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qax
