// The client on loopback. Peers are plain sockets driven by the test; every wait is bounded, and
// the client's read time-out is short.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <qaxhl7/UDMHL7.h>

#ifdef ASIO_VERSION
#error "Asio must stay out of the library's public headers"
#endif

namespace qax {
namespace {

// The client gives up reading after this long. The pauses below are picked around it, so changing
// it alone may flip which cases time out.
constexpr int kReadTimeout = 250;  // ms, the client's in these tests
constexpr int kShortPause = 80;    // well within kReadTimeout
constexpr int kLongPause = 600;    // well past it
constexpr int kWaitLimit = 3000;   // ms, bound of any wait of a test peer

const std::string kEnd = "\x1C\x0D";

// A frame as the test writes it, independently of the library.
std::string Framed(std::string_view text) {
    // The start byte stands in a literal of its own: a hex escape takes in every hex digit that
    // follows, so a text beginning with 'A' could not be written straight after it.
    return "\x0B" + std::string(text) + kEnd;
}

// A socket descriptor, closed with the object.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    // The source is left at -1, so a moved descriptor is closed once, by its new holder.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Assigning an object to itself keeps the descriptor: the exchange has already set fd_ to
        // -1 when Reset runs, so nothing is closed and the old number is stored again.
        Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { Reset(); }
    void Reset(int fd = -1) {
        // 0 is a valid descriptor; only negative values mean that nothing is held.
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A TCP socket bound to a free port of 127.0.0.1, listening or not.
Fd BoundSocket(bool listening, std::uint16_t& port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    // Port 0 lets the system choose a free port; getsockname then overwrites the address with the
    // port really bound, which is what the caller gets.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (listening && ::listen(fd.get(), 8) != 0)) {
        throw std::runtime_error("cannot set up a loopback socket");
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A hang-up also makes poll return a positive count, so the recv that follows can report the
    // close. False covers both a time-out and a failed poll.
    return ::poll(&p, 1, ms) > 0;
}

void SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the whole test process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;  // the peer is gone; the test sees it otherwise
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads into `received` until `done(received)` holds, the peer closes or no byte
// comes for `ms`. Returns false when the peer closed.
template <class Done>
bool ReadUntil(int fd, std::string& received, Done done, int ms = kWaitLimit) {
    char buffer[4096];
    while (!done(received)) {
        // True is also returned on silence, so it does not prove that done holds. The limit
        // applies to each wait, not to the whole read.
        if (!WaitReadable(fd, ms)) return true;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A receive error counts as a close as well.
        if (n <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

std::size_t CountEnds(const std::string& bytes) {
    std::size_t count = 0;
    // Each search resumes two bytes on, the length of kEnd, so an end already counted is not found
    // again.
    for (std::size_t at = bytes.find(kEnd); at != std::string::npos;
         at = bytes.find(kEnd, at + 2)) {
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------
// A peer of the client: accepts connections on 127.0.0.1 and plays one script per
// connection, then waits for the client to close. Everything it received is kept.

struct Step {
    // One action of the peer. Only Send uses bytes and only Pause uses ms; the helper functions
    // below fill in the rest with empty values.
    enum Kind { Send, Pause, ReadFrame, Close } kind;
    std::string bytes;
    int ms = 0;
};
Step SendBytes(std::string bytes) {
    return {Step::Send, std::move(bytes), 0};
}
Step Pause(int ms) {
    return {Step::Pause, {}, ms};
}
Step ReadFrame() {
    return {Step::ReadFrame, {}, 0};
}
Step Close() {
    return {Step::Close, {}, 0};
}

using Script = std::vector<Step>;

class ScriptedPeer {
public:
    // The listener is already listening when the constructor returns, so a client may connect at
    // once, even before the thread reaches accept.
    explicit ScriptedPeer(std::vector<Script> connections)
        : listener_(BoundSocket(true, port_)),
          thread_([this, scripts = std::move(connections)] { Serve(scripts); }) {}
    // Destroying a thread that is still joinable would terminate the process.
    ~ScriptedPeer() { Finish(); }

    std::uint16_t Port() const { return port_; }

    // Waits for the scripts' end; returns the bytes received on every connection.
    std::string Finish() {
        // The join is what makes received_ readable here without a lock, as the thread writes to
        // it until it ends. A second call skips the join and returns the same bytes. With the
        // client still connected, the join lasts until kWaitLimit passes in silence.
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    void Serve(const std::vector<Script>& scripts) {
        for (const Script& script : scripts) {
            // When an expected connection never comes, the remaining scripts are dropped, so
            // Finish cannot hang.
            if (!WaitReadable(listener_.get(), kWaitLimit)) return;
            // The descriptor closes at the end of each turn, so connections are served strictly
            // one after another, in script order.
            Fd connection(::accept(listener_.get(), nullptr, nullptr));
            Play(connection.get(), script);
        }
    }

    void Play(int fd, const Script& script) {
        // received_ runs on across connections, so counting starts from the ends already there. If
        // the first connection brought one frame, the second starts at 1 and its ReadFrame waits
        // for a count of 2.
        std::size_t ends_seen = CountEnds(received_);
        for (const Step& step : script) {
            switch (step.kind) {
                case Step::Send:
                    SendAll(fd, step.bytes);
                    break;
                case Step::Pause:
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                    break;
                case Step::ReadFrame:
                    // The result is ignored: if no frame comes in time, the script goes on and the
                    // test's own expectations show it. If two frames arrived in one read, the next
                    // ReadFrame is met at once.
                    ReadUntil(fd, received_,
                              [&](const std::string& r) { return CountEnds(r) > ends_seen; });
                    ++ends_seen;
                    break;
                case Step::Close:
                    // Returning skips the final wait for the client; Serve then closes the
                    // connection.
                    return;
            }
        }
        // Until the client closes.
        ReadUntil(fd, received_, [](const std::string&) { return false; });
    }

    // The order of these members matters, since they are initialised as declared. port_ must have
    // its 0 before BoundSocket writes the real port into it, and thread_ comes last because its
    // function uses listener_ and received_ from the start.
    std::uint16_t port_ = 0;
    Fd listener_;
    std::string received_;
    std::thread thread_;
};

// Gives the client bounded, short waits. The send delay is set to 0 because the default of 2000
// would slow every exchange.
void Configure(TTcpClient& client, std::uint16_t port) {
    client.Port = port;
    client.ReadTimeout = kReadTimeout;
    client.ConnectTimeout = kWaitLimit;
    client.SendDelay = 0;
}

const std::string kClosedEarly =
    "La connexion a été fermée par l'hôte distant avant la fin de la réponse.";
const std::string kTooLong = "Réponse trop longue (plus de 16384 caractères).";

// ---------------------------------------------------------------------------

TEST(TcpClient, Defaults) {
    const TTcpClient client;
    EXPECT_EQ(client.Host, "127.0.0.1");
    EXPECT_EQ(client.Port, 6661);
    EXPECT_EQ(client.ConnectTimeout, 0);
    EXPECT_EQ(client.ReadTimeout, 3000);
    EXPECT_EQ(client.SendDelay, 2000);
    EXPECT_EQ(client.MaxReplyLength, 16384u);
    EXPECT_FALSE(client.Connected());
}

// One peer behaviour and its outcome. An empty reply without an error is the expected result of a
// read time-out, as with the silent peer, and of an empty frame.
struct ExchangeCase {
    const char* name;
    Script script;                     // after the peer has read the message
    std::string reply;                 // when no error
    std::optional<std::string> error;  // the error's text
};

// The time-out is expected to run from the last piece, not from the start: four pauses of 80 ms
// make 320 ms, past the 250 ms limit, yet the reply is complete. A single pause of 600 ms gives an
// empty reply. The length limit is tested on both sides, and the longer reply must fail even if
// its end bytes never come.
TEST(TcpClient, ExchangeFaults) {
    const std::string a16384(16384, 'A');
    const ExchangeCase cases[] = {
        {"one piece", {SendBytes(Framed("MSA|AA|1"))}, "MSA|AA|1", {}},
        {"silent peer", {}, "", {}},
        {"closed before any byte", {Close()}, "", kClosedEarly},
        {"closed mid-frame", {SendBytes("\x0BMSA|AA"), Close()}, "", kClosedEarly},
        {"closed between the end bytes", {SendBytes("\x0BMSA|AA\x1C"), Close()}, "", kClosedEarly},
        // Each pause is short; together they last longer than the time-out.
        {"pieces, short pauses",
         {SendBytes("\x0BMSA"), Pause(kShortPause), SendBytes("|AA"), Pause(kShortPause),
          SendBytes("|1"), Pause(kShortPause), SendBytes("\x1C"), Pause(kShortPause),
          SendBytes("\x0D")},
         "MSA|AA|1",
         {}},
        {"a pause past the time-out",
         {SendBytes("\x0BMSA"), Pause(kLongPause), SendBytes("|AA|1" + kEnd)},
         "",
         {}},
        {"empty frame", {SendBytes(Framed(""))}, "", {}},
        {"junk before the start byte", {SendBytes("xy\x0BMSA|AA" + kEnd)}, "xy\x0BMSA|AA", {}},
        {"bytes of 0x80 and more", {SendBytes(Framed("MSA|\xC3\xA9"))}, "MSA|??", {}},
        {"16384 characters", {SendBytes(Framed(a16384))}, a16384, {}},
        {"16385 characters", {SendBytes(Framed(a16384 + "A"))}, "", kTooLong},
        {"16385 characters, no end", {SendBytes("\x0B" + a16384 + "A")}, "", kTooLong},
    };
    for (const ExchangeCase& c : cases) {
        // Reading the message first keeps the peer from replying or closing before the client has
        // sent anything.
        Script script{ReadFrame()};
        script.insert(script.end(), c.script.begin(), c.script.end());
        // Declared before the client and so destroyed after it; the peer's destructor waits for
        // its thread, which is reading from that client.
        ScriptedPeer peer({script});
        TTcpClient client;
        Configure(client, peer.Port());
        client.Connect();
        try {
            const std::string reply = client.Exchange("MSH|1");
            // Reached only if Exchange returned, so a case that expects an error fails here.
            EXPECT_FALSE(c.error) << c.name << ": no error";
            EXPECT_EQ(reply, c.reply) << c.name;
            // A time-out leaves the connection open, whereas the errors caught below must leave it
            // closed.
            EXPECT_TRUE(client.Connected()) << c.name;
        } catch (const ESocketError& e) {
            // An error in a case that expects none is compared with an empty optional and fails,
            // showing its text.
            EXPECT_EQ(std::optional<std::string>(e.what()), c.error) << c.name;
            EXPECT_FALSE(client.Connected()) << c.name;
        }
    }
}

TEST(TcpClient, SendsOneFrameInSevenBitAscii) {
    ScriptedPeer peer({{ReadFrame(), SendBytes(Framed("MSA|AA"))}});
    TTcpClient client;
    Configure(client, peer.Port());
    client.Connect();
    // On sending, each character outside ASCII becomes one question mark, however many bytes it
    // has: the two bytes of è give one, the six bytes of the two Japanese characters give two. In
    // replies each byte gives one, as the table above shows.
    EXPECT_EQ(client.Exchange("MSH|Cr\xC3\xA8me\rPID|\xE6\x97\xA5\xE6\x9C\xAC\r"), "MSA|AA");
    // Closing first lets the peer's last read end at once instead of waiting out kWaitLimit.
    client.Disconnect();
    EXPECT_EQ(peer.Finish(), Framed("MSH|Cr?me\rPID|??\r"));
}

TEST(TcpClient, RefusedPort) {
    std::uint16_t port = 0;
    const Fd not_listening = BoundSocket(false, port);  // keeps the port taken, unanswered
    TTcpClient client;
    Configure(client, port);
    try {
        client.Connect();
        FAIL() << "connected to a port that does not listen";
    } catch (const ESocketError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Connexion refusée par 127.0.0.1:" + std::to_string(port) + ".");
        EXPECT_EQ(e.ErrorNumber(), ECONNREFUSED);
    }
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, ConnectTimeout) {
    // A listener whose queue is full: its system drops further connection requests.
    std::uint16_t port = 0;
    const Fd full = BoundSocket(false, port);
    ASSERT_EQ(::listen(full.get(), 0), 0);
    std::vector<Fd> queued;
    // Nobody accepts, so these requests use up the minimal queue. The sockets are non-blocking
    // because some of the connects cannot complete, and the vector keeps them open while the
    // client tries.
    for (int i = 0; i < 4; ++i) {
        Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        const sockaddr_in address = Loopback(port);
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        queued.push_back(std::move(fd));
    }
    TTcpClient client;
    Configure(client, port);
    // Replaces the 3000 ms from Configure to keep the test short.
    client.ConnectTimeout = kReadTimeout;
    try {
        client.Connect();
        FAIL() << "connected to a full queue";
    } catch (const ESocketError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Délai de connexion dépassé (127.0.0.1:" + std::to_string(port) + ").");
    }
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, OneConnectionAtATimeAndAFreshOneAfterAFailure) {
    ScriptedPeer peer({{ReadFrame(), Close()}, {ReadFrame(), SendBytes(Framed("MSA|AA|2"))}});
    TDMHL7 module;
    TTcpClient& client = module.IdTCPClient1;
    Configure(client, peer.Port());
    // The exchange must fail without sending: the bytes compared at the end hold no MSH|0.
    EXPECT_THROW(client.Exchange("MSH|0"), ESocketError);  // not connected yet

    module.ConnectSocket();
    try {
        // The refused second attempt must leave the first connection usable, which the next
        // exchange relies on to reach the peer.
        module.ConnectSocket();
        FAIL() << "second connection opened";
    } catch (const ESocketError& e) {
        EXPECT_STREQ(e.what(), "Déjà connecté.");
    }
    EXPECT_TRUE(client.Connected());
    EXPECT_THROW(client.Exchange("MSH|1"), ESocketError);  // the peer closes
    EXPECT_FALSE(client.Connected());

    module.ConnectSocket();
    EXPECT_EQ(client.Exchange("MSH|2"), "MSA|AA|2");
    module.DisconnectSocket();
    // Disconnecting twice must do no harm.
    module.DisconnectSocket();
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(peer.Finish(), Framed("MSH|1") + Framed("MSH|2"));
}

TEST(TcpClient, AReplyReadInPartIsCompletedByTheNextRead) {
    ScriptedPeer peer(
        {{ReadFrame(), SendBytes("\x0BMSA|A"), Pause(kLongPause), SendBytes("A|1" + kEnd)}});
    TTcpClient client;
    Configure(client, peer.Port());
    client.Connect();
    // The time-out falls inside the 600 ms pause, after part of the frame has come in; that part
    // has to be kept.
    EXPECT_EQ(client.Exchange("MSH|1"), "");
    std::string late;
    // About 350 ms of the pause may remain, longer than one read time-out, so the first read can
    // come back empty too. Eight tries bound the wait.
    for (int i = 0; i < 8 && late.empty(); ++i) late = client.ReadReply();
    EXPECT_EQ(late, "MSA|AA|1");
}

TEST(TcpClient, ALateReplyIsNotTakenForTheNextOne) {
    // LATE goes out 600 ms after the first message, when the client has already given up. SECOND
    // goes out only once the second message is read.
    ScriptedPeer peer({{ReadFrame(), Pause(kLongPause), SendBytes(Framed("LATE")), ReadFrame(),
                        SendBytes(Framed("SECOND"))}});
    TTcpClient client;
    Configure(client, peer.Port());
    client.Connect();
    EXPECT_EQ(client.Exchange("MSH|1"), "");
    // The late reply has come in by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(kLongPause));
    // LATE is already waiting on the connection here, so this exchange must discard it rather than
    // return it.
    EXPECT_EQ(client.Exchange("MSH|2"), "SECOND");
}

}  // namespace
}  // namespace qax
