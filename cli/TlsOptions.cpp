/*
 * Ties --tls, --cert, --key and --ca to fields of the caller's TlsSettings, which must outlive the
 * parse since the parser writes to it only then.
 */
#include <qaxhl7/Tls.h>
#include "Commands.h"

namespace qax::cli {

void AddTlsOptions(CLI::App& command, TlsSettings& tls, bool receiver) {
    auto* on = command.add_flag("--tls", tls.Enabled, "TLS instead of plain TCP");
    auto* cert = command
                     .add_option("--cert", tls.CertificateFile,
                                 receiver ? "this receiver's certificate (PEM)"
                                          : "client certificate (PEM), for a server that asks")
                     ->check(CLI::ExistingFile)
                     ->needs(on);
    auto* key = command.add_option("--key", tls.KeyFile, "private key of --cert (PEM)")
                    ->check(CLI::ExistingFile)
                    ->needs(on);
    command
        .add_option("--ca", tls.CaFile,
                    receiver
                        ? "CA certificates (PEM): clients must show a certificate they signed"
                        : "CA certificates (PEM) trusted for the server (default: the system's)")
        ->check(CLI::ExistingFile)
        ->needs(on);
    // needs works one way only, so it is set in both directions: --cert without --key is refused,
    // and so is --key without --cert.
    cert->needs(key);
    key->needs(cert);
    // For a receiver, --tls alone is refused; through the pair above it requires --key as well.
    if (receiver) on->needs(cert);
}

}  // namespace qax::cli
