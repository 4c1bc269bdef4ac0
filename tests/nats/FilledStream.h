// A stream filled for the sender's tests: stream HL7 with messages of control ids
// 0, 1, ... of a few patients in turn, and stream REJECTED of subject hl7.rejected.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>

#include <qaxhl7/JetStreamStore.h>
#include <qaxhl7/RawMessage.h>

#include "StreamContents.h"

namespace qax::test {

inline void FillStream(const std::string& url, int count, int patients) {
    JetStreamStore::Settings settings;
    settings.Connection.Servers = url;
    settings.Stream = "HL7";
    settings.CreateStream = true;
    JetStreamStore store(settings);
    std::atomic<int> kept{0};
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(i);
        store.Keep(Received("LAB", id, "ADT", "A01",
                            Hl7Message("LAB", id, "P" + std::to_string(i % patients))),
                   [&](const std::string& error) { kept += error.empty() ? 1 : 0; });
    }
    store.Close();
    ASSERT_EQ(kept, count);
    settings.Stream = "REJECTED";
    settings.Subject = "hl7.rejected";
    JetStreamStore rejected(settings);
}

inline std::string PatientOf(std::string_view bytes) {
    return std::string(RawMessage(std::string(bytes)).Raw(Place::Parse("PID-3.1")));
}

inline int ControlIdOf(std::string_view bytes) {
    return std::stoi(std::string(RawMessage(std::string(bytes)).Raw(Place::Parse("MSH-10"))));
}

}  // namespace qax::test
