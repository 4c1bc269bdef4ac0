// TLS settings of a client (TTcpClient) or a receiver (TMllpListener): files in
// PEM form. Plain TCP is the default; with TLS, a client always checks the
// server's certificate and its name, and a receiver given CA certificates requires
// and checks a certificate of every client.
#pragma once

#include <string>

namespace qax {

struct TlsSettings {
    bool Enabled = false;
    // This side's certificate (its chain may follow it in the file) and private
    // key. A receiver needs both; a client sends them when both are given.
    std::string CertificateFile;
    std::string KeyFile;
    // Certificates of the authorities trusted for the peer's certificate. A
    // client without them trusts the system's store. A receiver given them
    // requires a certificate of every client and checks it against them.
    std::string CaFile;
    // Client: the name (host name or IP address) the server's certificate must be
    // for; "" means the host connected to.
    std::string ServerName;
};

}  // namespace qax
