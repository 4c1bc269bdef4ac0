/*
 * Builds the OpenSSL contexts for receiving and sending over TLS, ties a client session to the
 * server name it expects, and puts failures into words. Both contexts start from NewContext, which
 * sets the lowest protocol version, and load their certificate and key through UseOwnCertificate;
 * setup errors are thrown as ESocketError. ExpectServerName has to be called on a session before
 * its handshake, since it sets what the handshake checks. After a failure, ClientFailure and
 * ServerFailure look at the certificate check first and at the error code second.
 */
#include "TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <qaxhl7/Errors.h>

namespace qax::tls {

namespace {

// The reason of the last OpenSSL error, or of `error`, in a few words.
std::string Reason(const asio::error_code& error) {
    const char* reason = ERR_reason_error_string(static_cast<unsigned long>(error.value()));
    // OpenSSL has no text for some codes, such as those of the system; the error's own category
    // then supplies it.
    return reason != nullptr ? reason : error.message();
}

[[noreturn]] void FailWith(const std::string& what, const std::string& file,
                           const asio::error_code& error) {
    throw ESocketError("TLS : " + what + " \"" + file + "\" : " + Reason(error) + ".");
}

void UseOwnCertificate(asio::ssl::context& context, const TlsSettings& settings) {
    asio::error_code error;
    // The certificate is loaded before the key, because OpenSSL compares a key with the
    // certificate already in the context. A key of another certificate thus fails while loading,
    // with the mismatch reason picked out below.
    context.use_certificate_chain_file(settings.CertificateFile, error);
    if (error) FailWith("certificat illisible", settings.CertificateFile, error);
    context.use_private_key_file(settings.KeyFile, asio::ssl::context::pem, error);
    // The key's content is never part of a message.
    const bool mismatch = error && ERR_GET_REASON(static_cast<unsigned long>(error.value())) ==
                                       X509_R_KEY_VALUES_MISMATCH;
    if (error && !mismatch) FailWith("clé privée illisible", settings.KeyFile, error);
    // Both ways of finding a mismatch end in the same message, which names the two files; a key
    // that cannot be read at all has been reported above.
    if (mismatch || SSL_CTX_check_private_key(context.native_handle()) != 1) {
        throw ESocketError("TLS : la clé \"" + settings.KeyFile +
                           "\" ne correspond pas au certificat \"" + settings.CertificateFile +
                           "\".");
    }
}

std::unique_ptr<asio::ssl::context> NewContext(asio::ssl::context::method method) {
    auto context = std::make_unique<asio::ssl::context>(method);
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1);
    // Sets the same floor as the options above, this time as a lower bound: TLS 1.2 and later
    // remain.
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    return context;
}

// The check of the peer's certificate that failed, or X509_V_OK.
long VerifyResult(SSL* ssl) {
    // X509_V_OK is also what OpenSSL returns when the peer sent no certificate, so callers read it
    // as "the check is not the cause", not as proof of an identity.
    return ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
}

bool UnknownAuthority(long result) {
    // These results share one meaning for the user: the chain does not lead to an authority that
    // was loaded. They cover a missing issuer, a self-signed certificate at either end and a
    // signature that does not match.
    return result == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
           result == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
           result == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
           result == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
           result == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE ||
           result == X509_V_ERR_CERT_SIGNATURE_FAILURE;
}

int ReasonCode(const asio::error_code& error) {
    return ERR_GET_REASON(static_cast<unsigned long>(error.value()));
}

// The receiver's own name for the sessions it makes. A client resumes a session
// only with the receiver that made it; without this name a receiver that checks
// client certificates refuses every resumption.
constexpr unsigned char kSessionContext[] = "qaxhl7 listen";

void NameSessions(asio::ssl::context& context) {
    if (SSL_CTX_set_session_id_context(context.native_handle(), kSessionContext,
                                       sizeof kSessionContext - 1) != 1) {
        throw ESocketError("TLS : impossible de nommer les sessions du récepteur.");
    }
}

}  // namespace

std::unique_ptr<asio::ssl::context> MakeServerContext(const TlsSettings& settings) {
    if (settings.CertificateFile.empty() || settings.KeyFile.empty()) {
        throw ESocketError("TLS : un certificat et sa clé sont nécessaires pour recevoir.");
    }
    auto context = NewContext(asio::ssl::context::tls_server);
    UseOwnCertificate(*context, settings);
    NameSessions(*context);
    // Without a CA file, clients are not asked for a certificate; with one, they must present a
    // certificate that it vouches for.
    if (!settings.CaFile.empty()) {
        asio::error_code error;
        context->load_verify_file(settings.CaFile, error);
        if (error) FailWith("autorités illisibles", settings.CaFile, error);
        // This list only tells clients which authorities are accepted, so that they can choose a
        // certificate; the check itself uses the file loaded above. The context takes ownership of
        // the names, so they are not freed here.
        if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(settings.CaFile.c_str())) {
            SSL_CTX_set_client_CA_list(context->native_handle(), names);
        }
        // With verify_peer alone, a client that sends no certificate would still be let in.
        context->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
    }
    return context;
}

