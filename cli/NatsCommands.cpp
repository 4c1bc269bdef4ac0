/*
 * Binds the NATS options of two commands and runs what they ask for: a JetStream store for a
 * receiver, and a delivery loop from a JetStream consumer to an engine over TCP. In that loop a
 * worker sends a message through its own client, and the engine's answer becomes delivered,
 * rejected or no reply. A signal mask is set before the queue is built, and a watcher thread turns
 * SIGINT or SIGTERM into a stop of the queue. Built without QAX_WITH_NATS, the options still
 * parse, but both entry points only report an error.
 */
#include "NatsCommands.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <qaxhl7/RawMessage.h>
#include <qaxhl7/Senders.h>

#ifdef QAX_WITH_NATS
#include <qaxhl7/JetStreamMessageStore.h>
#include <qaxhl7/JetStreamQueue.h>
#endif

namespace qax::cli {

void AddNatsStoreOptions(CLI::App& command, NatsStoreOptions& options) {
    auto* to = command.add_option(
        "--to", options.to,
        "nats://HOST:PORT[,...]: keep each message in a JetStream stream instead of a folder");
    auto* stream = command.add_option("--stream", options.stream, "the stream of --to")->needs(to);
    // --to and --stream need each other, so neither can be given alone. --replicas hangs on
    // --create-stream, since it matters only for a stream made here.
    to->needs(stream);
    command
        .add_option("--subject", options.subject,
                    "subject template of --to (default hl7.in.{MSH-3}.{MSH-9.1}.{MSH-9.2})")
        ->needs(to);
    auto* create = command
                       .add_flag("--create-stream", options.create_stream,
                                 "create the stream of --to when missing")
                       ->needs(to);
    command.add_option("--replicas", options.replicas, "replicas of a stream created")
        ->check(CLI::Range(1, 5))
        ->needs(create)
        ->capture_default_str();
}

void AddNatsQueueOptions(CLI::App& command, NatsQueueOptions& options) {
    // FILE must already be on the command when this runs. Were it still required, parsing would
    // refuse --from without files before SendsFromQueue could judge the pair.
    if (CLI::Option* files = command.get_option_no_throw("FILE")) files->required(false);
    auto* from = command.add_option(
        "--from", options.from,
        "nats://HOST:PORT[,...]: deliver a JetStream stream's messages instead of files");
    auto* stream =
        command.add_option("--stream", options.stream, "the stream of --from")->needs(from);
    auto* consumer =
        command
            .add_option("--consumer", options.consumer, "its durable consumer (made if missing)")
            ->needs(from);
    from->needs(stream)->needs(consumer);
    command.add_option("--filter", options.filter, "subject filter of a consumer made")
        ->needs(from);
    command
        .add_option("--rejected", options.rejected,
                    "subject on which a message answered AE/AR is published with its answer")
        ->needs(from);
    command
        .add_option("--max-deliver", options.max_deliver,
                    "deliveries of one message at most, of a consumer made (-1: no limit)")
        ->needs(from)
        ->capture_default_str();
    // The count sets both the queue's workers and the size of the client list in SendFromQueue, so
    // the lower bound of 1 leaves at least one of each.
    command.add_option("--connections", options.connections, "connections to the engine at once")
        ->check(CLI::Range(1, 64))
        ->needs(from)
        ->capture_default_str();
    command
        .add_option("--order-by", options.order_by,
                    "PLACE whose value keeps its messages in order (one patient's)")
        ->check(ReadsAs<Place>)
        ->needs(from)
        ->capture_default_str();
    command.add_flag("--drain", options.drain, "stop once the consumer has nothing left")
        ->needs(from);
}

bool SendsFromQueue(const std::vector<std::string>& files, const NatsQueueOptions& options) {
    // Equal emptiness covers both errors: with files and --from both given it compares false with
    // false, with neither given true with true.
    if (files.empty() == options.from.empty()) {
        throw CLI::ValidationError("FILE, --from",
                                   "send takes files or --from, one of the two and not both");
    }
    return !options.from.empty();
}

#ifdef QAX_WITH_NATS

namespace {

NatsConnection::Settings ConnectionTo(const std::string& servers) {
    NatsConnection::Settings settings;
    settings.Servers = servers;
    return settings;
}

// A connection to the engine with the settings of `model`, sending bytes as they are.
std::unique_ptr<TTcpClient> ClientLike(const TTcpClient& model) {
    // The settings are copied one by one into a fresh client, so a setting not listed here keeps
    // its default on the queue's connections, whatever `model` holds.
    auto client = std::make_unique<TTcpClient>();
    client->Host = model.Host;
    client->Port = model.Port;
    client->ConnectTimeout = model.ConnectTimeout;
    client->ReadTimeout = model.ReadTimeout;
    client->MaxReplyLength = model.MaxReplyLength;
    client->SendDelay = model.SendDelay;
    client->Tls = model.Tls;
    client->Charset = WireCharset::Bytes;
    return client;
}

// What the engine's answer to one message makes of it in the queue.
JetStreamQueue::Result Delivery(TTcpClient& client, std::string_view bytes) {
    const SendResult sent = Send(client, bytes, SendConnection::Kept);
    JetStreamQueue::Result result;
    // A failed send and a missing answer both count as NoReply, told apart by the reason. They are
    // ruled out first, so that Positive is asked only about an answer that came.
    if (sent.Failed() || !sent.Replied()) {
        result.Kind = JetStreamQueue::Outcome::NoReply;
        result.Reason = sent.Failed() ? sent.Error : "no reply";
    } else if (sent.Positive()) {
        result.Kind = JetStreamQueue::Outcome::Delivered;
    } else {
        result.Kind = JetStreamQueue::Outcome::Rejected;
        result.Acknowledgment = sent.ReplyBytes;
        // Code AE with the text "unknown patient" gives "AE: unknown patient"; without a text the
        // code stands alone.
        result.Reason = sent.Code + (sent.Text.empty() ? "" : ": " + sent.Text);
    }
    return result;
}

// SIGINT and SIGTERM blocked in this thread and in those it starts from now on
// (the client's), so that only a SignalWatcher takes them; unblocked when done.
class SignalMask {
public:
    SignalMask() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        // The former mask is kept in before_, so the destructor restores exactly what this thread
        // had. A thread inherits the mask when it is created, so those started earlier are not
        // covered.
        pthread_sigmask(SIG_BLOCK, &signals_, &before_);
    }
    ~SignalMask() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalMask(const SignalMask&) = delete;
    SignalMask& operator=(const SignalMask&) = delete;

