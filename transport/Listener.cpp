/*
 * Accepts MLLP connections, plain or over TLS, and runs each as a loop: frame in, handler called,
 * reply out. The listener's own work runs on one strand and each connection on another, so only
 * the shared set of connections and the log take a lock. That set keeps a connection alive while
 * its frame is with the handler and no operation is pending. The caller opens, then runs; the
 * running call returns once a stop has closed the acceptor and the connections have ended by
 * themselves or been cut off at the stop limit.
 */
#include <qaxhl7/Listener.h>

#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "CloseOnExec.h"
#include "TlsContext.h"

namespace qax {

using asio::ip::tcp;
using std::chrono::milliseconds;

namespace {

// "address:port" of the socket's peer ("[address]:port" for IPv6).
std::string PeerOf(const tcp::socket& socket) {
    asio::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    // The peer may already be gone between the accept and this call; a placeholder keeps the log
    // lines usable without throwing.
    if (ec) return "unknown peer";
    const std::string address = peer.address().to_string();
    const std::string port = std::to_string(peer.port());
    return peer.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

// Lets plain and TLS connections, two different template instances, sit in one set and be stopped
// alike. BeginStop lets a pending answer out first, Abort does not wait for it.
class ConnectionBase {
public:
    virtual ~ConnectionBase() = default;
    // Both post their work onto the connection's strand.
    virtual void BeginStop() = 0;
    virtual void Abort() = 0;
};

// The listener's state. The acceptor, the timers and the signals are used on
// `strand` only; the set of connections from any thread, under `mutex`.
struct Core {
    Core(TMllpListener::FrameHandler h, bool plain_handler)
        : handler(std::move(h)), closes_on_overflow(plain_handler) {}

    // `log` is tested without the lock because Run sets it before any thread serves the
    // io_context. The mutex then makes calls from different strands take turns.
    void Log(const std::string& line) {
        if (!log) return;
        const std::lock_guard lock(log_mutex);
        try {
            log(line);
        } catch (...) {
            // A log that fails loses its line, never the connection.
        }
    }
    void Accept();
    template <class Stream>
    void Serve(Stream stream, const std::string& peer);
    void Shutdown();
    void Unregister(const std::shared_ptr<ConnectionBase>& connection);

    // Declared first, destroyed last: everything below uses it.
    asio::io_context io;
    TMllpListener::FrameHandler handler;
    bool closes_on_overflow;  // a Handler: a frame over the bound closes its connection
    asio::strand<asio::io_context::executor_type> strand{asio::make_strand(io)};
    tcp::acceptor acceptor{strand};
    asio::steady_timer retry{strand};       // waits before accepting again after an error
    asio::steady_timer stop_limit{strand};  // bounds the wait for answers on stop
    // Null unless StopOnSignal was called.
    std::unique_ptr<asio::signal_set> signals;
    // Null for plain connections; Accept chooses the stream type by it.
    std::unique_ptr<asio::ssl::context> tls;
    std::mutex mutex;
    std::set<std::shared_ptr<ConnectionBase>> connections;
    // Atomic because Unregister reads it from the connections' strands while Shutdown sets it on
    // the listener's.
    std::atomic<bool> stopping = false;
    std::mutex log_mutex;
    TMllpListener::Logger log;
    std::uint16_t bound_port = 0;
    // Settings taken by Run.
    std::size_t max_frame = kMllpMaxLength;
    std::size_t max_connections = 1024;
    // Zero or less sends the answer at once.
    milliseconds reply_delay{0};
    // Zero or less sets no limit.
    milliseconds idle_limit{0};
    milliseconds stop_wait{10000};
};

// One accepted connection, on a strand of its own: (TLS handshake,) reads a frame,
// has it handled, waits the reply delay, sends the reply, and so on until the
// peer closes, the connection stays idle too long or the listener stops. Frames
// already received are handled before reading more.
template <class Stream>
class Connection final : public ConnectionBase,
                         public std::enable_shared_from_this<Connection<Stream>> {
    static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

public:
    Connection(Core& core, Stream stream, std::string peer)
        : core_(core),
          stream_(std::move(stream)),
          idle_(stream_.get_executor()),
          delay_(stream_.get_executor()),
          reader_(core.max_frame, MllpFrameReader::Mode::Receive),
          peer_(std::move(peer)) {}

    asio::any_io_executor Executor() { return stream_.get_executor(); }

    void Start() {
        if constexpr (kTls) {
            phase_ = Phase::Handshake;
            // Bounds the whole handshake, so a client that connects and then stays silent does not
            // hold its place forever.
            ArmIdle();
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](const asio::error_code& ec) {
                                        self->Handshaken(ec);
                                    });
        } else {
            Next();
        }
    }

