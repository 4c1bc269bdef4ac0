// TLS between the client and the receiver on loopback, with certificates made for
// each run: a good one, a wrong authority, an expired one, another name, a client
// certificate missing or refused. Each failure names its cause on both sides, and
// nothing is kept from a connection whose handshake did not complete. A client
// resumes its session, with and without client certificates.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/time.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <qaxhl7/Receiver.h>
#include <qaxhl7/Senders.h>

#include "TempDir.h"
#include "TestCertificates.h"
#include "transport/LoopbackPeer.h"
#include "transport/RunningReceiver.h"

namespace qax {
namespace {

using namespace qax::test;
namespace fs = std::filesystem;

// Tests TLS on loopback by running a real receiver for each scenario and comparing three outcomes:
// what the client reports, what the receiver logs and how many files land in its output folder.
// Certificate and name checks go through the library's own TTcpClient, driven by a table of cases.
// Session resumption uses a small client built directly on OpenSSL, because the test needs to hold
// a session from one connection and offer it on the next. The last test covers a peer that sends
// no TLS at all, and key or certificate files that make the listener refuse to open.
std::size_t FilesIn(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += !entry.path().filename().string().starts_with(".");
    }
    return count;
}

// The control id T1 is what the acknowledgement must echo: the tests look for "AA T1" in the
// client's result and "MSA|AA|T1" in a raw reply.
const char kMessage[] = "MSH|^~\\&|SRC|FAC|||20240131142530||ADT^A08|T1|P|2.3\rPID|1||1\r";

// Only the OpenSSL client and plain sockets need the frame bytes added by hand; Send is given
// kMessage bare.
const std::string kFrame = Framed(kMessage);

// Turns one of OpenSSL's free functions into a deleter type. The function is a template argument,
// so the pointers below store no extra state, and unique_ptr does not call it for a null pointer.
template <class T, void (*Free)(T*)>
struct Freed {
    void operator()(T* p) const { Free(p); }
};
using SslContext = std::unique_ptr<SSL_CTX, Freed<SSL_CTX, SSL_CTX_free>>;
using Ssl = std::unique_ptr<SSL, Freed<SSL, SSL_free>>;
using Session = std::unique_ptr<SSL_SESSION, Freed<SSL_SESSION, SSL_SESSION_free>>;

// A client of OpenSSL's own API, apart from the library's: one TLS version,
// the receiver's CA trusted, and a client certificate when one is given.
SslContext ClientContext(int version, const std::string& ca, const Identity* identity) {
    SslContext context(SSL_CTX_new(TLS_client_method()));
    // Minimum and maximum are the same, so the handshake either uses this version or fails; it
    // cannot settle on another one and test the wrong resumption scheme.
    SSL_CTX_set_min_proto_version(context.get(), version);
    SSL_CTX_set_max_proto_version(context.get(), version);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // EXPECT rather than ASSERT here and below: a fatal assertion returns without a value, which a
    // function returning a context cannot do.
    EXPECT_EQ(SSL_CTX_load_verify_locations(context.get(), ca.c_str(), nullptr), 1);
    if (identity != nullptr) {
        EXPECT_EQ(
            SSL_CTX_use_certificate_chain_file(context.get(), identity->certificate_file.c_str()),
            1);
        // The key is loaded after the certificate, so OpenSSL compares the two here and a
        // mismatched pair fails at this point instead of during the handshake.
        EXPECT_EQ(SSL_CTX_use_PrivateKey_file(context.get(), identity->key_file.c_str(),
                                              SSL_FILETYPE_PEM),
                  1);
    }
    return context;
}

// What one connection of that client gave: whether it resumed the session it
// was given, the reply to one message (its `frame`), and its session to resume
// next.
struct Visit {
    bool handshaken = false;
    bool resumed = false;
    std::string reply;
    Session session;
};

// Makes one complete connection: connect, handshake, one frame out, one reply in, session taken.
// Each early return hands back what was reached so far, so a failed handshake leaves both flags
// false, the reply empty and the session null.
Visit VisitOnce(SSL_CTX* context, std::uint16_t port, SSL_SESSION* resume, std::string_view frame) {
    Visit visit;
    const Fd socket = ConnectTo(port);
    // kWaitLimit is in milliseconds and is cut to whole seconds. Keep it at 1000 or more: a zero
    // timeval means no time-out, and a stuck peer would then block the test.
    const timeval limit{kWaitLimit / 1000, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Declared after the socket, so it is freed first, while the descriptor is still open.
    // SSL_set_fd does not take the descriptor over.
    const Ssl ssl(SSL_new(context));
    SSL_set_fd(ssl.get(), socket.get());
    // The session has to be set before SSL_connect, since it is offered in the client's first
    // handshake message.
    if (resume != nullptr) SSL_set_session(ssl.get(), resume);
    if (SSL_connect(ssl.get()) != 1) return visit;
    visit.handshaken = true;
    visit.resumed = SSL_session_reused(ssl.get()) == 1;
    if (SSL_write(ssl.get(), frame.data(), static_cast<int>(frame.size())) <= 0) return visit;
    // Under TLS 1.3 the session arrives after the handshake: reading the reply
    // takes it in.
    char buffer[4096];
    // The whole reply is searched again after each read, so end bytes split over two reads are
    // still found. A time-out, a close or an error gives a count of 0 or less and ends the loop
    // with what has come in.
    for (int round = 0; round < 100 && visit.reply.find(kEnd) == std::string::npos; ++round) {
        const int count = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (count <= 0) break;
        visit.reply.append(buffer, static_cast<std::size_t>(count));
    }
    // SSL_get1_session adds a reference, which the Session pointer later gives back. The session
    // can therefore outlive the connection and be offered in the next visit.
    visit.session.reset(SSL_get1_session(ssl.get()));
    // OpenSSL treats a session as bad when its connection is freed without a close notification
    // having been sent, so leaving this out could spoil the resumption that follows.
    SSL_shutdown(ssl.get());
    return visit;
}

TEST(Tls, CertificatesCheckedOnBothSides) {
    const TempDir dir;
    TestPki pki(dir.Path().string());
    const Identity server = pki.Issue("server");
    // Both offsets lie in the past, so the certificate's validity is over before the test starts.
    const Identity expired_server = pki.Issue("expired-server", false, -7200, -3600);
    const Identity client = pki.Issue("client");
    // Signed by the other authority, the one the receiver is not told to trust.
    const Identity stranger = pki.Issue("stranger", true);
    const Identity expired_client = pki.Issue("expired-client", false, -7200, -3600);
    const std::string ca = pki.Ca().certificate_file;
    const std::string other_ca = pki.OtherCa().certificate_file;
    const std::string kUncheckable = "ne peut pas servir à vérifier le certificat du serveur";

    const struct {
        const char* name;
        const Identity* server;
        bool client_certificates;  // the receiver requires and checks them
        const Identity* client;    // the client's own certificate, if any
        std::string client_ca;     // what the client trusts
        // A std::string built with an explicit length, so that the bytes after a NUL survive:
        // "localhost", the NUL and ".example" make 9 + 1 + 8 = 18. Built from a bare literal it
        // would stop at "localhost".
        std::string server_name;   // "" for the host connected to
        std::string error;         // part of the client's error; "" when acknowledged
        // An empty text is a check too: the receiver must then have logged nothing at all.
        std::string log;           // part of the receiver's log line; "" for none
    } cases[] = {
        {"a good certificate", &server, false, nullptr, ca, "", "", ""},
        {"a wrong CA", &server, false, nullptr, other_ca, "", "CA inconnue",
         "TLS handshake failed: the client does not trust this receiver's certificate"},
        {"an expired server certificate", &expired_server, false, nullptr, ca, "",
         "le certificat du serveur a expiré", "TLS handshake failed"},
        {"another name", &server, false, nullptr, ca, "engine.example",
         "le certificat du serveur n'est pas à son nom", "TLS handshake failed"},
        // Names the check cannot take: no connection is made.
        {"a host name with a NUL byte", &server, false, nullptr, ca,
         std::string("localhost\0.example", 18), kUncheckable, ""},
        {"an address with a NUL byte", &server, false, nullptr, ca, std::string("127.0.0.1\0x", 11),
         kUncheckable, ""},
        {"an address with a zone", &server, false, nullptr, ca, "fe80::1%1", kUncheckable, ""},
        {"mutual, good client certificate", &server, true, &client, ca, "", "", ""},
        {"mutual, missing client certificate", &server, true, nullptr, ca, "",
         "le serveur exige un certificat client",
         "TLS handshake failed: the client sent no certificate"},
        {"mutual, client certificate of an unknown CA", &server, true, &stranger, ca, "",
         "CA inconnue",
         "TLS handshake failed: the client's certificate is not signed by a "
         "trusted authority (unknown CA)"},
        {"mutual, expired client certificate", &server, true, &expired_client, ca, "", "expiré",
         "TLS handshake failed: the client's certificate has expired"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the table is the row's index, giving out-0, out-1 and so
        // on. It works only because the loop variable is a reference into the table.
        const fs::path out = dir / (std::string("out-") + std::to_string(&c - cases));
        fs::create_directory(out);
        // The authority file is filled in only for the mutual cases; it is what makes the receiver
        // ask for a client certificate.
        const TlsSettings tls{true, c.server->certificate_file, c.server->key_file,
                              c.client_certificates ? ca : "", ""};
        RunningReceiver receiver(out, tls);

        TTcpClient sender;
        sender.Port = receiver.Port();
        sender.ReadTimeout = kWaitLimit;
        sender.SendDelay = 0;
        sender.Tls.Enabled = true;
        sender.Tls.CaFile = c.client_ca;
        sender.Tls.ServerName = c.server_name;
        // Independent of whether the receiver asks for one: the row with a missing certificate
        // leaves both fields untouched against a receiver that requires them.
        if (c.client) {
            sender.Tls.CertificateFile = c.client->certificate_file;
            sender.Tls.KeyFile = c.client->key_file;
        }
        const SendResult result = Send(sender, kMessage);
        if (c.error.empty()) {
            EXPECT_EQ(result.Error, "");
            EXPECT_EQ(result.Code + " " + result.ControlId, "AA T1");
        } else {
            EXPECT_NE(result.Error.find(c.error), std::string::npos) << result.Error;
            // The prefix names the address connected to, not ServerName, and is expected even in
            // the rows where the name is rejected before any connection.
            EXPECT_NE(result.Error.find("Échec TLS avec 127.0.0.1:"), std::string::npos)
                << result.Error;
        }
        // The receiver's side of a failure may come a moment after the client's.
        for (int i = 0; i < 300 && !c.log.empty() && receiver.Log().empty(); ++i) {
            // At most 300 rounds of 10 ms, about 3 seconds. Rows that expect no log line skip the
            // wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        receiver.Stop();
        const std::vector<std::string> log = receiver.Log();
        if (c.log.empty()) {
            // The message after << is evaluated only when the check fails, and then the log has a
            // first line to show.
            EXPECT_TRUE(log.empty()) << log.front();
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log.front().find(c.log), std::string::npos) << log.front();
        }
        // An acknowledged message leaves exactly one file and a failed one none. Names starting
        // with a dot are not counted.
        EXPECT_EQ(FilesIn(out), c.error.empty() ? 1u : 0u);
    }
}

TEST(Tls, SessionsResumed) {
    const TempDir dir;
    TestPki pki(dir.Path().string());
    const Identity server = pki.Issue("server");
    const Identity client = pki.Issue("client");
    const std::string ca = pki.Ca().certificate_file;
    const struct {
        const char* name;
        int version;
        bool mutual;  // client certificates required and checked
        // With tickets the client carries the session state itself; without them the receiver has
        // to remember it between the two connections.
        bool by_id;   // no ticket: the session is found in the server's cache
    } cases[] = {
        {"TLS 1.3", TLS1_3_VERSION, false, false},
        {"TLS 1.3, mutual", TLS1_3_VERSION, true, false},
        {"TLS 1.2, mutual", TLS1_2_VERSION, true, false},
        {"TLS 1.2, mutual, by session id", TLS1_2_VERSION, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / (std::string("resumed-") + std::to_string(&c - cases));
        fs::create_directory(out);
        std::vector<std::string> log;
        {
            const TlsSettings tls{true, server.certificate_file, server.key_file,
                                  c.mutual ? ca : "", ""};
            RunningReceiver receiver(out, tls);
            // Both visits share this context, so the second differs from the first only by the
            // session it offers.
            const SslContext context = ClientContext(c.version, ca, c.mutual ? &client : nullptr);
            if (c.by_id) SSL_CTX_set_options(context.get(), SSL_OP_NO_TICKET);

            const Visit first = VisitOnce(context.get(), receiver.Port(), nullptr, kFrame);
            ASSERT_TRUE(first.handshaken);
            // The null test comes first because SSL_SESSION_is_resumable reads the session.
            // Without a usable session the second visit would prove nothing, hence the fatal
            // check.
            ASSERT_TRUE(first.session && SSL_SESSION_is_resumable(first.session.get()));
            const Visit again =
                VisitOnce(context.get(), receiver.Port(), first.session.get(), kFrame);
            EXPECT_TRUE(again.handshaken);
            // The check that matters: if the receiver turned the session down, a full handshake
            // would still succeed and the reply would look the same.
            EXPECT_TRUE(again.resumed);
            for (const Visit* visit : {&first, &again}) {
                EXPECT_NE(visit->reply.find("MSA|AA|T1"), std::string::npos) << visit->reply;
            }
            // Copied out before the block ends, because the receiver is destroyed there and the
            // comparison comes after.
            log = receiver.Log();
        }
        EXPECT_EQ(log, std::vector<std::string>{});
        // One file for each visit, although both messages carry the same control id.
        EXPECT_EQ(FilesIn(out), 2u);
    }
}

TEST(Tls, APlainClientAndUnusableFiles) {
    const TempDir dir;
    TestPki pki(dir.Path().string());
    const Identity server = pki.Issue("server");
    RunningReceiver receiver(dir.Path(),
                             TlsSettings{true, server.certificate_file, server.key_file, "", ""});
    {
        const Fd plain = ConnectTo(receiver.Port());
        SendAll(plain.get(), Framed(kMessage));
        std::string ignored;
        // The condition is never met, so whatever arrives is read and dropped, and the call can
        // only report that the wait ended without it.
        EXPECT_FALSE(ReadUntil(plain.get(), ignored, [](const std::string&) { return false; }))
            << "a client without TLS is closed";
    }
    receiver.Stop();
    const std::vector<std::string> log = receiver.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log.front().find("TLS handshake failed: the client does not speak TLS"),
              std::string::npos)
        << log.front();

    // Files that cannot be used stop the listener at Open, naming them.
    const struct {
        const char* name;
        TlsSettings tls;
        std::string error;
    } cases[] = {
        {"no key", {true, server.certificate_file, "", "", ""}, "un certificat et sa clé"},
        {"a key of another certificate",
         {true, server.certificate_file, pki.Ca().key_file, "", ""},
         "ne correspond pas au certificat"},
        {"a certificate that is not one",
         {true, server.key_file, server.key_file, "", ""},
         "certificat illisible \"" + server.key_file + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler is only there to construct the listener: Open has to throw before any frame
        // could reach it.
        TMllpListener listener([](std::string_view) { return std::string(); });
        // Port 0 lets the system choose a free port, so a port already in use cannot be the cause
        // of the error.
        listener.Port = 0;
        listener.Tls = c.tls;
        try {
            listener.Open();
            // ADD_FAILURE records the failure and lets the remaining rows run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "opened";
        } catch (const ESocketError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace qax
