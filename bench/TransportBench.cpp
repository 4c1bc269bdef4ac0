// Round trips on loopback, one connection per message: a send with EnvoiHL7 (no
// wait before sending) to an in-process TMllpListener, beside a plain-socket
// client and server that frame the same bytes and nothing more.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include <qaxhl7/UDMHL7.h>

#include "PlainSocket.h"

namespace {

using qax::bench::ConnectTo;
using qax::bench::NothingKeptServer;
using qax::bench::ReadFrame;
using qax::bench::SendWhole;

const std::string kAck =
    "MSH|^~\\&|ENG||VANTO||20111027143005||ACK^A08|ACK0001|P|2.3\rMSA|AA|MSG0001\r";

// The message sent: an A08 with a patient.
std::unique_ptr<qax::TMessage> MakeMessage() {
    auto message = std::make_unique<qax::TMessage_A08_QAX>();
    message->Header.Message_Control = "MSG0001";
    message->Patient.Patient_Identifier_List.ID = "123456";
    message->Patient.Patient_Name.Family_Last_Name.Family_Name = "Gagné";
    message->Patient.Patient_Name.Given_Name = "François";
    return message;
}

std::string MessageText() {
    const auto message = MakeMessage();
    std::string text;
    for (const std::string& line : message->GetLigne()) text += line + "\r";
    return text;
}

void BM_PlainSocketRoundTrip(benchmark::State& state) {
    NothingKeptServer server("\x0B" + kAck + "\x1C\x0D");
    const std::string frame = "\x0B" + MessageText() + "\x1C\x0D";
    std::string buffer;
    for (auto _ : state) {
        const int fd = ConnectTo(server.Port());
        SendWhole(fd, frame);
        if (!ReadFrame(fd, buffer)) state.SkipWithError("no reply");
        ::close(fd);
    }
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSocketRoundTrip)->UseRealTime()->MinTime(2.0);

// EnvoiHL7 to a listener serving in its own thread; the acknowledgment copy is
// written in a temporary folder, as each send does. A positive acknowledgment
// gives its text back: an empty result is a failed round trip.
void BM_EnvoiHL7RoundTrip(benchmark::State& state) {
    // Each acknowledgment has a control id of its own, as an engine's has.
    unsigned count = 0;
    qax::TMllpListener listener([&count](std::string_view) {
        return "MSH|^~\\&|ENG||VANTO||20111027143005||ACK^A08|ACK" + std::to_string(++count) +
               "|P|2.3\rMSA|AA|MSG0001\r";
    });
    listener.Port = 0;
    listener.Open();
    std::thread serving([&] { listener.Run(); });

    char folder[] = "/tmp/qaxhl7-bench-acks-XXXXXX";
    if (::mkdtemp(folder) == nullptr) state.SkipWithError("no temporary folder");
    qax::TDMHL7 module;
    module.IdTCPClient1.Port = listener.BoundPort();
    module.IdTCPClient1.SendDelay = 0;
    qax::DMHL7 = &module;
    const auto message = MakeMessage();
    for (auto _ : state) {
        if (message->EnvoiHL7(folder, "ack").empty()) state.SkipWithError("not acknowledged");
    }
    qax::DMHL7 = nullptr;
    listener.Stop();
    serving.join();
    std::filesystem::remove_all(folder);
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnvoiHL7RoundTrip)->UseRealTime()->MinTime(2.0);

}  // namespace
