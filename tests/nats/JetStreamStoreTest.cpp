#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <qaxhl7/JetStreamStore.h>

#include "NatsServer.h"
#include "StreamContents.h"
#include "TempDir.h"

namespace qax {
namespace {

using test::Hl7Message;
using test::NatsServer;
using test::Received;
using test::StreamContents;

JetStreamStore::Settings StoreSettings(const std::string& servers) {
    JetStreamStore::Settings settings;
    settings.Connection.Servers = servers;
    settings.Stream = "HL7";
    settings.CreateStream = true;
    settings.PublishTimeout = std::chrono::milliseconds(2000);
    return settings;
}

// The outcomes of Keep, by control id, and a wait for all of them.
class Outcomes {
public:
    JetStreamStore::Kept For(const std::string& control_id) {
        return [this, control_id](const std::string& error) {
            std::lock_guard lock(mutex_);
            errors_[control_id].push_back(error);
            ++count_;
            done_.notify_all();
        };
    }
    // Waits, up to 30 seconds, for `count` outcomes in all.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; });
    }
    std::set<std::string> Kept() {
        std::lock_guard lock(mutex_);
        std::set<std::string> kept;
        for (const auto& [id, errors] : errors_) {
            EXPECT_EQ(errors.size(), 1u) << "message " << id << " reported more than once";
            if (errors.front().empty()) kept.insert(id);
        }
        return kept;
    }
    std::vector<std::string> Errors() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> all;
        for (const auto& [id, errors] : errors_)
            all.insert(all.end(), errors.begin(), errors.end());
        return all;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::map<std::string, std::vector<std::string>> errors_;
    std::size_t count_ = 0;
};

// Control ids of the stream's messages, each once at most.
std::set<std::string> StoredIds(const std::string& url) {
    std::set<std::string> ids;
    for (const auto& [seq, stored] : StreamContents(url, "HL7")) {
        EXPECT_TRUE(ids.insert(stored.Headers.at("HL7-MSH-10")).second)
            << "stored twice: " << stored.Headers.at("HL7-MSH-10");
    }
    return ids;
}

TEST(JetStreamStore, KeepsEachMessageExactlyWithItsHeaders) {
    test::TempDir dir;
    NatsServer server(dir / "nats");
    JetStreamStore store(StoreSettings(server.Url()));
    Outcomes outcomes;
    constexpr int kThreads = 4, kEach = 100;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                store.Keep(Received("LAB" + std::to_string(t), id), outcomes.For(id));
            }
        });
    }
    for (std::thread& sender : senders) sender.join();
    ASSERT_TRUE(outcomes.WaitFor(kThreads * kEach));
    EXPECT_EQ(outcomes.Kept().size(), std::size_t{kThreads * kEach});

    const auto contents = StreamContents(server.Url(), "HL7");
    ASSERT_EQ(contents.size(), std::size_t{kThreads * kEach});
    for (const auto& [seq, stored] : contents) {
        const std::string id = stored.Headers.at("HL7-MSH-10");
        const std::string sender = "LAB" + id.substr(0, id.find('-'));
        const ReceivedMessage sent = Received(sender, id);
        EXPECT_EQ(stored.Bytes, sent.Bytes);
        EXPECT_EQ(stored.Subject, "hl7.in." + sender + ".ADT.A01");
        const std::map<std::string, std::string> expected = {
            {"HL7-MSH-9", "ADT^A01"},
            {"HL7-MSH-10", id},
            {"HL7-Peer", "127.0.0.1:40000"},
            {"HL7-Received", "20260101120000"},
            {"HL7-Charset", "ISO-8859-1"},
            {"Nats-Expected-Stream", "HL7"},
            {"Nats-Msg-Id", JetStreamStore::MessageId(sent)}};
        EXPECT_EQ(stored.Headers, expected);
    }
}

TEST(JetStreamStore, MessageSentAgainIsStoredOnce) {
    test::TempDir dir;
    NatsServer server(dir / "nats");
    JetStreamStore store(StoreSettings(server.Url()));
    Outcomes outcomes;
    // The same message three times (its acknowledgment lost each time), and the
    // same control id from another sender, which is another message.
    store.Keep(Received("LAB", "7"), outcomes.For("first"));
    store.Keep(Received("LAB", "7"), outcomes.For("again"));
    store.Keep(Received("LAB", "7"), outcomes.For("once more"));
    store.Keep(Received("RAD", "7"), outcomes.For("other sender"));
    ASSERT_TRUE(outcomes.WaitFor(4));
    EXPECT_EQ(outcomes.Kept().size(), 4u);
    const auto contents = StreamContents(server.Url(), "HL7");
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents.begin()->second.Subject, "hl7.in.LAB.ADT.A01");
    EXPECT_EQ(contents.rbegin()->second.Subject, "hl7.in.RAD.ADT.A01");
}

TEST(JetStreamStore, MissingStreamIsAnErrorSayingHowToMakeIt) {
    test::TempDir dir;
    NatsServer server(dir / "nats");
    JetStreamStore::Settings settings = StoreSettings(server.Url());
    settings.CreateStream = false;
    try {
        JetStreamStore store(settings);
        FAIL() << "a missing stream was taken";
    } catch (const ENatsError& error) {
        EXPECT_NE(std::string(error.what()).find("nats stream add HL7 --subjects 'hl7.in.>'"),
                  std::string::npos)
            << error.what();
    }
    JetStreamStore::Settings unreachable = settings;
    unreachable.Connection.Servers = "127.0.0.1:1";
    EXPECT_THROW(JetStreamStore{unreachable}, ENatsError);
}

