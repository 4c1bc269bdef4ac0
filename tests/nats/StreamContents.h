// What a JetStream stream holds, read back with the C client: each message's
// subject, bytes and headers, by sequence. Also the HL7 messages the tests send.
#pragma once

#include <nats/nats.h>

#include <map>
#include <stdexcept>
#include <string>

#include <qaxhl7/ReceivedMessage.h>

namespace qax::test {

struct StoredMessage {
    std::string Subject;
    std::string Bytes;
    std::map<std::string, std::string> Headers;
};

// Every message of `stream`, by sequence, through a new connection to `url`.
inline std::map<std::uint64_t, StoredMessage> StreamContents(const std::string& url,
                                                             const std::string& stream) {
    natsConnection* connection = nullptr;
    jsCtx* context = nullptr;
    jsStreamInfo* info = nullptr;
    if (natsConnection_ConnectTo(&connection, url.c_str()) != NATS_OK ||
        natsConnection_JetStream(&context, connection, nullptr) != NATS_OK ||
        js_GetStreamInfo(&info, context, stream.c_str(), nullptr, nullptr) != NATS_OK) {
        throw std::runtime_error("cannot read stream " + stream + " at " + url);
    }
    std::map<std::uint64_t, StoredMessage> contents;
    for (std::uint64_t seq = info->State.FirstSeq; seq != 0 && seq <= info->State.LastSeq; ++seq) {
        natsMsg* message = nullptr;
        if (js_GetMsg(&message, context, stream.c_str(), seq, nullptr, nullptr) != NATS_OK) {
            continue;
        }
        StoredMessage& stored = contents[seq];
        stored.Subject = natsMsg_GetSubject(message);
        stored.Bytes.assign(natsMsg_GetData(message),
                            static_cast<std::size_t>(natsMsg_GetDataLength(message)));
        const char** keys = nullptr;
        int count = 0;
        if (natsMsgHeader_Keys(message, &keys, &count) == NATS_OK) {
            for (int i = 0; i < count; ++i) {
                const char* value = nullptr;
                natsMsgHeader_Get(message, keys[i], &value);
                stored.Headers[keys[i]] = value == nullptr ? "" : value;
            }
            free(keys);
        }
        natsMsg_Destroy(message);
    }
    jsStreamInfo_Destroy(info);
    jsCtx_Destroy(context);
    natsConnection_Destroy(connection);
    return contents;
}

// An ADT^A01 of patient `patient` with control id `control_id`.
inline std::string Hl7Message(const std::string& sender, const std::string& control_id,
                              const std::string& patient = "P1") {
    return "MSH|^~\\&|" + sender + "|FAC|ENGINE|HOSP|20260101120000||ADT^A01|" + control_id +
           "|P|2.3\rPID|1||" + patient + "^^^HOSP||Doe^Jane\r";
}

// A received message as a receiver fills it: sender, MSH-9 as event^trigger,
// control id; the bytes given or, when empty, an Hl7Message of these values.
inline ReceivedMessage Received(const std::string& sender, const std::string& control_id,
                                const std::string& event = "ADT",
                                const std::string& trigger = "A01", const std::string& bytes = "") {
    ReceivedMessage message;
    message.Bytes = bytes.empty() ? Hl7Message(sender, control_id) : bytes;
    message.SendingApp = sender;
    message.MessageType = event + "^" + trigger;
    message.Event = event;
    message.Trigger = trigger;
    message.ControlId = control_id;
    message.Peer = "127.0.0.1:40000";
    message.ReceivedAt = "20260101120000";
    message.CharacterSet = "ISO-8859-1";
    return message;
}

}  // namespace qax::test