    void BeginStop() override {
        asio::post(stream_.get_executor(), [self = this->shared_from_this()] { self->OnStop(); });
    }
    void Abort() override {
        asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
            if (self->phase_ != Phase::Closed) {
                self->core_.Log(self->peer_ + ": connection closed on stop without its answer");
            }
            self->Close();
        });
    }

    // The handler's answer, on the strand.
    void Answer(std::string bytes) {
        // An answer that comes after the connection was closed, by Abort for example, finds
        // another phase and is dropped.
        if (phase_ != Phase::Handling) return;
        // An empty answer means no reply to this frame: nothing is written and the next frame is
        // taken up.
        if (bytes.empty()) {
            Next();
            return;
        }
        // Frames the answer for MLLP: a 3-byte answer goes out as 6 bytes, with the start byte
        // before it and the two end bytes after. The member holds them because async_write refers
        // to the buffer until it completes.
        out_.assign(1, kMllpStart);
        out_ += bytes;
        out_ += kMllpEnd;
        out_ += kMllpEndCr;
        if (core_.reply_delay.count() <= 0 || stopping_) {
            Write();
            return;
        }
        phase_ = Phase::Delaying;
        delay_.expires_after(core_.reply_delay);
        delay_.async_wait([self = this->shared_from_this()](const asio::error_code& ec) {
            // Cut short by a stop: the answer goes now.
            if (self->phase_ == Phase::Delaying && (!ec || self->stopping_)) self->Write();
        });
    }
    void CloseFromHandler() {
        if (phase_ == Phase::Handling) Close();
    }

