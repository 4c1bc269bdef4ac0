// TTcpClient, the program's one TCP connection to the site's interface engine:
// it sends an HL7 message in an MLLP frame and reads the framed reply (see
// Mllp.h for the frame and the 7-bit text on the wire).
//
// Errors are ESocketError, with the client's own text; EConnectionLost when the
// connection was lost during an exchange. On any error but "already connected" and
// "not connected", the client closes the connection, so Connect may be called
// again. A read that waits longer than ReadTimeout for more data returns
// no reply (an empty text); that is not an error. The client uses no thread of
// its own: every call returns once done or once its time limit has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <qaxhl7/Errors.h>
#include <qaxhl7/Mllp.h>
#include <qaxhl7/Tls.h>

namespace qax {

// The connection was closed or reset by the peer, or broke, during an exchange.
class EConnectionLost : public ESocketError {
public:
    using ESocketError::ESocketError;
};

class TTcpClient {
public:
    TTcpClient();
    ~TTcpClient();
    TTcpClient(const TTcpClient&) = delete;
    TTcpClient& operator=(const TTcpClient&) = delete;

    // Settings, read at each call that needs them.
    std::string Host = "127.0.0.1";  // IPv4 address or host name
    std::uint16_t Port = 6661;
    int ConnectTimeout = 0;                       // ms; 0: the system's own
    int ReadTimeout = 3000;                       // ms, longest wait for more data; 0: no limit
    std::size_t MaxReplyLength = kMllpMaxLength;  // characters of a reply's text
    int SendDelay = 2000;                         // ms waited by Exchange before it sends
    WireCharset Charset = WireCharset::Ascii;     // of the text sent (replies are read as ASCII)
    // TLS instead of plain TCP: the server's certificate is checked against the
    // CA file (or the system's store) and its name (Tls.ServerName, else Host);
    // a handshake that fails is an ESocketError naming the cause.
    TlsSettings Tls;

    // Opens the connection to Host:Port (IPv4). Fails when a connection is open
    // ("Déjà connecté."), or when it cannot be made.
    void Connect();
    bool Connected() const noexcept;
    // Closes the connection; does nothing when none is open.
    void Disconnect() noexcept;

    // Sends `text` (UTF-8) in one frame, in Charset. Received bytes not read yet,
    // such as a reply that came after its read gave up, are dropped first, so that
    // they are never taken for the reply to this message (over TLS, only those
    // the client has taken in already).
    void WriteFrame(std::string_view text);
    // Reads one framed reply: its text, or "" when no reply came (a wait passed
    // ReadTimeout before the reply's end). A reply begun but unfinished is
    // completed by the next ReadReply, unless WriteFrame comes first. Fails when
    // the reply is longer than MaxReplyLength or the peer closes the connection
    // before its end.
    std::string ReadReply();
    // The same, giving the reply's bytes as they came (its frame left out),
    // where ReadReply reads every byte of 0x80 or more as '?'.
    std::string ReadReplyBytes();
    // Waits SendDelay, then WriteFrame(text) and ReadReply().
    std::string Exchange(std::string_view text);

private:
    void Handshake(const std::string& where);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qax
