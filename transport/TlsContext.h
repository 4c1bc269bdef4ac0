// TLS through Asio's streams on OpenSSL, for the client and the listener only:
// the library's public headers never include this one.
#pragma once

#include <memory>
#include <string>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <qaxhl7/Tls.h>

namespace qax::tls {

// A context for a receiver: its certificate and key, TLS 1.2 at least, sessions
// a client may resume (with or without client certificates), and, with a CA
// file, client certificates required and checked. Raises ESocketError naming
// the file that could not be used (never its content).
std::unique_ptr<asio::ssl::context> MakeServerContext(const TlsSettings& settings);

// A context for a client: TLS 1.2 at least, the server's certificate checked
// against the CA file or the system's store, and the client's own certificate
// when one is given. Raises ESocketError as MakeServerContext.
std::unique_ptr<asio::ssl::context> MakeClientContext(const TlsSettings& settings);

// Has the client's stream check that the server's certificate is for `name` (a
// host name or an IP address), and sends the name to the server (SNI). Returns
// false when `name` cannot be set up for the check (a NUL byte in it, an address
// with a zone, a name too long to send): the stream must then not be used.
[[nodiscard]] bool ExpectServerName(SSL* ssl, const std::string& name);

// Why a handshake or a TLS read or write failed, in the client's words (French),
// naming the cause: the server's certificate expired, signed by an unknown
// authority, for another name, or a client certificate asked for, and so on.
std::string ClientFailure(const asio::error_code& error, SSL* ssl);

// The same for a receiver's log (English): a client certificate missing,
// expired, or signed by an unknown authority, and so on.
std::string ServerFailure(const asio::error_code& error, SSL* ssl);

// Whether an error is TLS's own (a failed check, an alert, a broken record).
bool IsTlsError(const asio::error_code& error);

}  // namespace qax::tls