private:
    // Tells which operation the connection is waiting for. Completions compare it on arrival,
    // since one that was already queued can still run after a close or a cancel. The usual cycle
    // is Reading, Handling, Delaying if a delay is set, Writing, then Reading again, or straight
    // to Handling if a whole frame is already waiting. Closed is final.
    enum class Phase { Start, Handshake, Reading, Handling, Delaying, Writing, Closed };

    // The handler's end of one frame, usable from any thread. It holds the connection weakly, so a
    // reply kept for long does not keep a closed connection alive, and an answer to a destroyed
    // one does nothing.
    struct Target final : TMllpListener::Reply::Target {
        explicit Target(std::weak_ptr<Connection> c) : connection(std::move(c)) {}
        void Answer(std::string text) override {
            // Only the first Answer or Close counts. The phase check alone would not do: a second
            // answer to frame 1 could arrive while frame 2 is being handled and be sent as its
            // reply.
            if (used.exchange(true)) return;
            if (const auto c = connection.lock()) {
                // Posted even when the handler answers before returning, so Answer runs after
                // Handle has finished and a run of waiting frames does not nest calls ever deeper.
                asio::post(c->stream_.get_executor(),
                           [c, t = std::move(text)]() mutable { c->Answer(std::move(t)); });
            }
        }
        void Close() override {
            if (used.exchange(true)) return;
            if (const auto c = connection.lock()) {
                asio::post(c->stream_.get_executor(), [c] { c->CloseFromHandler(); });
            }
        }
        std::weak_ptr<Connection> connection;
        std::atomic<bool> used = false;
    };

    tcp::socket& Socket() {
        if constexpr (kTls) {
            return stream_.next_layer();
        } else {
            return stream_;
        }
    }

    SSL* NativeTls() {
        if constexpr (kTls) {
            return stream_.native_handle();
        } else {
            return nullptr;
        }
    }

    void Handshaken(const asio::error_code& ec) {
        if (phase_ != Phase::Handshake) return;
        if (ec) {
            // Nothing is read from a connection whose handshake did not complete.
            core_.Log(peer_ + ": TLS handshake failed: " + tls::ServerFailure(ec, NativeTls()));
            Close();
            return;
        }
        Next();
    }

    // Closes the connection when it stays without a byte (or with its reply
    // unsent) for the idle limit.
    void ArmIdle() {
        if (core_.idle_limit.count() <= 0) return;
        // Setting a new expiry cancels the wait before it. With a limit of 30000 ms, a read
        // started at 0 s would expire at 30 s; bytes arriving at 10 s start another read and move
        // that to 40 s.
        idle_.expires_after(core_.idle_limit);
        idle_.async_wait([self = this->shared_from_this()](const asio::error_code& ec) {
            // A wait that a new one replaced may still come with success: the
            // expiry tells which.
            if (ec || self->idle_.expiry() > std::chrono::steady_clock::now()) return;
            // Handle cancels the timer, but an expiry already queued still arrives with success.
            // The time a handler or the reply delay takes must not count as idleness.
            const Phase phase = self->phase_;
            if (phase != Phase::Reading && phase != Phase::Handshake && phase != Phase::Writing) {
                return;
            }
            self->core_.Log(self->peer_ + ": connection closed: idle for " +
                            std::to_string(self->core_.idle_limit.count()) + " ms");
            self->Close();
        });
    }

    // Feeds received bytes; those after the frame's end wait for the next frame.
    void Feed(std::string_view bytes) {
        // If 300 bytes arrive and the first frame ends after 120, the reader takes 120 and the
        // other 180 go to `pending_`. While the frame is unfinished, nothing is set aside.
        const std::size_t taken = reader_.Feed(bytes);
        if (reader_.Complete() || reader_.Overflowed()) pending_.append(bytes.substr(taken));
    }

    // Goes on with the next frame: from the bytes already received, else by reading.
    void Next() {
        if (phase_ == Phase::Closed) return;
        // Reached after a reply when a stop came during handling or writing: the answer is out,
        // and frames still waiting in `pending_` are not handled.
        if (stopping_) {
            Close();
            return;
        }
        // The bytes are moved out first because Feed may append to `pending_` while still reading
        // from the view it was given; a view of `pending_` itself could be invalidated.
        const std::string bytes = std::exchange(pending_, {});
        Feed(bytes);
        if (reader_.Complete() || reader_.Overflowed()) {
            Handle();
        } else {
            Read();
        }
    }

    // Starts one read; its completion either starts another or hands over the frame, so two reads
    // never share `buffer_`. No read is started while a frame is handled or answered, which holds
    // a fast sender back.
    void Read() {
        phase_ = Phase::Reading;
        ArmIdle();
        stream_.async_read_some(
            asio::buffer(buffer_),
            [self = this->shared_from_this()](const asio::error_code& ec, std::size_t count) {
                if (self->phase_ != Phase::Reading) return;
                // The peer's ordinary end of stream comes here as an error too. It is logged only
                // if part of a frame had arrived.
                if (ec) {
                    if (self->reader_.Length() > 0 && !self->stopping_) {
                        self->core_.Log(
                            self->peer_ + ": connection closed in the middle of a frame (" +
                            std::to_string(self->reader_.Length()) + " bytes): nothing kept");
                    }
                    self->Close();
                    return;
                }
                self->Feed(std::string_view(self->buffer_.data(), count));
                if (self->reader_.Complete() || self->reader_.Overflowed()) {
                    self->Handle();
                } else {
                    self->Read();
                }
            });
    }

    // Passes the frame on and leaves the connection in Handling, with no operation of its own
    // pending, until the reply handle posts an answer or a close.
    void Handle() {
        phase_ = Phase::Handling;
        idle_.cancel();
        // Flag and length are copied before the text is taken, so nothing below has to ask the
        // reader again.
        const bool overflowed = reader_.Overflowed();
        TMllpListener::Frame frame;
        frame.Length = reader_.Length();
        frame.Overflowed = overflowed;
        frame.Bytes = reader_.TakeText();
        frame.Peer = peer_;
        if (overflowed && core_.closes_on_overflow) {
            core_.Log(peer_ + ": frame of " + std::to_string(frame.Length) +
                      " bytes, over the limit of " + std::to_string(core_.max_frame) +
                      ": connection closed");
            Close();
            return;
        }
        // The handler runs on a thread serving the io_context. A slow one occupies that thread,
        // and with a single thread it holds up the whole listener; a FrameHandler may instead keep
        // the reply and answer later.
        try {
            core_.handler(std::move(frame),
                          TMllpListener::Reply(std::make_shared<Target>(this->weak_from_this())));
        } catch (const std::exception& e) {
            core_.Log(peer_ + ": connection closed: " + e.what());
            // If the handler answered before throwing, that answer is still queued; it finds the
            // phase Closed and is not sent.
            Close();
        } catch (...) {
            Close();
        }
    }

    void Write() {
        phase_ = Phase::Writing;
        // One limit covers the whole write, so a peer that does not read its reply is dropped as
        // idle.
        ArmIdle();
        asio::async_write(
            stream_, asio::buffer(out_),
            [self = this->shared_from_this()](const asio::error_code& ec, std::size_t) {
                if (self->phase_ != Phase::Writing) return;
                self->idle_.cancel();
                if (ec) {
                    self->Close();
                    return;
                }
                self->Next();
            });
    }

    void OnStop() {
        stopping_ = true;
        switch (phase_) {
            case Phase::Start:
            case Phase::Handshake:
            case Phase::Reading:
                // No answer is owed in these phases; a frame received only in part is dropped.
                Close();
                break;
            case Phase::Delaying:
                delay_.cancel();  // its handler sends the answer now
                break;
            case Phase::Handling:  // the answer comes, is sent, and the connection closes
            case Phase::Writing:
            case Phase::Closed:
                break;
        }
    }

    // OpenSSL drops a session from the server's cache when its connection ends
    // without both close notices, and a TLS 1.2 client resuming it by its id is
    // then refused a resumption. A peer that said goodbye properly keeps its
    // session: our notice is marked sent (the socket closes at once, so it is
    // not written). A connection cut short loses its session, as it should.
    void KeepSessionOnCleanClose() {
        if constexpr (kTls) {
            SSL* ssl = NativeTls();
            if ((::SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) != 0) {
                ::SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
            }
        }
    }

    // Ends the connection from any phase; further calls do nothing. The phase is set first so that
    // operations ended by the cancels and the socket's close return without acting. Unregister
    // drops the set's reference, so the caller must hold its own, as the completion handlers do
    // through `self`.
    void Close() {
        if (phase_ == Phase::Closed) return;
        phase_ = Phase::Closed;
        idle_.cancel();
        delay_.cancel();
        KeepSessionOnCleanClose();
        asio::error_code ignored;
        Socket().shutdown(tcp::socket::shutdown_both, ignored);
        Socket().close(ignored);
        core_.Unregister(this->shared_from_this());
    }

    // The Core must outlive its connections.
    Core& core_;
    Stream stream_;
    asio::steady_timer idle_;
    asio::steady_timer delay_;
    MllpFrameReader reader_;
    std::string peer_;
    Phase phase_ = Phase::Start;
    // The connection's own flag, set by OnStop and used on its strand only, hence not atomic.
    bool stopping_ = false;
    std::string pending_;  // bytes received after the frame being handled
    std::string out_;      // the reply being sent
    std::array<char, 8192> buffer_{};
};

