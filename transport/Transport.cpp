#include <qaxhl7/Transport.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include <asio.hpp>

namespace qax {

using asio::ip::tcp;

namespace {

// Runs `io` until `done` is set, for at most `limit_ms` (no limit when 0 or less).
// When the limit passes first, `cancel` stops the pending operation, whose handler
// then runs (with operation_aborted, unless it had completed meanwhile).
template <class Cancel>
void RunBounded(asio::io_context& io, int limit_ms, const bool& done, Cancel&& cancel) {
    io.restart();
    if (limit_ms <= 0) {
        while (!done && io.run_one() > 0) {
        }
    } else {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (!done && io.run_one_until(deadline) > 0) {
        }
    }
    if (done) return;
    cancel();
    io.restart();
    while (!done && io.run_one() > 0) {
    }
}

bool ClosedByPeer(const asio::error_code& ec) {
    return ec == asio::error::eof || ec == asio::error::connection_reset;
}

}  // namespace

struct TTcpClient::Impl {
    asio::io_context io{1};
    tcp::socket socket{io};
    MllpFrameReader reader;
    std::string pending;   // bytes received after the last reply's end
    bool partial = false;  // the reader holds the start of a reply
    std::array<char, 4096> buffer{};

    void Close() noexcept {
        asio::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        pending.clear();
        partial = false;
    }

    [[noreturn]] void Fail(const std::string& text, int error_number = 0) {
        Close();
        throw ESocketError(text, error_number);
    }
    [[noreturn]] void FailLost(const std::string& text, int error_number = 0) {
        Close();
        throw EConnectionLost(text, error_number);
    }

    void RequireConnected() const {
        if (!socket.is_open()) throw ESocketError("Non connecté.");
    }

    // Drops what has been received and not read: bytes kept from before, and those
    // already waiting in the socket (a bounded amount, never waiting for more).
    void DropUnread() {
        pending.clear();
        partial = false;
        asio::error_code ec;
        for (int round = 0; round < 256; ++round) {
            const std::size_t waiting = socket.available(ec);
            if (ec || waiting == 0) break;
            socket.read_some(asio::buffer(buffer.data(), std::min(waiting, buffer.size())), ec);
            if (ec) break;
        }
    }

    // Feeds received bytes to the reader; those after the reply's end are kept.
    void Take(std::string_view bytes) {
        const std::size_t taken = reader.Feed(bytes);
        if (reader.Complete()) pending.append(bytes.substr(taken));
    }
};

TTcpClient::TTcpClient() : impl_(std::make_unique<Impl>()) {}
TTcpClient::~TTcpClient() = default;

bool TTcpClient::Connected() const noexcept {
    return impl_->socket.is_open();
}

void TTcpClient::Disconnect() noexcept {
    impl_->Close();
}

void TTcpClient::Connect() {
    if (Connected()) throw ESocketError("Déjà connecté.");
    Impl& d = *impl_;
    d.Close();
    const std::string where = Host + ":" + std::to_string(Port);

    asio::error_code ec;
    // An address is taken as it is; only a name goes through the resolver.
    std::vector<tcp::endpoint> endpoints;
    const asio::ip::address_v4 address = asio::ip::make_address_v4(Host, ec);
    if (!ec) {
        endpoints.emplace_back(address, Port);
    } else {
        ec.clear();
        tcp::resolver resolver(d.io);
        const auto found = resolver.resolve(tcp::v4(), Host, std::to_string(Port),
                                            tcp::resolver::numeric_service, ec);
        if (ec) throw ESocketError("Hôte inconnu : " + Host + ".");
        for (const auto& entry : found) endpoints.push_back(entry.endpoint());
    }

    bool timed_out = false;
    if (ConnectTimeout <= 0) {
        // The system's own limit: a plain blocking connect.
        asio::connect(d.socket, endpoints, ec);
    } else {
        bool done = false;
        asio::async_connect(d.socket, endpoints,
                            [&](const asio::error_code& e, const tcp::endpoint&) {
                                ec = e;
                                done = true;
                            });
        RunBounded(d.io, ConnectTimeout, done, [&] {
            timed_out = true;
            asio::error_code ignored;
            d.socket.close(ignored);
        });
    }
    if (timed_out) d.Fail("Délai de connexion dépassé (" + where + ").");
    if (ec == asio::error::connection_refused) {
        d.Fail("Connexion refusée par " + where + ".", ec.value());
    }
    if (ec) d.Fail("Erreur de connexion à " + where + " : " + ec.message() + ".", ec.value());
    asio::error_code ignored;
    d.socket.set_option(tcp::no_delay(true), ignored);
}

void TTcpClient::WriteFrame(std::string_view text) {
    Impl& d = *impl_;
    d.RequireConnected();
    d.DropUnread();
    const std::string frame = FrameMessage(text);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        bool done = false;
        asio::error_code ec;
        std::size_t count = 0;
        d.socket.async_write_some(asio::buffer(frame.data() + sent, frame.size() - sent),
                                  [&](const asio::error_code& e, std::size_t n) {
                                      ec = e;
                                      count = n;
                                      done = true;
                                  });
        RunBounded(d.io, ReadTimeout, done, [&] {
            asio::error_code ignored;
            d.socket.cancel(ignored);
        });
        if (ec == asio::error::operation_aborted) {
            d.Fail("Délai d'envoi dépassé : l'hôte distant ne lit pas.");
        }
        if (ClosedByPeer(ec) || ec == asio::error::broken_pipe) {
            d.FailLost("La connexion a été fermée par l'hôte distant.", ec.value());
        }
        if (ec) d.Fail("Erreur d'envoi : " + ec.message() + ".", ec.value());
        sent += count;
    }
}

std::string TTcpClient::ReadReply() {
    Impl& d = *impl_;
    d.RequireConnected();
    if (!d.partial) d.reader.Reset(MaxReplyLength);
    d.partial = true;

    std::string kept = std::move(d.pending);
    d.pending.clear();
    d.Take(kept);
    while (!d.reader.Complete()) {
        if (d.reader.TooLong()) {
            d.Fail("Réponse trop longue (plus de " + std::to_string(MaxReplyLength) +
                   " caractères).");
        }
        bool done = false;
        asio::error_code ec;
        std::size_t count = 0;
        d.socket.async_read_some(asio::buffer(d.buffer),
                                 [&](const asio::error_code& e, std::size_t n) {
                                     ec = e;
                                     count = n;
                                     done = true;
                                 });
        RunBounded(d.io, ReadTimeout, done, [&] {
            asio::error_code ignored;
            d.socket.cancel(ignored);
        });
        if (ec == asio::error::operation_aborted) return {};  // no reply in time
        if (ClosedByPeer(ec)) {
            d.FailLost("La connexion a été fermée par l'hôte distant avant la fin de la réponse.",
                       ec == asio::error::eof ? 0 : ec.value());
        }
        if (ec) d.Fail("Erreur de réception : " + ec.message() + ".", ec.value());
        d.Take(std::string_view(d.buffer.data(), count));
    }
    d.partial = false;
    return d.reader.TakeText();
}

std::string TTcpClient::Exchange(std::string_view text) {
    impl_->RequireConnected();
    if (SendDelay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(SendDelay));
    WriteFrame(text);
    return ReadReply();
}

}  // namespace qax
