// MessageStore, where a receiver keeps the messages it takes: the local journal
// of an output folder, or a store another component gives (a replicated log). The
// receiver acknowledges a message positively only once its store says it is kept.
#pragma once

#include <functional>
#include <string>

#include <qaxhl7/Acknowledgment.h>

namespace qax {

class MessageStore {
public:
    // Gets, once per message, "" once it is durable, else why it is not kept. From
    // any thread, from within Keep too: the caller holds no lock across Keep.
    using Kept = std::function<void(const std::string& error)>;
    // Gets, for a store of files, the name of the message's file once made, or why
    // it is not made yet (the message stays kept); a store without files never calls it.
    using Filed = std::function<void(const std::string& name, const std::string& error)>;

    // One message as the receiver took it off the wire.
    struct Arrival {
        std::string Bytes;  // the frame's bytes, exactly as they came
        const ReceivedHeader& Header;
        std::string Peer;  // the sender's address, "host:port"
    };

    virtual ~MessageStore() = default;
    virtual void Keep(Arrival arrival, Kept kept, Filed filed) = 0;
    // Refuses new messages and settles the ones in hand (each gets its Kept).
    virtual void Close() = 0;
};

}  // namespace qax