std::unique_ptr<asio::ssl::context> MakeClientContext(const TlsSettings& settings) {
    auto context = NewContext(asio::ssl::context::tls_client);
    asio::error_code error;
    if (settings.CaFile.empty()) {
        // With no CA file, the system's authorities decide; a CA file replaces them rather than
        // adding to them.
        context->set_default_verify_paths(error);
        if (error) throw ESocketError("TLS : magasin de certificats du système illisible.");
    } else {
        context->load_verify_file(settings.CaFile, error);
        if (error) FailWith("autorités illisibles", settings.CaFile, error);
    }
    context->set_verify_mode(asio::ssl::verify_peer);
    // One of the two is enough to enter, so a certificate without its key raises an error instead
    // of connecting without any certificate.
    if (!settings.CertificateFile.empty() || !settings.KeyFile.empty()) {
        UseOwnCertificate(*context, settings);
    }
    return context;
}

bool ExpectServerName(SSL* ssl, const std::string& name) {
    // Past a NUL byte, the name would be read as a shorter one.
    if (name.find('\0') != std::string::npos) return false;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    asio::error_code not_an_address;
    // Used only as a test: a name that parses as an IP address is compared with the certificate's
    // address entries, any other with its host names.
    asio::ip::make_address(name, not_an_address);
    if (!not_an_address) {
        return X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
    }
    // A wildcard must then stand for a whole label: "*" matches, "w*" does not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1 &&
           SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
}

bool IsTlsError(const asio::error_code& error) {
    return error.category() == asio::error::get_ssl_category() ||
           error == asio::ssl::error::stream_truncated;
}

std::string ClientFailure(const asio::error_code& error, SSL* ssl) {
    // Read before the error code, because a refused certificate shows there only as a general
    // verification failure; this result says which check failed.
    const long result = VerifyResult(ssl);
    if (result == X509_V_ERR_CERT_HAS_EXPIRED) return "le certificat du serveur a expiré";
    if (result == X509_V_ERR_CERT_NOT_YET_VALID) {
        return "le certificat du serveur n'est pas encore valide";
    }
    if (UnknownAuthority(result)) {
        return "le certificat du serveur n'est pas signé par une autorité reconnue (CA inconnue)";
    }
    // The chain was accepted here; it is the name or address set by ExpectServerName that the
    // certificate lacks.
    if (result == X509_V_ERR_HOSTNAME_MISMATCH || result == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        return "le certificat du serveur n'est pas à son nom";
    }
    if (result != X509_V_OK) {
        return std::string("certificat du serveur refusé : ") +
               X509_verify_cert_error_string(result);
    }
    if (error == asio::ssl::error::stream_truncated) {
        return "la connexion a été coupée au milieu d'un échange TLS";
    }
    // From here on the server's certificate is not the cause; most of these cases are alerts in
    // which the server says why it gave up.
    switch (ReasonCode(error)) {
        // In TLS 1.3 a client finishes its handshake before the server has judged its certificate,
        // so this alert may arrive with a later read.
        case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
            return "le serveur exige un certificat client";
        case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
            return "le serveur ne reconnaît pas l'autorité du certificat client (CA inconnue)";
        case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
            return "le serveur refuse le certificat client, expiré";
        case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
            return "le serveur refuse le certificat client";
        // The first bytes of a plain-text answer, taken as a TLS record header, give a version
        // that makes no sense.
        case SSL_R_WRONG_VERSION_NUMBER:
            return "le serveur ne parle pas TLS";
        default:
            return Reason(error);
    }
}

std::string ServerFailure(const asio::error_code& error, SSL* ssl) {
    const long result = VerifyResult(ssl);
    if (result == X509_V_ERR_CERT_HAS_EXPIRED) return "the client's certificate has expired";
    if (result == X509_V_ERR_CERT_NOT_YET_VALID) return "the client's certificate is not valid yet";
    if (UnknownAuthority(result)) {
        return "the client's certificate is not signed by a trusted authority (unknown CA)";
    }
    if (result != X509_V_OK) {
        return std::string("the client's certificate is refused: ") +
               X509_verify_cert_error_string(result);
    }
    // A plain end of stream counts here as well, since a client may close its socket without any
    // TLS message.
    if (error == asio::ssl::error::stream_truncated || error == asio::error::eof) {
        return "the client closed the connection during the handshake";
    }
    switch (ReasonCode(error)) {
        case SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE:
            return "the client sent no certificate";
        // OpenSSL recognises a plain HTTP request by its first bytes and gives it a reason of its
        // own; other plain text ends in the version error.
        case SSL_R_HTTP_REQUEST:
        case SSL_R_WRONG_VERSION_NUMBER:
            return "the client does not speak TLS";
        // This alert and the two after it come from the client and concern the receiver's
        // certificate, whereas the results above concern the client's.
        case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
            return "the client does not trust this receiver's certificate (unknown CA)";
        case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
            return "the client refuses this receiver's certificate as expired";
        case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
            return "the client refuses this receiver's certificate";
        default:
            return Reason(error);
    }
}

}  // namespace qax::tls