// Registers the connection before starting it, so that a close during the start finds it in the
// set. The caller runs on the listener's strand, so Start is dispatched to the connection's own.
template <class Stream>
void Core::Serve(Stream stream, const std::string& peer) {
    auto connection = std::make_shared<Connection<Stream>>(*this, std::move(stream), peer);
    {
        const std::lock_guard lock(mutex);
        connections.insert(connection);
    }
    asio::dispatch(connection->Executor(), [connection] { connection->Start(); });
}

void Core::Accept() {
    // The first argument gives the new socket a strand of its own, which its stream and timers
    // then share. The completion itself runs on the listener's strand, so it cannot overlap
    // Shutdown, and no connection is added after Shutdown has copied the set.
    acceptor.async_accept(
        asio::make_strand(io),
        asio::bind_executor(strand, [this](const asio::error_code& ec, tcp::socket socket) {
            if (stopping || ec == asio::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors, for instance: try again a little later, not at once.
                Log("cannot accept a connection: " + ec.message());
                retry.expires_after(milliseconds(100));
                retry.async_wait([this](const asio::error_code& e) {
                    if (!e && !stopping) Accept();
                });
                return;
            }
            transport::CloseOnExec(socket.native_handle());
            const std::string peer = PeerOf(socket);
            std::size_t open = 0;
            {
                const std::lock_guard lock(mutex);
                open = connections.size();
            }
            // The count excludes the new socket: with a limit of 2, the third connection finds 2
            // open and is closed. Connections are added on this strand only, so the count can
            // shrink after the lock is released but not grow.
            if (open >= max_connections) {
                Log(peer + ": connection refused: " + std::to_string(open) +
                    " connections open, the limit");
                asio::error_code ignored;
                socket.close(ignored);
            } else {
                asio::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                if (tls) {
                    Serve(asio::ssl::stream<tcp::socket>(std::move(socket), *tls), peer);
                } else {
                    Serve(std::move(socket), peer);
                }
            }
            Accept();
        }));
}

