// Round trips on loopback, one connection per message: a send with EnvoiHL7 (no
// wait before sending) to an in-process TMllpListener, beside a plain-socket
// client and server that frame the same bytes and nothing more.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <qaxhl7/UDMHL7.h>

namespace {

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

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads until the frame's end 0x1C 0x0D; false when the peer closes first.
bool ReadFrame(int fd, std::string& buffer) {
    buffer.clear();
    char chunk[4096];
    while (buffer.size() < 2 || buffer.compare(buffer.size() - 2, 2, "\x1C\x0D") != 0) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

void SendWhole(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// A plain MLLP server: one connection at a time, one frame read and answered each.
class PlainServer {
public:
    PlainServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        ::listen(listener_, 64);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~PlainServer() {
        stop_ = true;
        const int wake = Connect(port_);
        if (wake >= 0) ::close(wake);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t Port() const { return port_; }

    static int Connect(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Loopback(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }

private:
    void Serve() {
        const std::string reply = "\x0B" + kAck + "\x1C\x0D";
        std::string buffer;
        while (!stop_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (ReadFrame(fd, buffer)) SendWhole(fd, reply);
            ::close(fd);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

void BM_PlainSocketRoundTrip(benchmark::State& state) {
    PlainServer server;
    const std::string frame = "\x0B" + MessageText() + "\x1C\x0D";
    std::string buffer;
    for (auto _ : state) {
        const int fd = PlainServer::Connect(server.Port());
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