    const sigset_t& Signals() const noexcept { return signals_; }

private:
    sigset_t signals_{};
    sigset_t before_{};
};

// A thread that calls `stop` when SIGINT or SIGTERM comes, until it is destroyed.
class SignalWatcher {
public:
    // The thread takes one signal and ends. It holds `mask` by reference, so the mask must outlive
    // the watcher; it must also be set already, since sigwait needs its signals blocked.
    SignalWatcher(const SignalMask& mask, std::function<void()> stop)
        : thread_([this, &mask, stop = std::move(stop)] {
              int signal = 0;
              sigwait(&mask.Signals(), &signal);
              signalled_ = true;
              if (!done_) stop();
          }) {}
    ~SignalWatcher() {
        // Set before the wake-up, so that the thread, back from sigwait, sees it and does not call
        // stop for a signal sent only to end it.
        done_ = true;
        // Wakes the thread (SIGTERM is blocked everywhere, so it alone takes it).
        if (!signalled_) pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> signalled_{false};
    // Declared last because members are initialised in this order: the thread starts at once and
    // uses both flags, which must exist by then.
    std::thread thread_;
};

}  // namespace

std::unique_ptr<MessageStore> NatsStoreOf(const NatsStoreOptions& options) {
    JetStreamStore::Settings settings;
    settings.Connection = ConnectionTo(options.to);
    settings.Stream = options.stream;
    // An empty subject leaves the default of Settings in place instead of overwriting it.
    if (!options.subject.empty()) settings.Subject = options.subject;
    settings.CreateStream = options.create_stream;
    settings.Replicas = options.replicas;
    return std::make_unique<JetStreamMessageStore>(std::move(settings));
}

int SendFromQueue(const NatsQueueOptions& options, const TTcpClient& client) {
    try {
        // Comes before the clients and the queue, so that threads started by them inherit the
        // blocked signals, and is destroyed after them.
        const SignalMask mask;
        JetStreamQueue::Settings settings;
        settings.Connection = ConnectionTo(options.from);
        settings.Stream = options.stream;
        settings.Consumer = options.consumer;
        settings.Filter = options.filter;
        settings.RejectedSubject = options.rejected;
        settings.MaxDeliver = options.max_deliver;
        settings.Workers = options.connections;
        std::vector<std::unique_ptr<TTcpClient>> clients;
        // The handler indexes this list by worker number: with 4 connections it holds clients 0 to
        // 3 and Workers is 4. The list is declared before the queue, whose handler refers to it,
        // and so outlives it.
        for (int i = 0; i < options.connections; ++i) clients.push_back(ClientLike(client));
        const Place order_by = Place::Parse(options.order_by);
        JetStreamQueue queue(
            settings,
            [&clients](const JetStreamQueue::Message& message, int worker) {
                return Delivery(*clients[static_cast<std::size_t>(worker)], message.Bytes);
            },
            [order_by](std::string_view bytes) {
                // The ordering key is the decoded value at order_by, PID-3.1 unless another place
                // is given. The bytes come as a view, so RawMessage gets a string of its own.
                return RawMessage(std::string(bytes)).Decoded(order_by);
            });
        std::mutex log_mutex;
        queue.Log = [&log_mutex](const std::string& line) {
            // Keeps lines whole when several threads log at once.
            const std::lock_guard lock(log_mutex);
            std::cerr << line << std::endl;
        };
        JetStreamQueue::Totals totals;
        {
            // The scope ends the watcher as soon as Run returns or throws: its thread is joined
            // while the queue it may stop still exists, and before the clients disconnect.
            const SignalWatcher watcher(mask, [&queue] { queue.Stop(); });
            totals = queue.Run(options.drain);
        }
        for (const auto& each : clients) each->Disconnect();
        std::cerr << "delivered " << totals.Delivered << ", rejected " << totals.Rejected
                  << ", retries " << totals.Retries << ", given back " << totals.GivenBack
                  << std::endl;
        // Rejected messages and retries show in the totals but do not change the status; only an
        // exception gives 1.
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << '\n';
        return 1;
    }
}

#else

namespace {

// Being noreturn, it lets NatsStoreOf below do without a return statement.
[[noreturn]] void WithoutNats() {
    throw std::runtime_error("this qaxhl7 was built without the NATS component (libnats-dev)");
}

}  // namespace

std::unique_ptr<MessageStore> NatsStoreOf(const NatsStoreOptions&) {
    WithoutNats();
}

int SendFromQueue(const NatsQueueOptions&, const TTcpClient&) {
    // Reports the error and returns 1, as the NATS build does on an exception, whereas NatsStoreOf
    // throws and leaves the report to its caller.
    std::cerr << "error: this qaxhl7 was built without the NATS component (libnats-dev)\n";
    return 1;
}

#endif

}  // namespace qax::cli
