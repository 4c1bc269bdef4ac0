#include <qaxhl7/Listener.h>

#include <array>
#include <chrono>
#include <set>
#include <utility>

#include <asio.hpp>

namespace qax {

using asio::ip::tcp;

namespace {

class Connection;

// The listener's state, served in the thread that runs `io`.
struct ListenerCore {
    explicit ListenerCore(TMllpListener::Handler h) : handler(std::move(h)) {}

    void Accept();
    void Shutdown();

    // Declared first, destroyed last: everything below uses it.
    asio::io_context io{1};
    TMllpListener::Handler handler;
    tcp::acceptor acceptor{io};
    asio::steady_timer retry{io};  // waits before accepting again after an error
    std::unique_ptr<asio::signal_set> signals;
    std::set<std::shared_ptr<Connection>> connections;
    std::uint16_t bound_port = 0;
    bool stopped = false;
    // Settings taken by Run.
    std::size_t max_frame = kMllpMaxLength;
    std::chrono::milliseconds reply_delay{0};
};

// One accepted connection: reads a frame, has it handled, waits the reply delay,
// sends the reply, and so on until the peer closes, a frame is too long or the
// listener stops. Frames already received are handled before reading more.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ListenerCore& owner, tcp::socket socket)
        : owner_(owner), socket_(std::move(socket)), delay_(owner.io), reader_(owner.max_frame) {}

    void Start() { Read(); }

    void Close() {
        asio::error_code ignored;
        delay_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        owner_.connections.erase(shared_from_this());
    }

private:
    // Feeds received bytes; those after the frame's end wait for the next frame.
    void Feed(std::string_view bytes) {
        const std::size_t taken = reader_.Feed(bytes);
        if (reader_.Complete()) pending_.append(bytes.substr(taken));
    }

    // Goes on with the next frame: from the bytes already received, else by reading.
    void Next() {
        if (!socket_.is_open()) return;
        const std::string bytes = std::exchange(pending_, {});
        Feed(bytes);
        Continue();
    }

    void Continue() {
        if (reader_.TooLong()) {
            Close();
        } else if (reader_.Complete()) {
            Handle();
        } else {
            Read();
        }
    }

    void Read() {
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](const asio::error_code& ec, std::size_t count) {
                if (ec) {
                    self->Close();
                    return;
                }
                self->Feed(std::string_view(self->buffer_.data(), count));
                self->Continue();
            });
    }

    void Handle() {
        const std::string text = reader_.TakeText();
        std::string reply;
        try {
            reply = owner_.handler(text);
        } catch (...) {
            Close();
            return;
        }
        if (reply.empty()) {
            asio::post(owner_.io, [self = shared_from_this()] { self->Next(); });
            return;
        }
        out_ = FrameMessage(reply);
        if (owner_.reply_delay.count() <= 0) {
            Send();
            return;
        }
        delay_.expires_after(owner_.reply_delay);
        delay_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->Send();
        });
    }

    void Send() {
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                              if (ec) {
                                  self->Close();
                                  return;
                              }
                              self->Next();
                          });
    }

    ListenerCore& owner_;
    tcp::socket socket_;
    asio::steady_timer delay_;
    MllpFrameReader reader_;
    std::string pending_;  // bytes received after the frame being handled
    std::string out_;      // the reply being sent
    std::array<char, 4096> buffer_{};
};

}  // namespace

struct TMllpListener::Impl : ListenerCore {
    using ListenerCore::ListenerCore;
};

void ListenerCore::Accept() {
    acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
        if (stopped || ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, for instance: try again a little later, not at once.
            retry.expires_after(std::chrono::milliseconds(100));
            retry.async_wait([this](const asio::error_code& e) {
                if (!e && !stopped) Accept();
            });
            return;
        }
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        connections.insert(connection);
        connection->Start();
        Accept();
    });
}

void ListenerCore::Shutdown() {
    stopped = true;
    asio::error_code ignored;
    acceptor.close(ignored);
    retry.cancel();
    if (signals) signals->cancel(ignored);
    for (const auto& connection : std::set(connections)) connection->Close();
}

TMllpListener::TMllpListener(Handler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {}
TMllpListener::~TMllpListener() = default;

void TMllpListener::Open() {
    Impl& d = *impl_;
    if (d.acceptor.is_open()) throw ESocketError("Déjà en écoute.");
    const std::string where = Address + ":" + std::to_string(Port);
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(Address, ec);
    if (ec) throw ESocketError("Adresse invalide : " + Address + ".", ec.value());
    const tcp::endpoint endpoint(address, Port);
    d.acceptor.open(endpoint.protocol(), ec);
    if (!ec) d.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) d.acceptor.bind(endpoint, ec);
    if (!ec) d.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    tcp::endpoint bound;
    if (!ec) bound = d.acceptor.local_endpoint(ec);
    if (ec) {
        asio::error_code ignored;
        d.acceptor.close(ignored);
        throw ESocketError("Impossible d'écouter sur " + where + " : " + ec.message() + ".",
                           ec.value());
    }
    d.bound_port = bound.port();
}

std::uint16_t TMllpListener::BoundPort() const noexcept {
    return impl_->bound_port;
}

void TMllpListener::StopOnSignal(int signal_number) {
    Impl& d = *impl_;
    if (!d.signals) d.signals = std::make_unique<asio::signal_set>(d.io);
    asio::error_code ec;
    d.signals->add(signal_number, ec);
    if (ec)
        throw ESocketError("Signal " + std::to_string(signal_number) + " : " + ec.message() + ".",
                           ec.value());
}

void TMllpListener::Run() {
    Impl& d = *impl_;
    if (!d.acceptor.is_open()) throw ESocketError("Le récepteur n'écoute pas (Open manquant).");
    d.max_frame = MaxFrameLength;
    d.reply_delay = std::chrono::milliseconds(ReplyDelay);
    if (d.signals) {
        d.signals->async_wait([&d](const asio::error_code& ec, int) {
            if (!ec) d.Shutdown();
        });
    }
    d.Accept();
    d.io.run();
}

void TMllpListener::Stop() {
    Impl& d = *impl_;
    asio::post(d.io, [&d] { d.Shutdown(); });
}

}  // namespace qax
