// listen --to and send --from, run as the built qaxhl7 against real nats-server
// processes on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <qaxhl7/Acknowledgment.h>
#include <qaxhl7/Listener.h>
#include <qaxhl7/Senders.h>

#include "CommandProcess.h"
#include "FilledStream.h"
#include "NatsServer.h"
#include "StreamContents.h"
#include "TempDir.h"

namespace qax {
namespace {

using test::CommandProcess;
using test::Hl7Message;
using test::NatsServer;

const std::string kQaxhl7 = QAXHL7_BINARY;

// `listen --to` the server at `url`, stream HL7 created; its port read.
struct ListenTo {
    ListenTo(const std::filesystem::path& dir, const std::string& url)
        : process(
              {kQaxhl7, "listen", "--port", "0", "--to", url, "--stream", "HL7", "--create-stream"},
              dir / "listen.err") {
        const std::optional<std::string> line = process.Line();
        if (!line) throw std::runtime_error("listen said no port: " + process.Stderr());
        port = static_cast<std::uint16_t>(std::stoi(*line));
    }
    // Stops it as SIGTERM does; true when it ended with status 0.
    bool Stopped() {
        process.Signal(SIGTERM);
        return process.Exit(std::chrono::seconds(30)) == 0;
    }
    CommandProcess process;
    std::uint16_t port = 0;
};

std::unique_ptr<TTcpClient> ClientTo(std::uint16_t port) {
    auto client = std::make_unique<TTcpClient>();
    client->Port = port;
    client->SendDelay = 0;
    client->ReadTimeout = 10000;  // past the store's publish timeout
    client->Charset = WireCharset::Bytes;
    return client;
}

// MSA-1 of the answer to `bytes`; "" when none came.
std::string Sent(TTcpClient& client, const std::string& bytes) {
    return Send(client, bytes, SendConnection::Kept).Code;
}

// Control ids ("MSH-10") and bytes of a stream's messages.
std::map<std::string, std::string> StoredById(const std::string& url) {
    std::map<std::string, std::string> stored;
    for (const auto& [seq, message] : test::StreamContents(url, "HL7")) {
        stored.emplace(message.Headers.at("HL7-MSH-10"), message.Bytes);
    }
    return stored;
}

TEST(NatsCommands, OneOfFilesOrStoreElseUsageError) {
    test::TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"listen", "--port", "0"},
        {"listen", "--port", "0", "--out", dir.Path().string(), "--to", "nats://127.0.0.1:1",
         "--stream", "HL7"},
        {"listen", "--port", "0", "--to", "nats://127.0.0.1:1"},  // no --stream
        {"send"},
        {"send", "--from", "nats://127.0.0.1:1", "--stream", "HL7", "--consumer", "c", "a.hl7"},
        {"send", "--from", "nats://127.0.0.1:1", "--stream", "HL7"},  // no --consumer
        // options about files are refused beside --from, not ignored
        {"send", "--from", "nats://127.0.0.1:1", "--stream", "HL7", "--consumer", "c", "--ack-dir",
         "acks"},
        {"send", "--from", "nats://127.0.0.1:1", "--stream", "HL7", "--consumer", "c",
         "--max-failures", "2"},
    };
    for (std::vector<std::string> args : cases) {
        args.insert(args.begin(), kQaxhl7);
        CommandProcess command(args, dir / "usage.err");
        EXPECT_EQ(command.Exit(std::chrono::seconds(20)), 2) << args[1] << ' ' << args.size();
    }
}

