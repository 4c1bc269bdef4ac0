/*
 * Pulls messages from a durable JetStream consumer and delivers them through a caller's function
 * on several worker threads. Run fetches on the calling thread; Dispatch puts each message in one
 * worker's deque, and Work takes them from the front and has Handle try until the message is
 * acknowledged, terminated as rejected, or given back on a stop. One mutex and one condition
 * variable join the fetching thread, the workers and Stop. The constructor must have subscribed
 * before Run, and Run must have returned before the queue is destroyed.
 */
#include <qaxhl7/JetStreamQueue.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "NatsCall.h"

namespace qax {

using nats_detail::Check;
using nats_detail::Describe;
using Clock = std::chrono::steady_clock;

namespace {

// A text as one header value: '%', CR and LF written as %25, %0D and %0A (the
// acknowledgment's segments are separated by CR), so that it reads back exactly.
std::string HeaderText(std::string_view text) {
    std::string value;
    for (char c : text) {
        // Escaping % itself keeps the text reversible: 50% followed by CR becomes 50%25%0D, while
        // a literal %0D becomes %250D.
        if (c == '%') {
            value += "%25";
        } else if (c == '\r') {
            value += "%0D";
        } else if (c == '\n') {
            value += "%0A";
        } else {
            value += c;
        }
    }
    return value;
}

// JetStream takes its durations as 64-bit nanoseconds: 30000 ms becomes 30000000000.
std::int64_t Nanoseconds(std::chrono::milliseconds duration) {
    return std::chrono::nanoseconds(duration).count();
}

}  // namespace

struct JetStreamQueue::Impl {
    Impl(Settings given, Deliver deliver_with, KeyOf key)
        : settings(std::move(given)),
          deliver(std::move(deliver_with)),
          key_of(std::move(key)),
          workers(static_cast<std::size_t>(std::max(1, settings.Workers))),
          connection(settings.Connection) {}

    void Subscribe();
    void FindOrCreateConsumer();
    void Fetch(bool drain);
    void Dispatch(natsMsg* message);
    bool Idle();
    void Work(int worker);
    void Handle(natsMsg* message, int worker);
    std::string PublishRejected(const Message& taken, const Result& result);
    bool WaitBeforeRetry(int worker, natsMsg* current, int attempt);
    void KeepHeld(int worker, natsMsg* current);
    void GiveBack(natsMsg* message, const std::string& why);
    void Note(const std::string& line);

    // Declared ahead of workers and connection, which are initialised from it; members are built
    // in declaration order.
    Settings settings;
    Deliver deliver;
    KeyOf key_of;
    Logger* log = nullptr;
    jsCtx* context = nullptr;
    natsSubscription* subscription = nullptr;

    // The messages waiting for one thread, oldest first, and when that thread last reported
    // progress on them. The message being handled has already left the deque.
    struct Worker {
        std::deque<natsMsg*> held;
        Clock::time_point last_progress = Clock::now();
    };
    // Guards the deques and progress times of the workers, held, next_worker, stopping and
    // fetched_all. The totals are atomic because Handle raises them without this lock.
    std::mutex mutex;
    // Shared by waits with different conditions (room to fetch, work to do, stopping), so a change
    // is announced with notify_all: notify_one could wake a thread that it does not concern.
    std::condition_variable changed;
    // Sized once in the constructor and not resized afterwards, so the references that the threads
    // keep to their own element stay valid.
    std::vector<Worker> workers;
    std::size_t held = 0;  // messages fetched and not yet finished, in every worker
    std::size_t next_worker = 0;
    bool stopping = false;
    bool fetched_all = false;

