// The component's handling of the C client's status codes, for its .cpp files only.
#pragma once

#include <nats/nats.h>

#include <string>

#include <qaxhl7/NatsConnection.h>

namespace qax::nats_detail {

// The client's text for `status`, with the JetStream error code when there is one
// and the detail the client kept of this thread's last error.
inline std::string Describe(natsStatus status, jsErrCode code = static_cast<jsErrCode>(0)) {
    std::string text = natsStatus_GetText(status);
    if (code != 0) text += " (JetStream error " + std::to_string(static_cast<int>(code)) + ")";
    const char* last = nats_GetLastError(nullptr);
    if (last != nullptr && *last != '\0' && text.find(last) == std::string::npos) {
        text += ": ";
        text += last;
    }
    return text;
}

// Raises ENatsError "WHAT: reason" unless `status` is NATS_OK.
inline void Check(natsStatus status, const std::string& what,
                  jsErrCode code = static_cast<jsErrCode>(0)) {
    if (status != NATS_OK) throw ENatsError(what + ": " + Describe(status, code));
}

}  // namespace qax::nats_detail
