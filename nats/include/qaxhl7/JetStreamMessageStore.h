// JetStreamMessageStore, a receiver's MessageStore on a JetStreamStore: each
// message arriving is labelled from its header as read (MSH-3, MSH-9, MSH-10,
// the character set it was read in), its peer and the time it came, and kept
// once JetStream has acknowledged it.
#pragma once

#include <qaxhl7/JetStreamStore.h>
#include <qaxhl7/MessageStore.h>

namespace qax {

class JetStreamMessageStore : public MessageStore {
public:
    // Raises what JetStreamStore raises.
    explicit JetStreamMessageStore(JetStreamStore::Settings settings);

    void Keep(Arrival arrival, Kept kept, Filed filed) override;
    void Close() override;

    const JetStreamStore& Store() const noexcept { return store_; }

    // The labels of a message arriving, received at `received_at`.
    static ReceivedMessage Labelled(Arrival arrival, std::string received_at);

private:
    JetStreamStore store_;
};

}  // namespace qax
