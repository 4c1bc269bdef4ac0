// Throwaway certificates for TLS tests and benchmarks, made with OpenSSL when they
// run: an authority, certificates it signs (for 127.0.0.1 and localhost), and a
// second authority that signs nothing the peers trust. EC P-256 keys, SHA-256.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace qax::test {

// Hands the key back to OpenSSL's own free function, also when an exception leaves Make half-way.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// A certificate and its key, written as NAME.pem and NAME.key in a folder.
struct Identity {
    // Held by unique_ptr, so an Identity can be moved but not copied.
    Key key;
    Certificate certificate;
    std::string certificate_file;
    std::string key_file;
};

// The constructor makes both authorities first, since Issue signs with their keys. The folder must
// already exist: files are opened in it, but it is not created.
class TestPki {
public:
    // Makes the authorities in `folder`.
    explicit TestPki(std::string folder) : folder_(std::move(folder)) {
        // A null issuer makes the certificate self-signed, and empty names leave out the subject
        // alternative name.
        ca_ = Make("ca", "qaxhl7 test CA", nullptr, 0, 3600, "critical,CA:TRUE", "");
        other_ca_ = Make("other-ca", "qaxhl7 other CA", nullptr, 0, 3600, "critical,CA:TRUE", "");
    }

    const Identity& Ca() const { return ca_; }
    const Identity& OtherCa() const { return other_ca_; }

    // A certificate signed by the authority (or the other one), valid from
    // `from` to `to` seconds from now, for `names` ("IP:127.0.0.1,DNS:localhost").
    Identity Issue(const std::string& name, bool by_other_ca = false, long from = -60,
                   long to = 3600, const std::string& names = "IP:127.0.0.1,DNS:localhost") {
        // The name also forms the file names, so issuing the same name twice, or "ca", overwrites
        // the earlier files. A range such as -7200 to -3600 gives a certificate that expired an
        // hour ago.
        return Make(name, "qaxhl7 " + name, by_other_ca ? &other_ca_ : &ca_, from, to,
                    "critical,CA:FALSE", names);
    }

private:
    // Fills in an X509 object, signs it with the issuer's key or its own, then writes certificate
    // and key as PEM. Throws std::runtime_error when a checked step fails.
    Identity Make(const std::string& name, const std::string& common_name, const Identity* issuer,
                  long from, long to, const std::string& constraints, const std::string& names) {
        Identity made;
        made.key.reset(EVP_EC_gen("P-256"));
        made.certificate.reset(X509_new());
        X509* x = made.certificate.get();
        if (!made.key || !x) throw std::runtime_error("OpenSSL cannot make a key");
        // The version field counts from zero: 2 means X.509 v3, the version that allows
        // extensions.
        X509_set_version(x, 2);
        // Raised for each certificate, so no two from one TestPki share a serial: the authorities
        // take 1 and 2, the first issued one 3.
        ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial_);
        X509_gmtime_adj(X509_getm_notBefore(x), from);
        X509_gmtime_adj(X509_getm_notAfter(x), to);
        X509_set_pubkey(x, made.key.get());
        X509_NAME* subject = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                                   -1, 0);
        // A self-signed certificate is its own signer, so its subject must be filled in before the
        // issuer name is copied from it.
        X509* signer = issuer ? issuer->certificate.get() : x;
        X509_set_issuer_name(x, X509_get_subject_name(signer));
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // Tells the extension code which certificates to read: "hash" is computed from the public
        // key of `x`, so that key must be set by now, and "keyid" is taken from `signer`.
        X509V3_set_ctx(&context, signer, x, nullptr, nullptr, 0);
        Extend(x, &context, NID_basic_constraints, constraints);
        Extend(x, &context, NID_subject_key_identifier, "hash");
        // Copies the signer's subject key identifier, which the authorities have because the line
        // above gives one to every certificate.
        if (issuer) Extend(x, &context, NID_authority_key_identifier, "keyid");
        if (!names.empty()) Extend(x, &context, NID_subject_alt_name, names);
        // Comes last because the signature covers every field and extension set above; a later
        // change would invalidate it.
        if (X509_sign(x, issuer ? issuer->key.get() : made.key.get(), EVP_sha256()) == 0) {
            throw std::runtime_error("OpenSSL cannot sign a certificate");
        }
        made.certificate_file = folder_ + "/" + name + ".pem";
        made.key_file = folder_ + "/" + name + ".key";
        Write(made.certificate_file, [&](FILE* f) { return PEM_write_X509(f, x); });
        Write(made.key_file, [&](FILE* f) {
            // Without a cipher the key is written unencrypted, so loading it needs no passphrase.
            return PEM_write_PrivateKey(f, made.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
        return made;
    }

    static void Extend(X509* x, X509V3_CTX* context, int nid, const std::string& value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
        if (extension == nullptr) throw std::runtime_error("OpenSSL refuses an extension");
        // Position -1 appends. The certificate stores its own copy, so the extension is still
        // freed here.
        X509_add_ext(x, extension, -1);
        X509_EXTENSION_free(extension);
    }

    // `write` gets the open file and returns 0 on failure, as the PEM functions do. The file is
    // closed before that result is tested, so the throw does not leak it.
    template <class Writer>
    static void Write(const std::string& path, Writer write) {
        FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) throw std::runtime_error("cannot write " + path);
        const int ok = write(file);
        std::fclose(file);
        if (ok == 0) throw std::runtime_error("cannot write " + path);
    }

    std::string folder_;
    long serial_ = 0;
    Identity ca_;
    Identity other_ca_;
};

}  // namespace qax::test