TEST(NatsCommands, ListenToKeepsEveryMessageOfEightClientsExactly) {
    test::TempDir dir;
    NatsServer server(dir / "nats");
    ListenTo listen(dir.Path(), server.Url());
    constexpr int kClients = 8, kEach = 250;
    std::vector<std::vector<std::string>> codes(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            const std::unique_ptr<TTcpClient> client = ClientTo(listen.port);
            for (int i = 0; i < kEach; ++i) {
                const std::string id = std::to_string(c) + "-" + std::to_string(i);
                codes[c].push_back(Sent(*client, Hl7Message("APP" + std::to_string(c), id)));
            }
        });
    }
    for (std::thread& client : clients) client.join();
    ASSERT_TRUE(listen.Stopped()) << listen.process.Stderr();

    const std::map<std::string, std::string> stored = StoredById(server.Url());
    EXPECT_EQ(stored.size(), std::size_t{kClients * kEach});
    for (int c = 0; c < kClients; ++c) {
        for (int i = 0; i < kEach; ++i) {
            const std::string id = std::to_string(c) + "-" + std::to_string(i);
            EXPECT_EQ(codes[c][i], "AA") << id;
            const auto at = stored.find(id);
            ASSERT_NE(at, stored.end()) << id;
            EXPECT_EQ(at->second, Hl7Message("APP" + std::to_string(c), id));
        }
    }
}