// Runs on the listener's strand. It ends the pending accept, retry and signal waits, since any of
// them left pending would keep Run from returning, then asks each connection to finish.
void Core::Shutdown() {
    if (stopping.exchange(true)) return;
    asio::error_code ignored;
    acceptor.close(ignored);
    retry.cancel();
    if (signals) signals->cancel(ignored);
    std::set<std::shared_ptr<ConnectionBase>> open;
    {
        const std::lock_guard lock(mutex);
        // A copy, because connections erase themselves from the set on other threads while this
        // one loops.
        open = connections;
    }
    if (open.empty()) return;
    // Besides bounding the stop, this wait is pending work: it keeps the io_context running while
    // a handler's answer is still to come from another thread.
    stop_limit.expires_after(stop_wait);
    stop_limit.async_wait([this](const asio::error_code& ec) {
        // Cancelled by Unregister: the last connection has ended and nothing is left to abort.
        if (ec) return;
        std::set<std::shared_ptr<ConnectionBase>> left;
        {
            const std::lock_guard lock(mutex);
            left = connections;
        }
        for (const auto& connection : left) connection->Abort();
    });
    for (const auto& connection : open) connection->BeginStop();
}

void Core::Unregister(const std::shared_ptr<ConnectionBase>& connection) {
    bool last = false;
    {
        const std::lock_guard lock(mutex);
        connections.erase(connection);
        last = connections.empty();
    }
    // Posted, not called directly: the timer belongs to the listener's strand. If the last
    // connection closes while Shutdown is still running there, the cancel comes after the wait has
    // been started and so is not lost.
    if (last && stopping) asio::post(strand, [this] { stop_limit.cancel(); });
}

}  // namespace

struct TMllpListener::Impl : Core {
    using Core::Core;
};

// Wraps the simple handler as a FrameHandler that answers before returning. It receives only the
// bytes and could not see the overflow flag, so `true` makes oversized frames close the connection
// before the call.
TMllpListener::TMllpListener(Handler handler)
    : impl_(std::make_unique<Impl>(
          [handler = std::move(handler)](Frame frame, Reply reply) {
              reply.Answer(handler(frame.Bytes));
          },
          true)) {}