    std::atomic<std::uint64_t> delivered{0}, rejected{0}, retries{0}, given_back{0};
    // Lets one thread at a time call the logger. It may be taken while mutex is held, as when a
    // stopping worker gives messages back, so the logger must not call Stop, which locks mutex.
    std::mutex log_mutex;
    // Last, so that it closes first.
    NatsConnection connection;
};

void JetStreamQueue::Impl::Note(const std::string& line) {
    if (log == nullptr || !*log) return;
    std::lock_guard lock(log_mutex);
    (*log)(line);
}

void JetStreamQueue::Impl::FindOrCreateConsumer() {
    jsStreamInfo* stream = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    natsStatus status = js_GetStreamInfo(&stream, context, settings.Stream.c_str(), nullptr, &code);
    // The stream must exist beforehand: unlike the consumer, it is not created here.
    if (status == NATS_NOT_FOUND) throw ENatsError("JetStream has no stream " + settings.Stream);
    Check(status, "JetStream stream " + settings.Stream, code);
    jsStreamInfo_Destroy(stream);

    jsConsumerInfo* info = nullptr;
    status = js_GetConsumerInfo(&info, context, settings.Stream.c_str(), settings.Consumer.c_str(),
                                nullptr, &code);
    // An existing consumer is used as it stands; the acknowledgment wait, delivery limit and
    // filter below apply only when the consumer is created here.
    if (status == NATS_OK) return jsConsumerInfo_Destroy(info);
    if (status != NATS_NOT_FOUND) Check(status, "JetStream consumer " + settings.Consumer, code);
    jsConsumerConfig config;
    jsConsumerConfig_Init(&config);
    // The configuration borrows pointers into settings, which outlive the call that creates the
    // consumer.
    config.Durable = settings.Consumer.c_str();
    config.AckPolicy = js_AckExplicit;
    config.AckWait = Nanoseconds(settings.AckWait);
    config.MaxDeliver = settings.MaxDeliver;
    if (!settings.Filter.empty()) config.FilterSubject = settings.Filter.c_str();
    Check(js_AddConsumer(&info, context, settings.Stream.c_str(), &config, nullptr, &code),
          "cannot create JetStream consumer " + settings.Consumer, code);
    jsConsumerInfo_Destroy(info);
}

void JetStreamQueue::Impl::Subscribe() {
    Check(natsConnection_JetStream(&context, static_cast<natsConnection*>(connection.Handle()),
                                   nullptr),
          "JetStream");
    // Comes before the subscription because that binds to a consumer by name.
    FindOrCreateConsumer();
    jsSubOptions options;
    jsSubOptions_Init(&options);
    options.Stream = settings.Stream.c_str();
    options.Consumer = settings.Consumer.c_str();
    jsErrCode code = static_cast<jsErrCode>(0);
    Check(js_PullSubscribe(&subscription, context, settings.Filter.c_str(),
                           settings.Consumer.c_str(), nullptr, &options, &code),
          "JetStream consumer " + settings.Consumer, code);
}

// Whether the consumer has nothing left: nothing held here, none pending, none
// delivered and awaiting an acknowledgment (here or in another process).
bool JetStreamQueue::Impl::Idle() {
    {
        std::lock_guard lock(mutex);
        if (held != 0) return false;
    }
    jsConsumerInfo* info = nullptr;
    if (js_GetConsumerInfo(&info, context, settings.Stream.c_str(), settings.Consumer.c_str(),
                           nullptr, nullptr) != NATS_OK) {
        // A failed query counts as not idle, so a draining run goes on fetching instead of ending
        // with messages possibly left.
        return false;
    }
    const bool idle = info->NumPending == 0 && info->NumAckPending == 0;
    jsConsumerInfo_Destroy(info);
    return idle;
}

// With a key function, messages of equal key go to the same worker and so are handled in the order
// fetched, one finishing before the next starts. Without one they go round the workers in turn.
// The key is computed before the lock is taken, so a slow key function does not hold up the
// workers.
void JetStreamQueue::Impl::Dispatch(natsMsg* message) {
    std::size_t worker = 0;
    if (key_of) {
        const std::string_view bytes(natsMsg_GetData(message),
                                     static_cast<std::size_t>(natsMsg_GetDataLength(message)));
        worker = std::hash<std::string>{}(key_of(bytes)) % workers.size();
    }
    std::lock_guard lock(mutex);
    if (!key_of) worker = next_worker++ % workers.size();
    workers[worker].held.push_back(message);
    ++held;
    changed.notify_all();
}

void JetStreamQueue::Impl::Fetch(bool drain) {
    // Limits how far fetching runs ahead of delivery. With a batch of 10 and 4 workers it pauses
    // at 80 messages held; as the test precedes the fetch, 79 held can still grow to 89.
    const std::size_t most_held =
        static_cast<std::size_t>(std::max(1, settings.Batch)) * workers.size() * 2;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopping || held < most_held; });
            if (stopping) return;
        }
        natsMsgList list{};
        jsErrCode code = static_cast<jsErrCode>(0);
        const natsStatus status = natsSubscription_Fetch(&list, subscription, settings.Batch,
                                                         settings.FetchWait.count(), &code);
        for (int i = 0; i < list.Count; ++i) {
            Dispatch(list.Msgs[i]);
            // The worker now owns the message; clearing the entry keeps the list's destruction
            // from freeing it too.
            list.Msgs[i] = nullptr;
        }
        natsMsgList_Destroy(&list);
        if (status == NATS_OK) continue;
        if (status == NATS_TIMEOUT) {
            // A timeout only means that nothing arrived within the fetch wait. Messages may still
            // be in work or awaiting acknowledgment, so a draining run ends only once Idle agrees.
            if (drain && Idle()) return;
            continue;
        }
        Note("fetch from JetStream consumer " + settings.Consumer +
             " failed: " + Describe(status, code));
        // Pauses before fetching again so that a lasting failure does not spin; Stop cuts the
        // pause short.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, settings.Connection.ReconnectWait, [&] { return stopping; });
    }
}

