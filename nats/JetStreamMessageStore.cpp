/*
 * Keeps received messages in a JetStream store: Keep labels the moved bytes with fields decoded
 * from the parsed header and the time of the call, then passes them, with the caller's kept
 * argument, to the store it wraps.
 */
#include <qaxhl7/JetStreamMessageStore.h>

#include <utility>

#include <qaxhl7/DateTime.h>

namespace qax {

JetStreamMessageStore::JetStreamMessageStore(JetStreamStore::Settings settings)
    : store_(std::move(settings)) {}

ReceivedMessage JetStreamMessageStore::Labelled(Arrival arrival, std::string received_at) {
    const ReceivedHeader& header = arrival.Header;
    const std::string& type = header.message_type;
    ReceivedMessage message;
    message.Bytes = std::move(arrival.Bytes);
    message.SendingApp = header.Decoded(header.sending_application);
    message.MessageType = header.Decoded(type);
    // Takes the first component only: with ^ as delimiter ADT^A01 gives ADT, and a type without
    // the delimiter stays whole because find returns npos.
    message.Event = header.Decoded(type.substr(0, type.find(header.delims.component)));
    message.Trigger = header.Decoded(header.trigger_event);
    message.ControlId = header.Control();
    message.Peer = std::move(arrival.Peer);
    message.ReceivedAt = std::move(received_at);
    message.CharacterSet = std::string(NameOf(header.charset));
    return message;
}

void JetStreamMessageStore::Keep(Arrival arrival, Kept kept, Filed) {
    store_.Keep(Labelled(std::move(arrival), FormatTimestamp14(Now())), std::move(kept));
}

void JetStreamMessageStore::Close() {
    store_.Close();
}

}  // namespace qax
