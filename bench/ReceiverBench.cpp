// Round trips per second on loopback, each client connecting once per message:
// the receiving engine (MessageReceiver: journal, fdatasync, file, acknowledgment)
// beside a plain socket server that keeps nothing, with one client and with 8
// clients at once, over plain TCP and over TLS. Everything runs in one process
// and one run, so the figures compare on the same machine at the same moment.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <qaxhl7/Receiver.h>
#include <qaxhl7/Transport.h>

#include "TestCertificates.h"

namespace {

const std::string kAck =
    "MSH|^~\\&|ENG||VANTO||20111027143005||ACK^A08|ACK0001|P|2.3\rMSA|AA|MSG0001\r";

// An A08 of about 400 bytes with the control id `id`.
std::string MessageText(const std::string& id) {
    return "MSH|^~\\&|VANTO|QAX|PLOMEX|RWB|20111027143005||ADT^A08|" + id +
           "|P|2.3|||||CA|8859/1\rEVN|A08|20111027143005\r"
           "PID|1||123456^^^QAX||Gagn\xE9^Fran\xE7ois^^^M.||19700101|M|||12 rue des "
           "Lilas^^Montr\xE9"
           "al^QC^H2X 1Y4||514-555-0100\r"
           "PV1|1|I|7N^701^1^QAX||||123^Tremblay^Marie|||MED||||1|||123^Tremblay^Marie|IN|"
           "V0001|||||||||||||||||||||||||20111027143000\r";
}

std::string Framed(const std::string& text) {
    return "\x0B" + text + "\x1C\x0D";
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int ConnectTo(std::uint16_t port) {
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

// Reads until the frame's end 0x1C 0x0D; false when the peer closes first.
bool ReadOneFrame(int fd, std::string& buffer) {
    buffer.clear();
    char chunk[4096];
    while (buffer.size() < 2 || buffer.compare(buffer.size() - 2, 2, "\x1C\x0D") != 0) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

void SendEverything(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// A plain MLLP server that keeps nothing: one connection at a time, one frame read
// and answered on each.
class NothingKeptServer {
public:
    NothingKeptServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        ::listen(listener_, 128);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~NothingKeptServer() {
        stop_ = true;
        const int wake = ConnectTo(port_);
        if (wake >= 0) ::close(wake);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t Port() const { return port_; }

private:
    void Serve() {
        const std::string reply = Framed(kAck);
        std::string buffer;
        while (!stop_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (ReadOneFrame(fd, buffer)) SendEverything(fd, reply);
            ::close(fd);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// A receiver serving in its own thread on a folder of its own.
class Serving {
public:
    Serving(const std::string& folder, const qax::TlsSettings& tls) : receiver_(folder) {
        qax::TMllpListener& listener = receiver_.Listener();
        listener.Port = 0;
        listener.Threads = 2;
        listener.MaxFrameLength = std::size_t{1} << 20;
        listener.Tls = tls;
        listener.Open();
        thread_ = std::thread([this] { receiver_.Run(); });
    }
    ~Serving() {
        receiver_.Stop();
        thread_.join();
    }
    std::uint16_t Port() { return receiver_.Listener().BoundPort(); }

private:
    qax::MessageReceiver receiver_;
    std::thread thread_;
};

// The servers of the whole run, started on first use and stopped at exit.
struct Servers {
    Servers() {
        char pattern[] = "/tmp/qaxhl7-bench-receive-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        folder = pattern;
        std::filesystem::create_directories(folder + "/pki");
        std::filesystem::create_directories(folder + "/plain");
        std::filesystem::create_directories(folder + "/tls");
        pki = std::make_unique<qax::test::TestPki>(folder + "/pki");
        const qax::test::Identity server = pki->Issue("server");
        tls = {true, server.certificate_file, server.key_file, "", ""};
        client_tls = {true, "", "", pki->Ca().certificate_file, ""};
        nothing_kept = std::make_unique<NothingKeptServer>();
        journal = std::make_unique<Serving>(folder + "/plain", qax::TlsSettings{});
        journal_tls = std::make_unique<Serving>(folder + "/tls", tls);
    }
    ~Servers() {
        journal_tls.reset();
        journal.reset();
        nothing_kept.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    std::unique_ptr<qax::test::TestPki> pki;
    qax::TlsSettings tls;
    qax::TlsSettings client_tls;
    std::unique_ptr<NothingKeptServer> nothing_kept;
    std::unique_ptr<Serving> journal;
    std::unique_ptr<Serving> journal_tls;
};

Servers& Shared() {
    static Servers servers;
    return servers;
}

// One connection per message, over plain sockets; every reply must be an AA.
void PlainRoundTrips(benchmark::State& state, std::uint16_t port) {
    std::string prefix = "P";
    prefix += std::to_string(state.thread_index());
    prefix += '-';
    std::string buffer;
    unsigned long n = 0;
    for (auto _ : state) {
        const int fd = ConnectTo(port);
        SendEverything(fd, Framed(MessageText(prefix + std::to_string(++n))));
        if (!ReadOneFrame(fd, buffer) || buffer.find("\rMSA|AA|") == std::string::npos) {
            state.SkipWithError("not acknowledged");
        }
        ::close(fd);
    }
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One TLS connection per message, through the library's client.
void TlsRoundTrips(benchmark::State& state, std::uint16_t port) {
    std::string prefix = "T";
    prefix += std::to_string(state.thread_index());
    prefix += '-';
    qax::TTcpClient client;
    client.Port = port;
    client.SendDelay = 0;
    client.Charset = qax::WireCharset::Latin1;
    client.Tls = Shared().client_tls;
    unsigned long n = 0;
    for (auto _ : state) {
        client.Connect();
        client.WriteFrame(MessageText(prefix + std::to_string(++n)));
        if (client.ReadReply().find("\rMSA|AA|") == std::string::npos) {
            state.SkipWithError("not acknowledged");
        }
        client.Disconnect();
    }
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_NothingKept(benchmark::State& state) {
    PlainRoundTrips(state, Shared().nothing_kept->Port());
}
void BM_ListenJournal(benchmark::State& state) {
    PlainRoundTrips(state, Shared().journal->Port());
}
void BM_ListenJournalTls(benchmark::State& state) {
    TlsRoundTrips(state, Shared().journal_tls->Port());
}

BENCHMARK(BM_NothingKept)->UseRealTime()->MinTime(2.0)->Threads(1)->Threads(8);
BENCHMARK(BM_ListenJournal)->UseRealTime()->MinTime(2.0)->Threads(1)->Threads(8);
BENCHMARK(BM_ListenJournalTls)->UseRealTime()->MinTime(2.0)->Threads(1)->Threads(8);

}  // namespace
