/*
 * Publishes received messages to a JetStream stream without waiting for the answer, and tells each
 * message's callback how it went. The constructor connects, opens a JetStream context and finds or
 * creates the stream. Keep then files the callback in a map under the message's pointer and hands
 * the message to the client. The acknowledgment handler, a failed publish or Close takes the
 * callback out under the mutex and calls it once the lock is released. Close must come before the
 * context is destroyed, and the context goes before the connection.
 */
#include <qaxhl7/JetStreamStore.h>

#include <openssl/evp.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "NatsCall.h"

namespace qax {

using nats_detail::Check;
using nats_detail::Describe;

namespace {

// A line break would end the header early, so "A\rB" becomes "A B". The cast keeps bytes from 0x80
// up, which a signed char would count as below ' '.
std::string HeaderValue(const std::string& value) {
    std::string text = value;
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = ' ';
    }
    return text;
}

natsConnection* ClientOf(const NatsConnection& connection) {
    return static_cast<natsConnection*>(connection.Handle());
}

}  // namespace

struct JetStreamStore::Impl {
    // `subjects` and `connection` read the member `settings`, since `given` is moved from by then;
    // `settings` must therefore stay declared ahead of them.
    explicit Impl(Settings given)
        : settings(std::move(given)), subjects(settings.Subject), connection(settings.Connection) {}

    void OpenStream();
    void CreateStream();
    void Publish(const ReceivedMessage& message, Kept kept);
    // Hands `message`'s callback its outcome; once, whichever of the client's
    // acknowledgment and a failed publish comes first.
    void Report(natsMsg* message, const std::string& error);
    static void OnAcknowledgment(jsCtx*, natsMsg* message, jsPubAck* acknowledgment,
                                 jsPubAckErr* failure, void* closure);

    Settings settings;
    SubjectTemplate subjects;
    jsCtx* context = nullptr;
    std::atomic<bool> closed{false};
    std::mutex mutex;
    std::unordered_map<natsMsg*, Kept> awaited;  // publishes awaiting their acknowledgment
    // Last, so that it closes first: no acknowledgment comes once the rest is gone.
    NatsConnection connection;
};

void JetStreamStore::Impl::OpenStream() {
    jsStreamInfo* info = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus status =
        js_GetStreamInfo(&info, context, settings.Stream.c_str(), nullptr, &code);
    if (status == NATS_OK) {
        jsStreamInfo_Destroy(info);
        return;
    }
    if (status != NATS_NOT_FOUND) Check(status, "JetStream stream " + settings.Stream, code);
    if (!settings.CreateStream) {
        throw ENatsError("JetStream has no stream " + settings.Stream +
                         ": create it with `nats stream add " + settings.Stream + " --subjects '" +
                         subjects.StreamSubjects() + "'`, or have it created (--create-stream)");
    }
    CreateStream();
}

void JetStreamStore::Impl::CreateStream() {
    jsStreamConfig config;
    Check(jsStreamConfig_Init(&config), "JetStream stream settings");
    // `config` holds bare pointers into this string and into `settings`, so both must last until
    // js_AddStream returns.
    const std::string subject = subjects.StreamSubjects();
    const char* subject_list[] = {subject.c_str()};
    config.Name = settings.Stream.c_str();
    config.Subjects = subject_list;
    config.SubjectsLen = 1;
    config.Storage = js_FileStorage;
    config.Replicas = settings.Replicas;
    // The client counts in nanoseconds: a window of 2000 ms becomes 2,000,000,000.
    config.Duplicates = std::chrono::nanoseconds(settings.DuplicateWindow).count();
    jsStreamInfo* info = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    Check(js_AddStream(&info, context, &config, nullptr, &code),
          "cannot create JetStream stream " + settings.Stream, code);
    jsStreamInfo_Destroy(info);
}

void JetStreamStore::Impl::Report(natsMsg* message, const std::string& error) {
    Kept kept;
    {
        // Finding and erasing under one lock lets a single caller win; a second Report for the
        // same message finds nothing and returns.
        std::lock_guard lock(mutex);
        auto found = awaited.find(message);
        if (found == awaited.end()) return;
        kept = std::move(found->second);
        awaited.erase(found);
    }
    // Called without the lock: a callback that calls Keep again would otherwise lock the mutex
    // twice on one thread.
    kept(error);
}

void JetStreamStore::Impl::OnAcknowledgment(jsCtx*, natsMsg* message, jsPubAck* acknowledgment,
                                            jsPubAckErr* failure, void* closure) {
    auto* self = static_cast<Impl*>(closure);
    if (acknowledgment != nullptr) {
        self->Report(message, "");
    } else {
        std::string why = "JetStream did not acknowledge it: ";
        why += failure == nullptr ? "no answer" : Describe(failure->Err, failure->ErrCode);
        if (failure != nullptr && failure->ErrText != nullptr && *failure->ErrText != '\0' &&
            why.find(failure->ErrText) == std::string::npos) {
            why += std::string(" (") + failure->ErrText + ")";
        }
        self->Report(message, why);
    }
    // The client leaves the message to its handler to destroy. This comes after Report, because
    // the pointer is the map's key: freed earlier, its address could be reused by a new message
    // while the old entry still stands.
    natsMsg_Destroy(message);
}