// Keeps `count` messages named PREFIX-N and waits for their outcomes.
void KeepAll(JetStreamStore& store, Outcomes& outcomes, const std::string& prefix, int count,
             std::size_t& total) {
    for (int i = 0; i < count; ++i) {
        const std::string id = prefix + "-" + std::to_string(i);
        store.Keep(Received("LAB", id), outcomes.For(id));
    }
    total += static_cast<std::size_t>(count);
    ASSERT_TRUE(outcomes.WaitFor(total));
}

// Waits, up to ten seconds, for the store's connection to be up again.
bool Reconnected(const JetStreamStore& store) {
    for (int i = 0; i < 200 && !store.Connection().Connected(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return store.Connection().Connected();
}

TEST(JetStreamStore, WhileTheServerIsDownNothingIsReportedKept) {
    test::TempDir dir;
    NatsServer server(dir / "nats");
    JetStreamStore store(StoreSettings(server.Url()));
    Outcomes outcomes;
    std::size_t total = 0;
    KeepAll(store, outcomes, "before", 50, total);
    // Stopped while messages are on their way: some may have been stored, but
    // no message is reported kept that the stream does not hold.
    std::thread stopper([&] { server.Kill(SIGKILL); });
    KeepAll(store, outcomes, "during", 200, total);
    stopper.join();
    KeepAll(store, outcomes, "down", 20, total);
    server.Start();
    ASSERT_TRUE(Reconnected(store));
    KeepAll(store, outcomes, "after", 50, total);

    const std::set<std::string> kept = outcomes.Kept();
    const std::set<std::string> stored = StoredIds(server.Url());
    for (const std::string& id : kept) EXPECT_TRUE(stored.count(id)) << id << " reported kept";
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(kept.count("down-" + std::to_string(i)));
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(kept.count("before-" + std::to_string(i)));
        EXPECT_TRUE(kept.count("after-" + std::to_string(i)));
    }
}

// A free loopback port for a route: the server's command line cannot ask for a
// route port of its own choosing and name the others' at once, so the test binds
// port 0, reads the port given, and lets it go for the server to take.
int FreeLoopbackPort() {
    const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(socket_fd);
    return ntohs(address.sin_port);
}

TEST(JetStreamStore, ThreeReplicasLoseNothingKeptWhenANodeDies) {
    test::TempDir dir;
    const int route_ports[3] = {FreeLoopbackPort(), FreeLoopbackPort(), FreeLoopbackPort()};
    std::string routes;
    for (int port : route_ports) {
        routes +=
            (routes.empty() ? "" : ",") + std::string("nats://127.0.0.1:") + std::to_string(port);
    }
    std::vector<std::unique_ptr<NatsServer>> nodes;
    std::string servers;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "n" + std::to_string(i);
        nodes.push_back(std::make_unique<NatsServer>(
            dir / name, NatsServer::Cluster{name, "hl7", route_ports[i], routes}));
        servers += (servers.empty() ? "" : ",") + nodes.back()->Url();
    }
    JetStreamStore::Settings settings = StoreSettings(servers);
    settings.Replicas = 3;
    // The cluster elects its leaders in the first seconds: the stream is made once
    // it can be.
    std::unique_ptr<JetStreamStore> store;
    for (int attempt = 0; attempt < 100 && !store; ++attempt) {
        try {
            store = std::make_unique<JetStreamStore>(settings);
        } catch (const ENatsError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    ASSERT_TRUE(store) << "no stream on the cluster";
    Outcomes outcomes;
    std::size_t total = 0;
    KeepAll(*store, outcomes, "before", 200, total);
    // The node the store is connected to dies, unwarned, while messages are on
    // their way.
    const std::string connected = store->Connection().ConnectedUrl();
    std::size_t victim = 0;
    while (victim < 2 &&
           connected.find(":" + std::to_string(nodes[victim]->Port())) == std::string::npos) {
        ++victim;
    }
    std::thread killer([&] { nodes[victim]->Kill(SIGKILL); });
    KeepAll(*store, outcomes, "during", 300, total);
    killer.join();
    ASSERT_TRUE(Reconnected(*store));
    // Once the two nodes left have elected the stream's new leader (a few
    // seconds at most), messages are kept again.
    bool kept_after = false;
    for (int round = 0; round < 100 && !kept_after; ++round) {
        KeepAll(*store, outcomes, "after" + std::to_string(round), 10, total);
        kept_after = outcomes.Kept().count("after" + std::to_string(round) + "-9") > 0;
        if (!kept_after) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(kept_after);

    const std::size_t survivor = victim == 0 ? 1 : 0;
    const std::set<std::string> stored = StoredIds(nodes[survivor]->Url());
    const std::set<std::string> kept = outcomes.Kept();
    EXPECT_GE(kept.size(), 200u);
    for (const std::string& id : kept) EXPECT_TRUE(stored.count(id)) << id << " reported kept";
}

}  // namespace
}  // namespace qax