TMllpListener::TMllpListener(FrameHandler handler)
    : impl_(std::make_unique<Impl>(std::move(handler), false)) {}

// Defined here, where Impl is complete, as unique_ptr requires to delete it.
TMllpListener::~TMllpListener() = default;

void TMllpListener::Open() {
    Impl& d = *impl_;
    if (d.acceptor.is_open()) throw ESocketError("Déjà en écoute.");
    const std::string where = Address + ":" + std::to_string(Port);
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(Address, ec);
    if (ec) throw ESocketError("Adresse invalide : " + Address + ".", ec.value());
    // Made before the acceptor is opened, so an exception here leaves no socket open and Open can
    // be called again.
    if (Tls.Enabled) d.tls = tls::MakeServerContext(Tls);
    const tcp::endpoint endpoint(address, Port);
    // Each step runs only if those before it succeeded, so `ec` keeps the first error for the
    // message below.
    d.acceptor.open(endpoint.protocol(), ec);
    if (!ec) transport::CloseOnExec(d.acceptor.native_handle());
    // On POSIX systems this allows binding again soon after a restart, while old connections are
    // still in TIME_WAIT.
    if (!ec) d.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) d.acceptor.bind(endpoint, ec);
    if (!ec) d.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    tcp::endpoint bound;
    // Asked of the socket because with Port 0 the system chooses the port; BoundPort then gives
    // the real one.
    if (!ec) bound = d.acceptor.local_endpoint(ec);
    if (ec) {
        asio::error_code ignored;
        // Closed before throwing, or the next Open would report that it is already listening.
        d.acceptor.close(ignored);
        throw ESocketError("Impossible d'écouter sur " + where + " : " + ec.message() + ".",
                           ec.value());
    }
    d.bound_port = bound.port();
}

// Gives 0 until Open has succeeded.
std::uint16_t TMllpListener::BoundPort() const noexcept {
    return impl_->bound_port;
}

// May be called for several signals, which share one set. The first call must come before Run,
// which starts waiting only if the set exists by then.
void TMllpListener::StopOnSignal(int signal_number) {
    Impl& d = *impl_;
    if (!d.signals) d.signals = std::make_unique<asio::signal_set>(d.strand);
    asio::error_code ec;
    d.signals->add(signal_number, ec);
    if (ec)
        throw ESocketError("Signal " + std::to_string(signal_number) + " : " + ec.message() + ".",
                           ec.value());
}

// Copies the settings, then serves on the calling thread until no work is left, which takes a
// stop. Settings are copied before any thread starts, so they are read without a lock, and
// changing the public fields later has no effect on this run.
void TMllpListener::Run() {
    Impl& d = *impl_;
    if (!d.acceptor.is_open()) throw ESocketError("Le récepteur n'écoute pas (Open manquant).");
    d.max_frame = MaxFrameLength;
    d.max_connections = MaxConnections;
    d.reply_delay = milliseconds(ReplyDelay);
    d.idle_limit = milliseconds(IdleTimeout);
    d.stop_wait = milliseconds(StopLimit);
    d.log = Log;
    if (d.signals) {
        d.signals->async_wait([&d](const asio::error_code& ec, int) {
            if (!ec) d.Shutdown();
        });
    }
    asio::post(d.strand, [&d] {
        // A Stop called before Run has its Shutdown queued first; accepting must then not begin on
        // the closed acceptor.
        if (!d.stopping) d.Accept();
    });
    std::vector<std::thread> helpers;
    // The calling thread counts as one: Threads of 4 starts 3 helpers, and 1 or less starts none.
    for (int i = 1; i < Threads; ++i) helpers.emplace_back([&d] { d.io.run(); });
    d.io.run();
    for (std::thread& helper : helpers) helper.join();
}

// Only posts the request, so it may be called from any thread, a handler's included, and returns
// without waiting; the stop is complete when Run returns.
void TMllpListener::Stop() {
    Impl& d = *impl_;
    asio::post(d.strand, [&d] { d.Shutdown(); });
}

}  // namespace qax
