#include <qaxhl7/Transport.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "CloseOnExec.h"
#include "TlsContext.h"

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

// A text as an error may show it: each control character as '?'.
std::string Shown(std::string text) {
    std::replace_if(
        text.begin(), text.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }, '?');
    return text;
}

bool SameTls(const TlsSettings& a, const TlsSettings& b) {
    return a.CertificateFile == b.CertificateFile && a.KeyFile == b.KeyFile && a.CaFile == b.CaFile;
}

}  // namespace

struct TTcpClient::Impl {
    asio::io_context io{1};
    tcp::socket socket{io};
    // Over TLS, the stream on the socket, for one connection; its context is kept
    // while the settings stay the same.
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;
    std::unique_ptr<asio::ssl::context> tls_context;
    TlsSettings tls_settings;
    // The reply's bytes are kept as they came; its text is made from them.
    MllpFrameReader reader{kMllpMaxLength, MllpFrameReader::Mode::Receive};
    std::string pending;   // bytes received after the last reply's end
    bool partial = false;  // the reader holds the start of a reply
    std::array<char, 4096> buffer{};

    void Close() noexcept {
        asio::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        tls.reset();
        pending.clear();
        partial = false;
    }

    template <class Handler>
    void AsyncWriteSome(asio::const_buffer bytes, Handler&& handler) {
        if (tls) {
            tls->async_write_some(bytes, std::forward<Handler>(handler));
        } else {
            socket.async_write_some(bytes, std::forward<Handler>(handler));
        }
    }
    template <class Handler>
    void AsyncReadSome(asio::mutable_buffer bytes, Handler&& handler) {
        if (tls) {
            tls->async_read_some(bytes, std::forward<Handler>(handler));
        } else {
            socket.async_read_some(bytes, std::forward<Handler>(handler));
        }
    }
    // Starts one read or write of some bytes, `start(handler)`, and runs it for at
    // most `limit_ms` (no limit when 0 or less); one still pending then is
    // cancelled and ends with operation_aborted. Returns its error and its count
    // of bytes.
    template <class Start>
    std::pair<asio::error_code, std::size_t> RunSome(int limit_ms, Start&& start) {
        bool done = false;
        asio::error_code ec;
        std::size_t count = 0;
        start([&](const asio::error_code& e, std::size_t n) {
            ec = e;
            count = n;
            done = true;
        });
        RunBounded(io, limit_ms, done, [&] {
            asio::error_code ignored;
            socket.cancel(ignored);
        });
        return {ec, count};
    }

    // Sets up the TLS stream of the next connection: its context (made again when
    // the settings changed) and the name the server's certificate must be for.
    // Fails, before anything is connected, when either cannot be set up.
    void PrepareTls(const TlsSettings& settings, const std::string& name,
                    const std::string& where) {
        try {
            if (!tls_context || !SameTls(tls_settings, settings)) {
                tls_context.reset();
                tls_context = tls::MakeClientContext(settings);
                tls_settings = settings;
            }
        } catch (...) {
            Close();
            throw;
        }
        tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket, *tls_context);
        if (!tls::ExpectServerName(tls->native_handle(), name)) {
            Fail("Échec TLS avec " + where + " : le nom \"" + Shown(name) +
                 "\" ne peut pas servir à vérifier le certificat du serveur.");
        }
    }

    // Fails with the cause when `ec` is TLS's own error.
    void FailOnTls(const asio::error_code& ec, const std::string& where) {
        if (tls && tls::IsTlsError(ec)) {
            Fail("Échec TLS avec " + where + " : " + tls::ClientFailure(ec, tls->native_handle()) +
                 ".");
        }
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
    // Over TLS the socket's bytes are records that only the stream may read.
    void DropUnread() {
        pending.clear();
        partial = false;
        if (tls) return;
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

    if (Tls.Enabled) d.PrepareTls(Tls, Tls.ServerName.empty() ? Host : Tls.ServerName, where);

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
        if (ec) d.Fail("Hôte inconnu : " + Host + ".");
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
    transport::CloseOnExec(d.socket.native_handle());
    asio::error_code ignored;
    d.socket.set_option(tcp::no_delay(true), ignored);
    if (Tls.Enabled) Handshake(where);
}

void TTcpClient::Handshake(const std::string& where) {
    Impl& d = *impl_;
    bool done = false;
    bool timed_out = false;
    asio::error_code ec;
    d.tls->async_handshake(asio::ssl::stream_base::client, [&](const asio::error_code& e) {
        ec = e;
        done = true;
    });
    RunBounded(d.io, ReadTimeout, done, [&] {
        timed_out = true;
        asio::error_code ignored;
        d.socket.cancel(ignored);
    });
    if (timed_out) d.Fail("Délai de négociation TLS dépassé (" + where + ").");
    if (ec) {
        d.FailOnTls(ec, where);
        d.Fail("Échec TLS avec " + where + " : " + ec.message() + ".", ec.value());
    }
}

void TTcpClient::WriteFrame(std::string_view text) {
    Impl& d = *impl_;
    d.RequireConnected();
    d.DropUnread();
    const std::string frame = FrameMessage(text, Charset);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const auto [ec, count] = d.RunSome(ReadTimeout, [&](auto handler) {
            d.AsyncWriteSome(asio::buffer(frame.data() + sent, frame.size() - sent), handler);
        });
        if (ec == asio::error::operation_aborted) {
            d.Fail("Délai d'envoi dépassé : l'hôte distant ne lit pas.");
        }
        d.FailOnTls(ec, Host + ":" + std::to_string(Port));
        if (ClosedByPeer(ec) || ec == asio::error::broken_pipe) {
            d.FailLost("La connexion a été fermée par l'hôte distant.", ec.value());
        }
        if (ec) d.Fail("Erreur d'envoi : " + ec.message() + ".", ec.value());
        sent += count;
    }
}

std::string TTcpClient::ReadReply() {
    return FromWireAscii(ReadReplyBytes());
}

std::string TTcpClient::ReadReplyBytes() {
    Impl& d = *impl_;
    d.RequireConnected();
    if (!d.partial) d.reader.Reset(MaxReplyLength);
    d.partial = true;

    std::string kept = std::move(d.pending);
    d.pending.clear();
    d.Take(kept);
    while (!d.reader.Complete()) {
        if (d.reader.Length() > MaxReplyLength) {
            d.Fail("Réponse trop longue (plus de " + std::to_string(MaxReplyLength) +
                   " caractères).");
        }
        const auto [ec, count] = d.RunSome(
            ReadTimeout, [&](auto handler) { d.AsyncReadSome(asio::buffer(d.buffer), handler); });
        if (ec == asio::error::operation_aborted) return {};  // no reply in time
        // A TLS peer that closes without its closing record has still closed.
        if (ec != asio::ssl::error::stream_truncated)
            d.FailOnTls(ec, Host + ":" + std::to_string(Port));
        if (ClosedByPeer(ec) || ec == asio::ssl::error::stream_truncated) {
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