void JetStreamQueue::Impl::GiveBack(natsMsg* message, const std::string& why) {
    // A negative acknowledgment lets JetStream deliver the message again without waiting for the
    // acknowledgment wait to run out. The caller still has to destroy the message.
    natsMsg_Nak(message, nullptr);
    ++given_back;
    Note("message " + std::to_string(natsMsg_GetSequence(message)) + " given back: " + why);
}

// Tells JetStream that the messages this worker holds are in progress, so that it
// does not deliver them again while they wait their turn; at most every third
// of the acknowledgment wait.
void JetStreamQueue::Impl::KeepHeld(int worker, natsMsg* current) {
    std::lock_guard lock(mutex);
    Worker& mine = workers[static_cast<std::size_t>(worker)];
    // With an acknowledgment wait of 30 s, calls less than 10 s after the last report return at
    // once, so it can be called freely after each message and each slice of a wait.
    if (Clock::now() - mine.last_progress < settings.AckWait / 3) return;
    if (current != nullptr) natsMsg_InProgress(current, nullptr);
    for (natsMsg* message : mine.held) natsMsg_InProgress(message, nullptr);
    mine.last_progress = Clock::now();
}

// Waits before the next try of `current`; false when stopped meanwhile.
bool JetStreamQueue::Impl::WaitBeforeRetry(int worker, natsMsg* current, int attempt) {
    // Attempts count from 1 and the last delay repeats: with delays of 1, 5 and 30 s, attempt 2
    // waits 5 s and attempt 7 waits 30 s. With no delays the index is computed but not used, and
    // each wait is 1 s.
    const std::size_t step =
        std::min<std::size_t>(static_cast<std::size_t>(attempt) - 1, settings.Backoff.size() - 1);
    const Clock::time_point until =
        Clock::now() +
        (settings.Backoff.empty() ? std::chrono::milliseconds(1000) : settings.Backoff[step]);
    while (Clock::now() < until) {
        // Has to run before the lock below, since it locks the same mutex itself.
        KeepHeld(worker, current);
        std::unique_lock lock(mutex);
        // Sleeps in slices so that progress can be reported in between: a 25 s wait under a 30 s
        // acknowledgment wait is slept as about 10, 10 and 5 s.
        const auto slice = std::min<Clock::duration>(until - Clock::now(), settings.AckWait / 3);
        if (changed.wait_for(lock, slice, [&] { return stopping; })) return false;
    }
    return true;
}

void JetStreamQueue::Impl::Work(int worker) {
    Worker& mine = workers[static_cast<std::size_t>(worker)];
    for (;;) {
        natsMsg* message = nullptr;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopping || !mine.held.empty() || fetched_all; });
            // An empty deque gets past the wait only when stopping or when fetching has ended, so
            // after a drain the worker finishes its messages before leaving, while a stop leaves
            // them for the loop at the end.
            if (stopping || mine.held.empty()) break;
            message = mine.held.front();
            mine.held.pop_front();
        }
        // Runs without the lock, as delivery and its retries may take long; the fetching thread
        // can go on adding to the deque meanwhile.
        Handle(message, worker);
        natsMsg_Destroy(message);
        {
            std::lock_guard lock(mutex);
            // Lowered only now, so that a message still being handled counts against the fetch
            // limit and keeps Idle from reporting an empty queue.
            --held;
            changed.notify_all();
        }
        KeepHeld(worker, nullptr);
    }
    std::lock_guard lock(mutex);
    for (natsMsg* message : mine.held) {
        GiveBack(message, "stopping");
        natsMsg_Destroy(message);
        --held;
    }
    mine.held.clear();
}

// Publishes a rejected message's bytes, with the engine's acknowledgment, to the
// rejected subject and waits for JetStream to have it; "" once it has, else why
// not. Its id is the stream and sequence, so that publishing it again stores it once.
std::string JetStreamQueue::Impl::PublishRejected(const Message& taken, const Result& result) {
    natsMsg* copy = nullptr;
    natsStatus status = natsMsg_Create(&copy, settings.RejectedSubject.c_str(), nullptr,
                                       taken.Bytes.data(), static_cast<int>(taken.Bytes.size()));
    const std::string subject(taken.Subject);
    const std::pair<const char*, std::string> headers[] = {
        {"HL7-Ack", HeaderText(result.Acknowledgment)},
        {"HL7-Reason", HeaderText(result.Reason)},
        {"HL7-Subject", subject},
        {"HL7-Sequence", std::to_string(taken.Sequence)}};
    for (const auto& [name, value] : headers) {
        // After a first failure the remaining steps are skipped, and that status reaches the
        // single return below, past the clean-up.
        if (status == NATS_OK) status = natsMsgHeader_Set(copy, name, value.c_str());
    }
    // Sequence 42 of a stream named LAB gives LAB-42. JetStream drops a repeated id only within
    // the receiving stream's duplicate window.
    const std::string id = settings.Stream + "-" + std::to_string(taken.Sequence);
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MsgId = id.c_str();
    jsPubAck* acknowledgment = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    if (status == NATS_OK) status = js_PublishMsg(&acknowledgment, context, copy, &options, &code);
    jsPubAck_Destroy(acknowledgment);
    natsMsg_Destroy(copy);
    if (status == NATS_OK) return "";
    return "cannot publish it to " + settings.RejectedSubject + ": " + Describe(status, code);
}