TEST(NatsCommands, ListenToAnswersAANeverForWhatTheStreamLacks) {
    test::TempDir dir;
    NatsServer server(dir / "nats");
    ListenTo listen(dir.Path(), server.Url());
    // The server is killed after 100 messages acknowledged, and started again a
    // second later; the client sends until 50 more are acknowledged after that.
    std::atomic<int> positive{0};
    std::atomic<bool> restarted{false}, checked{false};
    std::thread stopper([&] {
        for (int i = 0; i < 3000 && positive < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        server.Kill(SIGKILL);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        server.Start();
        restarted = true;
        // The server dies with the thread that started it: this one waits.
        while (!checked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    const std::shared_ptr<void> at_end(nullptr, [&](void*) {
        checked = true;
        stopper.join();
    });
    const std::unique_ptr<TTcpClient> client = ClientTo(listen.port);
    std::map<std::string, std::string> codes;
    int after = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; after < 50 && std::chrono::steady_clock::now() < deadline; ++i) {
        const bool was_restarted = restarted;
        const std::string id = std::to_string(i);
        const std::string code = Sent(*client, Hl7Message("LAB", id));
        codes[id] = code;
        if (code == "AA") ++positive;
        if (code == "AA" && was_restarted) ++after;
        // While the server is down, answers come at once: a pause between them.
        if (code != "AA") std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(listen.Stopped()) << listen.process.Stderr();

    const std::string log = listen.process.Stderr();
    ASSERT_EQ(after, 50) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    const std::map<std::string, std::string> stored = StoredById(server.Url());
    int refused = 0;
    for (const auto& [id, code] : codes) {
        if (code == "AA") {
            EXPECT_TRUE(stored.count(id)) << id << " acknowledged AA, not in the stream";
        } else {
            EXPECT_TRUE(code == "AE" || code.empty()) << id << " answered " << code;
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

// An engine on loopback: answers AE to the messages whose control id ends in 7,
// AA to the others, and notes each message's control id by patient. Stop()
// takes it off the network (its port closed, its connections dropped); Start()
// listens again on the same port.
class Engine {
public:
    Engine() { Start(0); }
    ~Engine() { Stop(); }

    std::uint16_t Port() const { return port_; }
    void Stop() {
        if (!listener_) return;
        listener_->Stop();
        thread_.join();
        listener_.reset();
    }
    // Listens on `port` (0: a free one).
    void Start(std::uint16_t port) {
        listener_ = std::make_unique<TMllpListener>(
            [this](TMllpListener::Frame frame, TMllpListener::Reply reply) {
                Answer(frame, reply);
            });
        listener_->Port = port;
        listener_->Threads = 2;
        listener_->Open();
        port_ = listener_->BoundPort();
        thread_ = std::thread([listener = listener_.get()] { listener->Run(); });
    }
    std::size_t Count() {
        const std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& [patient, ids] : received_) count += ids.size();
        return count;
    }
    // Control ids by patient, in the order received (repeats included).
    std::map<std::string, std::vector<int>> Received() {
        const std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void Answer(const TMllpListener::Frame& frame, TMllpListener::Reply& reply) {
        const int id = test::ControlIdOf(frame.Bytes);
        {
            const std::lock_guard lock(mutex_);
            received_[test::PatientOf(frame.Bytes)].push_back(id);
        }
        reply.Send(
            AcknowledgmentOf(ReceivedHeader::Read(frame.Bytes), id % 10 == 7 ? "AE" : "AA", ""));
    }

    std::mutex mutex_;
    std::map<std::string, std::vector<int>> received_;
    std::unique_ptr<TMllpListener> listener_;
    std::thread thread_;
    std::uint16_t port_ = 0;
};

TEST(NatsCommands, SendFromDeliversEveryMessageInOrderPerPatientThroughAnEngineOutage) {
    test::TempDir dir;
    NatsServer server(dir / "nats");
    constexpr int kMessages = 400, kPatients = 9;
    test::FillStream(server.Url(), kMessages, kPatients);
    Engine engine;
    CommandProcess send({kQaxhl7, "send", "--from", server.Url(), "--stream", "HL7", "--consumer",
                         "engine", "--rejected", "hl7.rejected", "--connections", "4", "--drain",
                         "--port", std::to_string(engine.Port()), "--timeout", "2000"},
                        dir / "send.err");
    // The engine is stopped after 100 messages, and started again on its port
    // two seconds later.
    for (int i = 0; i < 3000 && engine.Count() < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    engine.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    engine.Start(engine.Port());
    ASSERT_EQ(send.Exit(std::chrono::seconds(90)), 0) << send.Stderr();
    const std::map<std::string, std::vector<int>> received = engine.Received();

    std::set<int> delivered;
    for (const auto& [patient, ids] : received) {
        // A message may come again (its acknowledgment lost in the outage), never
        // after a later one of its patient.
        std::vector<int> firsts;
        for (int id : ids) {
            if (delivered.insert(id).second) firsts.push_back(id);
        }
        EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end())) << "patient " << patient;
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "patient " << patient;
    }
    EXPECT_EQ(delivered.size(), std::size_t{kMessages});
    std::set<int> rejected;
    for (const auto& [seq, stored] : test::StreamContents(server.Url(), "REJECTED")) {
        rejected.insert(test::ControlIdOf(stored.Bytes));
        EXPECT_NE(stored.Headers.at("HL7-Ack").find("MSA|AE|"), std::string::npos);
    }
    for (int i = 0; i < kMessages; ++i) {
        EXPECT_EQ(rejected.count(i), i % 10 == 7 ? 1u : 0u) << "message " << i;
    }
    EXPECT_NE(send.Stderr().find("delivered "), std::string::npos);
}

TEST(NatsCommands, SendFromRunsUntilSigtermThenStopsCleanly) {
    test::TempDir dir;
    NatsServer server(dir / "nats");
    constexpr int kMessages = 50;
    test::FillStream(server.Url(), kMessages, 3);
    Engine engine;
    CommandProcess send({kQaxhl7, "send", "--from", server.Url(), "--stream", "HL7", "--consumer",
                         "engine", "--port", std::to_string(engine.Port())},
                        dir / "send.err");
    for (int i = 0; i < 3000 && engine.Count() < kMessages; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(engine.Count(), std::size_t{kMessages});
    EXPECT_EQ(send.Exit(std::chrono::milliseconds(500)), std::nullopt) << "ended unasked";
    send.Signal(SIGTERM);
    EXPECT_EQ(send.Exit(std::chrono::seconds(30)), 0) << send.Stderr();
    EXPECT_NE(send.Stderr().find("delivered 45, rejected 5"), std::string::npos) << send.Stderr();
}

}  // namespace
}  // namespace qax
