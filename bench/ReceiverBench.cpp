// Round trips per second on loopback, each client connecting once per message:
// the receiving engine (MessageReceiver: journal, fdatasync, acknowledgment, then
// the file) beside a plain socket server that keeps nothing and beside the disk's
// limit (that server's round trip plus one append made durable by fdatasync on
// the same disk), with one client and with 8 clients at once, over plain TCP and
// over TLS; and, with the NATS component, the engine keeping messages in a
// JetStream stream of one nats-server on loopback (listen --to) instead. Everything runs in one
// process and one run, so the figures compare on the same machine at the same moment.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <qaxhl7/Receiver.h>
#include <qaxhl7/Transport.h>

#include "PlainSocket.h"
#include "TestCertificates.h"

#ifdef QAX_BENCH_NATS
#include <qaxhl7/JetStreamMessageStore.h>

#include "NatsServer.h"
#endif

namespace {

using qax::bench::ConnectTo;
using qax::bench::NothingKeptServer;
using qax::bench::ReadFrame;
using qax::bench::SendWhole;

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

// A receiver serving in its own thread on a folder of its own.
class Serving {
public:
    Serving(const std::string& folder, const qax::TlsSettings& tls) : receiver_(folder) {
        Start(tls);
    }
    explicit Serving(std::unique_ptr<qax::MessageStore> store) : receiver_(std::move(store)) {
        Start(qax::TlsSettings{});
    }
    ~Serving() {
        receiver_.Stop();
        thread_.join();
    }
    std::uint16_t Port() { return receiver_.Listener().BoundPort(); }

private:
    void Start(const qax::TlsSettings& tls) {
        qax::TMllpListener& listener = receiver_.Listener();
        listener.Port = 0;
        listener.Threads = 2;
        listener.MaxFrameLength = std::size_t{1} << 20;
        listener.Tls = tls;
        listener.Open();
        thread_ = std::thread([this] { receiver_.Run(); });
    }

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
        nothing_kept = std::make_unique<NothingKeptServer>(Framed(kAck));
        journal = std::make_unique<Serving>(folder + "/plain", qax::TlsSettings{});
        journal_tls = std::make_unique<Serving>(folder + "/tls", tls);
#ifdef QAX_BENCH_NATS
        nats = std::make_unique<qax::test::NatsServer>(folder + "/nats");
        qax::JetStreamStore::Settings settings;
        settings.Connection.Servers = nats->Url();
        settings.Stream = "HL7";
        settings.CreateStream = true;
        jetstream = std::make_unique<Serving>(
            std::make_unique<qax::JetStreamMessageStore>(std::move(settings)));
#endif
    }
    ~Servers() {
#ifdef QAX_BENCH_NATS
        jetstream.reset();
        nats.reset();
#endif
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
#ifdef QAX_BENCH_NATS
    std::unique_ptr<qax::test::NatsServer> nats;
    std::unique_ptr<Serving> jetstream;
#endif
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
        SendWhole(fd, Framed(MessageText(prefix + std::to_string(++n))));
        if (!ReadFrame(fd, buffer) || buffer.find("\rMSA|AA|") == std::string::npos) {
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

// The disk's limit for one client: a plain round trip, then one append of a
// message's size made durable by fdatasync, in a file reserved at once as the
// journal's are, in the folder the receiver writes to.
void BM_DiskLimit(benchmark::State& state) {
    const std::string path = Shared().folder + "/plain/disk-limit";
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    constexpr off_t kReserved = off_t{64} << 20;
    if (file < 0 || ::posix_fallocate(file, 0, kReserved) != 0 || ::fsync(file) != 0) {
        state.SkipWithError("cannot reserve the file");
        return;
    }
    const std::string record = MessageText("L1") + std::string(64, '\0');
    const std::uint16_t port = Shared().nothing_kept->Port();
    std::string buffer;
    off_t offset = 0;
    for (auto _ : state) {
        const int fd = ConnectTo(port);
        SendWhole(fd, Framed(MessageText("L1")));
        if (!ReadFrame(fd, buffer)) state.SkipWithError("no reply");
        ::close(fd);
        if (offset + static_cast<off_t>(record.size()) > kReserved) offset = 0;
        if (::pwrite(file, record.data(), record.size(), offset) !=
                static_cast<ssize_t>(record.size()) ||
            ::fdatasync(file) != 0) {
            state.SkipWithError("cannot append");
        }
        offset += static_cast<off_t>(record.size());
    }
    ::close(file);
    ::unlink(path.c_str());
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

#ifdef QAX_BENCH_NATS
void BM_ListenJetStream(benchmark::State& state) {
    PlainRoundTrips(state, Shared().jetstream->Port());
}
BENCHMARK(BM_ListenJetStream)->UseRealTime()->MinTime(2.0)->Threads(1)->Threads(8);
#endif

BENCHMARK(BM_NothingKept)->UseRealTime()->MinTime(2.0)->Threads(1)->Threads(8);
BENCHMARK(BM_DiskLimit)->UseRealTime()->MinTime(2.0)->Threads(1);
BENCHMARK(BM_ListenJournal)->UseRealTime()->MinTime(2.0)->Threads(1)->Threads(8);
BENCHMARK(BM_ListenJournalTls)->UseRealTime()->MinTime(2.0)->Threads(1)->Threads(8);

}  // namespace
