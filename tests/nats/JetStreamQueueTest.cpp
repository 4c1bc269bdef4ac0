/*
 * Runs JetStreamQueue against a real NATS server with an engine played by a lambda. FillStream
 * first stores numbered messages of a few patients; the queue then hands them to its workers, and
 * the engine records what it accepts. One test has the engine silent at first and rejecting some
 * messages, and checks order per patient and the copies of the rejected ones. The other stops a
 * queue while it holds messages and lets two more share the rest.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <qaxhl7/JetStreamQueue.h>
#include <qaxhl7/JetStreamStore.h>
#include <qaxhl7/RawMessage.h>

#include "FilledStream.h"
#include "NatsServer.h"
#include "StreamContents.h"
#include "TempDir.h"

namespace qax {
namespace {

using test::ControlIdOf;
using test::FillStream;
using test::Hl7Message;
using test::NatsServer;
using test::PatientOf;
using Outcome = JetStreamQueue::Outcome;

JetStreamQueue::Settings QueueSettings(const std::string& url, int workers) {
    JetStreamQueue::Settings settings;
    settings.Connection.Servers = url;
    settings.Stream = "HL7";
    settings.Consumer = "engine";
    settings.RejectedSubject = "hl7.rejected";
    // Waits this short let dozens of retries pass well within the minute that Drain allows.
    settings.Backoff = {std::chrono::milliseconds(10), std::chrono::milliseconds(30)};
    settings.Workers = workers;
    settings.Batch = 16;
    settings.FetchWait = std::chrono::milliseconds(200);
    return settings;
}

// Runs the queue until it drains, or stops it after a minute and fails.
JetStreamQueue::Totals Drain(JetStreamQueue& queue) {
    // Run blocks until the stream is drained, so it gets its own thread and this one can watch the
    // time. After Stop, get still waits for Run to return, so the queue is not destroyed while
    // running.
    auto run = std::async(std::launch::async, [&] { return queue.Run(true); });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        queue.Stop();
        ADD_FAILURE() << "the queue did not drain";
    }
    return run.get();
}

TEST(JetStreamQueue, EngineDownForAWhileGetsEveryMessageInOrderPerPatient) {
    test::TempDir dir;
    NatsServer server(dir / "nats");
    constexpr int kMessages = 300, kPatients = 7;
    FillStream(server.Url(), kMessages, kPatients);

    // The engine answers nothing to its first 40 messages, then takes all but
    // those whose control id ends in 7, which it rejects.
    std::mutex mutex;
    std::map<std::string, std::vector<int>> delivered;  // control ids by patient, as delivered
    std::atomic<int> calls{0};
    std::set<int> workers_used;
    auto engine = [&](const JetStreamQueue::Message& message, int worker) {
        JetStreamQueue::Result result;
        // Counted before the lock is taken, hence the atomic: several workers call this at once.
        // The 40 unanswered calls must appear as exactly 40 retries below.
        if (++calls <= 40) return result;  // NoReply
        const int id = ControlIdOf(message.Bytes);
        std::lock_guard lock(mutex);
        workers_used.insert(worker);
        // Of the ids 0 to 299, 30 end in 7 and are rejected; the other 270 are delivered.
        if (id % 10 == 7) {
            result.Kind = Outcome::Rejected;
            result.Acknowledgment = "MSH|^~\\&|ENGINE\rMSA|AE|" + std::to_string(id) + "\r";
            result.Reason = "AE";
            return result;
        }
        delivered[PatientOf(message.Bytes)].push_back(id);
        result.Kind = Outcome::Delivered;
        return result;
    };
    // PatientOf gives the key by which order is kept: ids 0, 7, 14 and so on belong to P0 and must
    // arrive rising, whatever the other patients do.
    JetStreamQueue queue(QueueSettings(server.Url(), 3), engine, PatientOf);
    const JetStreamQueue::Totals totals = Drain(queue);

    EXPECT_EQ(totals.Delivered + totals.Rejected, std::uint64_t{kMessages});
    EXPECT_EQ(totals.Retries, 40u);
    EXPECT_EQ(workers_used.size(), 3u);
    std::set<int> all;
    for (const auto& [patient, ids] : delivered) {
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "patient " << patient;
        all.insert(ids.begin(), ids.end());
    }
    std::set<int> rejected_ids;
    for (const auto& [seq, stored] : test::StreamContents(server.Url(), "REJECTED")) {
        const int id = ControlIdOf(stored.Bytes);
        rejected_ids.insert(id);
        EXPECT_EQ(stored.Bytes,
                  Hl7Message("LAB", std::to_string(id), "P" + std::to_string(id % kPatients)));
        // The acknowledgment contains carriage returns, which would break a header line, so they
        // are stored as %0D.
        EXPECT_EQ(stored.Headers.at("HL7-Ack"),
                  "MSH|^~\\&|ENGINE%0DMSA|AE|" + std::to_string(id) + "%0D");
    }
    for (int i = 0; i < kMessages; ++i) {
        // A set hides a repeated id; together with the total of 300 checked above, this shows that
        // each message ended once, either delivered or rejected.
        EXPECT_EQ(all.count(i) + rejected_ids.count(i), 1u) << "message " << i;
        EXPECT_EQ(rejected_ids.count(i), i % 10 == 7 ? 1u : 0u) << "message " << i;
    }
}

TEST(JetStreamQueue, StopGivesBackWhatIsHeldForOtherProcessesToDeliver) {
    test::TempDir dir;
    NatsServer server(dir / "nats");
    constexpr int kMessages = 100;
    FillStream(server.Url(), kMessages, 5);
    {
        std::atomic<int> calls{0};
        JetStreamQueue down(
            QueueSettings(server.Url(), 2),
            [&](const JetStreamQueue::Message&, int) {
                ++calls;
                return JetStreamQueue::Result{};
            },
            PatientOf);
        auto run = std::async(std::launch::async, [&] { return down.Run(false); });
        // Waits up to 10 seconds for four calls, so that Stop comes while the workers hold
        // unanswered messages.
        for (int i = 0; i < 1000 && calls < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        down.Stop();
        ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const JetStreamQueue::Totals totals = run.get();
        EXPECT_EQ(totals.Delivered, 0u);
        EXPECT_GT(totals.GivenBack, 0u);
    }
    // Two processes on the one consumer share what is left between them.
    std::mutex mutex;
    // A multiset, so that a message delivered by both queues counts as 2 and fails the last check.
    std::multiset<int> delivered;
    auto engine = [&](const JetStreamQueue::Message& message, int) {
        std::lock_guard lock(mutex);
        delivered.insert(ControlIdOf(message.Bytes));
        return JetStreamQueue::Result{Outcome::Delivered, "", ""};
    };
    // Both queues use the same consumer name, which makes the server divide the messages between
    // them instead of giving each queue all of them.
    JetStreamQueue first(QueueSettings(server.Url(), 2), engine, PatientOf);
    JetStreamQueue second(QueueSettings(server.Url(), 2), engine, PatientOf);
    auto other = std::async(std::launch::async, [&] { return Drain(second); });
    const std::uint64_t total = Drain(first).Delivered + other.get().Delivered;
    EXPECT_EQ(total, std::uint64_t{kMessages});
    for (int i = 0; i < kMessages; ++i) EXPECT_EQ(delivered.count(i), 1u) << "message " << i;
}

}  // namespace
}  // namespace qax
