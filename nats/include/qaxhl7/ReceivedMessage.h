// ReceivedMessage, one message as a receiver took it off the wire, with the MSH
// values and circumstances that name and label it in a JetStream stream.
#pragma once

#include <string>

namespace qax {

struct ReceivedMessage {
    std::string Bytes;         // the frame's bytes, exactly as they came
    std::string SendingApp;    // MSH-3
    std::string MessageType;   // MSH-9 as it stands, components and all
    std::string Event;         // MSH-9.1
    std::string Trigger;       // MSH-9.2
    std::string ControlId;     // MSH-10
    std::string Peer;          // the sender's address, "host:port"
    std::string ReceivedAt;    // when it came, as the receiver writes times
    std::string CharacterSet;  // the name of the character set it was read in
};

}  // namespace qax
