// NatsConnection, one client connection to a set of NATS servers, shared by the
// JetStream store and queue. It reconnects, without end, to any server of the set
// (and to those the cluster tells of); while none is reachable, Connected() is false.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <qaxhl7/Errors.h>

namespace qax {

// A NATS or JetStream call failed: the message names the call and the client's or
// the server's reason.
class ENatsError : public Error {
public:
    using Error::Error;
};

class NatsConnection {
public:
    struct Settings {
        // "nats://host:port[,nats://host:port...]"; "host:port" is taken as nats://.
        std::string Servers;
        std::string Name = "qaxhl7";  // shown by the server's monitoring
        std::chrono::milliseconds ConnectTimeout{2000};
        std::chrono::milliseconds ReconnectWait{250};
    };

    // Connects to one of the servers. Raises ENatsError when none answers, or the
    // list holds no server.
    explicit NatsConnection(const Settings& settings);
    ~NatsConnection();
    NatsConnection(const NatsConnection&) = delete;
    NatsConnection& operator=(const NatsConnection&) = delete;

    bool Connected() const;
    // The URL of the server connected to, "" while none is.
    std::string ConnectedUrl() const;

    // The client's connection (a natsConnection*), for the store and the queue.
    void* Handle() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qax