// Delivers `message` until it is delivered or rejected, or the queue stops.
void JetStreamQueue::Impl::Handle(natsMsg* message, int worker) {
    Message taken;
    // Views into the message, not copies: they stay valid because Work destroys the message only
    // after Handle returns.
    taken.Bytes = std::string_view(natsMsg_GetData(message),
                                   static_cast<std::size_t>(natsMsg_GetDataLength(message)));
    taken.Subject = natsMsg_GetSubject(message);
    jsMsgMetaData* meta = nullptr;
    if (natsMsg_GetMetaData(&meta, message) == NATS_OK) {
        taken.Sequence = meta->Sequence.Stream;
        taken.Deliveries = meta->NumDelivered;
        jsMsgMetaData_Destroy(meta);
    }
    for (;;) {
        Result result;
        try {
            result = deliver(taken, worker);
        } catch (const std::exception& error) {
            // An exception from the delivery function counts as no reply, so the message is tried
            // again and the thread lives on.
            result = Result{Outcome::NoReply, "", error.what()};
        }
        if (result.Kind == Outcome::Delivered) {
            // Acknowledged only after delivery, so a process that ends in between gets the message
            // again: delivery is at least once.
            natsMsg_Ack(message, nullptr);
            ++delivered;
            return;
        }
        if (result.Kind == Outcome::Rejected) {
            // Without a rejected subject the failure is empty and the message is terminated
            // without a copy. With one, termination waits for the copy to be stored; if that
            // fails, the next round delivers the message again before publishing.
            const std::string failure =
                settings.RejectedSubject.empty() ? "" : PublishRejected(taken, result);
            if (failure.empty()) {
                // Ends redelivery for good, where a negative acknowledgment would bring the
                // message back.
                natsMsg_Term(message, nullptr);
                ++rejected;
                Note("message " + std::to_string(taken.Sequence) + " rejected: " + result.Reason);
                return;
            }
            result.Reason = "rejected, and " + failure;
        }
        if (!WaitBeforeRetry(worker, message, taken.Attempt)) {
            return GiveBack(message, "stopping after: " + result.Reason);
        }
        ++taken.Attempt;
        ++retries;
    }
}

JetStreamQueue::JetStreamQueue(Settings settings, Deliver deliver, KeyOf key_of)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(deliver), std::move(key_of))) {
    // Keeps the address, not the logger, so one assigned after construction is used too; Note
    // skips the line while it is unset.
    impl_->log = &Log;
    try {
        impl_->Subscribe();
    } catch (...) {
        // The destructor does not run when a constructor throws, so whatever Subscribe had already
        // made is released here, while the connection in impl_ is still open.
        if (impl_->subscription != nullptr) natsSubscription_Destroy(impl_->subscription);
        if (impl_->context != nullptr) jsCtx_Destroy(impl_->context);
        throw;
    }
}

JetStreamQueue::~JetStreamQueue() {
    // Both handles go before impl_, and with it the connection they were made from, is destroyed.
    natsSubscription_Destroy(impl_->subscription);
    jsCtx_Destroy(impl_->context);
}

// Blocks until Stop is called or, when draining, until the consumer is idle. Neither stopping nor
// fetched_all is cleared again, so a queue serves for one run.
JetStreamQueue::Totals JetStreamQueue::Run(bool drain) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < impl_->workers.size(); ++i) {
        threads.emplace_back([this, i] { impl_->Work(static_cast<int>(i)); });
    }
    impl_->Fetch(drain);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->fetched_all = true;
        impl_->changed.notify_all();
    }
    // The totals are read after the joins, when no worker can raise them any more.
    for (std::thread& thread : threads) thread.join();
    return Totals{impl_->delivered, impl_->rejected, impl_->retries, impl_->given_back};
}

// Can be called from another thread while Run blocks. It does not interrupt a fetch or delivery
// under way; those finish first, and Run returns after them. Setting the flag under the mutex
// keeps a thread from missing it between testing its condition and going to sleep.
void JetStreamQueue::Stop() {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->changed.notify_all();
}

const NatsConnection& JetStreamQueue::Connection() const noexcept {
    return impl_->connection;
}

}  // namespace qax