void JetStreamStore::Impl::Publish(const ReceivedMessage& message, Kept kept) {
    if (closed) return kept("the JetStream store is closed");
    if (!connection.Connected()) return kept("no NATS server reachable");
    const std::string subject = subjects.SubjectOf(message);
    natsMsg* published = nullptr;
    natsStatus status = natsMsg_Create(&published, subject.c_str(), nullptr, message.Bytes.data(),
                                       static_cast<int>(message.Bytes.size()));
    const std::pair<const char*, const std::string*> headers[] = {
        {"HL7-MSH-9", &message.MessageType},
        {"HL7-MSH-10", &message.ControlId},
        {"HL7-Peer", &message.Peer},
        {"HL7-Received", &message.ReceivedAt},
        {"HL7-Charset", &message.CharacterSet}};
    for (const auto& [name, value] : headers) {
        if (status == NATS_OK)
            status = natsMsgHeader_Set(published, name, HeaderValue(*value).c_str());
    }
    if (status != NATS_OK) {
        natsMsg_Destroy(published);
        return kept("cannot make the NATS message: " + Describe(status));
    }
    const std::string id = MessageId(message);
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MsgId = id.c_str();
    // The server refuses the publish if the subject belongs to another stream, rather than storing
    // it there.
    options.ExpectStream = settings.Stream.c_str();
    options.MaxWait = settings.PublishTimeout.count();
    // js_PublishMsgAsync sets `published` to null when it succeeds, so the key is a copy of the
    // pointer.
    natsMsg* const key = published;
    {
        // Filed before publishing, since the acknowledgment may arrive on another thread before
        // js_PublishMsgAsync returns; Report would then find no entry and the outcome would be
        // lost.
        std::lock_guard lock(mutex);
        awaited.emplace(key, std::move(kept));
    }
    // Once the client took the message, the acknowledgment handler reports it;
    // else the message is still this function's to report and destroy.
    status = js_PublishMsgAsync(context, &published, &options);
    if (status != NATS_OK) Report(key, "cannot publish to JetStream: " + Describe(status));
    natsMsg_Destroy(published);
}

JetStreamStore::JetStreamStore(Settings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {
    jsOptions options;
    Check(jsOptions_Init(&options), "JetStream options");
    // With MaxPending publishes unanswered, the next one blocks for up to StallWait and then
    // fails, which Publish reports to its callback.
    options.PublishAsync.MaxPending = impl_->settings.MaxPending;
    options.PublishAsync.StallWait = impl_->settings.PublishTimeout.count();
    options.PublishAsync.AckHandler = &Impl::OnAcknowledgment;
    // The handler gets a bare pointer to Impl, whose address stays the same because it lives on
    // the heap.
    options.PublishAsync.AckHandlerClosure = impl_.get();
    Check(natsConnection_JetStream(&impl_->context, ClientOf(impl_->connection), &options),
          "JetStream");
    try {
        impl_->OpenStream();
    } catch (...) {
        // A constructor that throws runs no destructor, so the context is freed here, before
        // `impl_` goes and closes the connection.
        jsCtx_Destroy(impl_->context);
        throw;
    }
}

JetStreamStore::~JetStreamStore() {
    Close();
    jsCtx_Destroy(impl_->context);
}

void JetStreamStore::Keep(const ReceivedMessage& message, Kept kept) {
    impl_->Publish(message, std::move(kept));
}

void JetStreamStore::Close() {
    // The first caller does the work; a later one returns at once, even while the first is still
    // waiting.
    if (impl_->closed.exchange(true)) return;
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MaxWait = impl_->settings.PublishTimeout.count();
    // The result can be ignored: after a timeout the unanswered publishes are still in `awaited`,
    // and the steps below fail them.
    js_PublishAsyncComplete(impl_->context, &options);
    // What the client still awaits gets no acknowledgment any more. (The client
    // holds no pending list before its first publish, and must not be asked for it.)
    bool awaiting = false;
    {
        std::lock_guard lock(impl_->mutex);
        awaiting = !impl_->awaited.empty();
    }
    natsMsgList pending{};
    // The list takes its messages over from the client, so the handler does not come for them;
    // they are destroyed with the list.
    if (awaiting && js_PublishAsyncGetPendingList(&pending, impl_->context) == NATS_OK) {
        for (int i = 0; i < pending.Count; ++i) {
            impl_->Report(pending.Msgs[i], "the store closed before JetStream acknowledged it");
        }
        natsMsgList_Destroy(&pending);
    }
    std::unordered_map<natsMsg*, Kept> unanswered;
    {
        std::lock_guard lock(impl_->mutex);
        // The swap empties the map under the lock and the callbacks run outside it. The keys may
        // point to destroyed messages by now, so just the callbacks are used.
        unanswered.swap(impl_->awaited);
    }
    for (auto& [message, kept] : unanswered) kept("the store closed before JetStream answered");
}

const NatsConnection& JetStreamStore::Connection() const noexcept {
    return impl_->connection;
}

const std::string& JetStreamStore::Stream() const noexcept {
    return impl_->settings.Stream;
}

std::string JetStreamStore::MessageId(const ReceivedMessage& message) {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
    // Without the lengths, "AB" then "C" would hash like "A" then "BC"; with them the input is
    // "2:AB1:C" against "1:A2:BC".
    for (const std::string* part : {&message.SendingApp, &message.ControlId, &message.Bytes}) {
        const std::string length = std::to_string(part->size()) + ":";
        EVP_DigestUpdate(digest, length.data(), length.size());
        EVP_DigestUpdate(digest, part->data(), part->size());
    }
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(digest, sum, &size);
    EVP_MD_CTX_free(digest);
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: 0x3f gives "3f", and the 32 bytes of a SHA-256 give 64 characters.
        id += kHex[sum[i] >> 4];
        id += kHex[sum[i] & 0xf];
    }
    return id;
}

}  // namespace qax
