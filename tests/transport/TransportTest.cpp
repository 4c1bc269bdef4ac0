// The client and the listener on loopback. Peers are plain sockets driven by the
// test; every wait is bounded, and the client's read time-out is short.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <qaxhl7/UDMHL7.h>

#include "transport/LoopbackPeer.h"

#ifdef ASIO_VERSION
#error "Asio must stay out of the library's public headers"
#endif

namespace qax {
namespace {

using namespace qax::test;

// Tests the MLLP client and listener separately, each against plain sockets that the test controls
// byte by byte. On the client side a scripted peer replies, pauses or closes at chosen points, and
// the checks cover the reply, the error text and whether the connection survives. On the listener
// side RunningListener runs the accept loop in its own thread while a Recorder supplies replies
// and keeps what the handler received. Listeners that get served are opened on port 0 and asked
// for the port they were given, so tests do not compete for a fixed one.
void Configure(TTcpClient& client, std::uint16_t port) {
    client.Port = port;
    client.ReadTimeout = kReadTimeout;
    client.ConnectTimeout = kWaitLimit;
    client.SendDelay = 0;
}

const std::string kClosedEarly =
    "La connexion a été fermée par l'hôte distant avant la fin de la réponse.";
// The number is the default MaxReplyLength, which Configure leaves alone; changing that default
// means changing this text and the 16384 and 16385 rows.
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

    // Constructed but not opened, so the default port is only read and never bound.
    const TMllpListener listener([](std::string_view) { return std::string(); });
    EXPECT_EQ(listener.Address, "127.0.0.1");
    EXPECT_EQ(listener.Port, 6661);
    EXPECT_EQ(listener.MaxFrameLength, 16384u);
    EXPECT_EQ(listener.ReplyDelay, 0);
}

struct ExchangeCase {
    const char* name;
    Script script;                     // after the peer has read the message
    std::string reply;                 // when no error
    // Empty means that Exchange must return normally. An empty reply is then a valid result as
    // well: it is what both a time-out and an empty frame give.
    std::optional<std::string> error;  // the error's text
};

TEST(TcpClient, ExchangeFaults) {
    // The limit counts the text alone: this reply is accepted although its start byte and two end
    // bytes bring the frame to 16387 bytes. One more character is refused, whether or not the end
    // bytes follow.
    const std::string a16384(16384, 'A');
    // Mind the hex escapes when adding rows: "\x0BMSA" works because M is not a hex digit, but a
    // text starting with A to F or a digit would be swallowed by the escape. The row without end
    // bytes joins "\x0B" and the text for that reason.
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
        // The peer reads the whole message before the row's own steps, so a close or a reply
        // cannot overtake the request.
        Script script{ReadFrame()};
        script.insert(script.end(), c.script.begin(), c.script.end());
        ScriptedPeer peer({script});
        TTcpClient client;
        Configure(client, peer.Port());
        client.Connect();
        try {
            const std::string reply = client.Exchange("MSH|1");
            EXPECT_FALSE(c.error) << c.name << ": no error";
            EXPECT_EQ(reply, c.reply) << c.name;
            // A time-out or an empty reply leaves the connection open; only the rows with an error
            // close it.
            EXPECT_TRUE(client.Connected()) << c.name;
        } catch (const ESocketError& e) {
            // Compared as optionals, so an exception in a row that expects none fails here, with
            // its text shown.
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
    EXPECT_EQ(client.Exchange("MSH|Cr\xC3\xA8me\rPID|\xE6\x97\xA5\xE6\x9C\xAC\r"), "MSA|AA");
    client.Disconnect();
    // The peer's record holds all it read, so this also proves that nothing was sent besides the
    // one frame.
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
        // The system's error number is kept beside the translated text, so callers need not parse
        // the message.
        EXPECT_EQ(e.ErrorNumber(), ECONNREFUSED);
    }
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, ConnectTimeout) {
    // A listener whose queue is full: its system drops further connection requests.
    std::uint16_t port = 0;
    const Fd full = BoundSocket(false, port);
    // Four attempts are more than a queue with a backlog of 0 can hold, and nothing ever accepts
    // them.
    ASSERT_EQ(::listen(full.get(), 0), 0);
    std::vector<Fd> queued;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because the attempts that find no place would otherwise hold up the test
        // itself.
        Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        const sockaddr_in address = Loopback(port);
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // The sockets are kept until the end of the test; closing them early could free places in
        // the queue.
        queued.push_back(std::move(fd));
    }
    TTcpClient client;
    Configure(client, port);
    // Replaces the long limit set by Configure, since this test has to sit through the whole
    // time-out.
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
    // One script for each connection, in order: the first peer closes after the message, the
    // second replies.
    ScriptedPeer peer({{ReadFrame(), Close()}, {ReadFrame(), SendBytes(Framed("MSA|AA|2"))}});
    TDMHL7 module;
    // A reference to the module's own client, so that ConnectSocket and the direct calls to
    // Exchange act on the same connection.
    TTcpClient& client = module.IdTCPClient1;
    Configure(client, peer.Port());
    EXPECT_THROW(client.Exchange("MSH|0"), ESocketError);  // not connected yet

    module.ConnectSocket();
    try {
        module.ConnectSocket();
        FAIL() << "second connection opened";
    } catch (const ESocketError& e) {
        EXPECT_STREQ(e.what(), "Déjà connecté.");
    }
    // The refused second attempt must leave the first connection as it was.
    EXPECT_TRUE(client.Connected());
    EXPECT_THROW(client.Exchange("MSH|1"), ESocketError);  // the peer closes
    EXPECT_FALSE(client.Connected());

    module.ConnectSocket();
    EXPECT_EQ(client.Exchange("MSH|2"), "MSA|AA|2");
    module.DisconnectSocket();
    // Disconnecting twice is allowed and must not throw.
    module.DisconnectSocket();
    EXPECT_FALSE(client.Connected());
    // MSH|0 is missing: an Exchange without a connection fails before anything is sent, and it is
    // not kept for later either.
    EXPECT_EQ(peer.Finish(), Framed("MSH|1") + Framed("MSH|2"));
}

TEST(TcpClient, AnUnfinishedReplyIsCompletedByTheNextRead) {
    ScriptedPeer peer(
        {{ReadFrame(), SendBytes("\x0BMSA|A"), Pause(kLongPause), SendBytes("A|1" + kEnd)}});
    TTcpClient client;
    Configure(client, peer.Port());
    client.Connect();
    // The time-out falls in the middle of the frame. The client returns an empty text and keeps
    // the bytes it has, "MSA|A".
    EXPECT_EQ(client.Exchange("MSH|1"), "");
    std::string late;
    // Each call may time out empty again before the peer's pause ends, hence several tries. The
    // rest, "A|1" and the end bytes, then completes "MSA|AA|1".
    for (int i = 0; i < 8 && late.empty(); ++i) late = client.ReadReply();
    EXPECT_EQ(late, "MSA|AA|1");
}

TEST(TcpClient, ALateReplyIsNotTakenForTheNextOne) {
    ScriptedPeer peer({{ReadFrame(), Pause(kLongPause), SendBytes(Framed("LATE")), ReadFrame(),
                        SendBytes(Framed("SECOND"))}});
    TTcpClient client;
    Configure(client, peer.Port());
    client.Connect();
    EXPECT_EQ(client.Exchange("MSH|1"), "");
    // The late reply has come in by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(kLongPause));
    // Exchange drops what was waiting before it sends, whereas ReadReply in the test above picks
    // it up. Without that, "LATE" would be taken as the answer to MSH|2.
    EXPECT_EQ(client.Exchange("MSH|2"), "SECOND");
}

// ---------------------------------------------------------------------------
// The listener, served in a thread of the test.

class RunningListener {
public:
    // `prepare` runs between Open and Run.
    explicit RunningListener(TMllpListener::Handler handler, std::size_t max_frame = kMllpMaxLength,
                             int reply_delay = 0,
                             const std::function<void(TMllpListener&)>& prepare = {})
        : listener_(std::move(handler)) {
        listener_.Port = 0;
        listener_.MaxFrameLength = max_frame;
        listener_.ReplyDelay = reply_delay;
        // Opened in the constructor's thread, so an error reaches the test directly and the port
        // is ready before any test connects.
        listener_.Open();
        if (prepare) prepare(listener_);
        // The thread uses this object through its address and is started last, once all members
        // are initialised.
        thread_ = std::thread([this] {
            listener_.Run();
            returned_ = true;
        });
    }
    ~RunningListener() { Stop(); }

    std::uint16_t Port() const { return listener_.BoundPort(); }

    // True once Run has returned, waiting for it a bounded time.
    bool Returned() const {
        // Polls in steps of 10 ms up to kWaitLimit. It only observes and does not ask the listener
        // to stop, so a test can check that Run ended for another reason.
        for (int waited = 0; !returned_ && waited < kWaitLimit; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return returned_;
    }

    void Stop() {
        listener_.Stop();
        if (!Returned()) {
            // The serving thread cannot be left behind: end the program, loudly.
            std::fprintf(stderr, "TMllpListener::Run did not return after Stop\n");
            std::abort();
        }
        // Stop may run twice, once from the test and once from the destructor; after the first
        // join the thread is no longer joinable and this is skipped.
        if (thread_.joinable()) thread_.join();
    }

private:
    TMllpListener listener_;
    std::thread thread_;
    // Written by the serving thread and polled by the test's, hence atomic.
    std::atomic<bool> returned_ = false;
};

// Replies "ACK <text> é" and keeps the frames it got.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> frames;

    // The handler keeps a pointer to this Recorder, so the Recorder must outlive the listener. The
    // tests declare it first, which destroys it last.
    TMllpListener::Handler Handler() {
        return [this](std::string_view text) {
            const std::lock_guard lock(mutex);
            // Recorded before the special texts are looked at, so frames that throw or get no
            // reply still appear in Frames.
            frames.emplace_back(text);
            if (text == "THROW") throw std::runtime_error("handler failed");
            if (text == "SILENT") return std::string();
            // The two bytes of the accented letter are there to be converted: on the wire each
            // reply ends in " ?".
            return "ACK " + std::string(text) + " \xC3\xA9";
        };
    }
    std::vector<std::string> Frames() {
        // The copy is made under the lock, so a test can look at it while the listener is still
        // serving.
        const std::lock_guard lock(mutex);
        return frames;
    }
};

std::string ReadReplies(int fd, std::size_t count) {
    std::string received;
    // Waits for a number of end marks but returns all that was read, so a surplus reply that came
    // along makes an exact comparison fail.
    ReadUntil(fd, received, [&](const std::string& r) { return CountEnds(r) >= count; });
    return received;
}

bool ClosedByPeer(int fd) {
    std::string ignored;
    return !ReadUntil(fd, ignored, [](const std::string&) { return false; });
}

TEST(MllpListener, FramesOnOneConnection) {
    Recorder recorder;
    RunningListener running(recorder.Handler());
    const Fd client = ConnectTo(running.Port());
    // Two frames in one write, then one in pieces, with a silent one between.
    SendAll(client.get(), Framed("MSH|1") + Framed("SILENT") + Framed("MSH|\xE9"));
    // Three frames but two replies: an empty text from the handler sends nothing, not even an
    // empty frame.
    EXPECT_EQ(ReadReplies(client.get(), 2), Framed("ACK MSH|1 ?") + Framed("ACK MSH|? ?"));
    SendAll(client.get(), "\x0BMSH");
    std::this_thread::sleep_for(std::chrono::milliseconds(kShortPause));
    // The cut falls between the two end bytes, so the listener has to remember the first one until
    // the second arrives.
    SendAll(client.get(), "|3\x1C");
    std::this_thread::sleep_for(std::chrono::milliseconds(kShortPause));
    SendAll(client.get(), "\x0D");
    EXPECT_EQ(ReadReplies(client.get(), 1), Framed("ACK MSH|3 ?"));
    // The handler gets the bytes as they came; the reply goes out in 7-bit ASCII.
    EXPECT_EQ(recorder.Frames(),
              (std::vector<std::string>{"MSH|1", "SILENT", "MSH|\xE9", "MSH|3"}));
}

TEST(MllpListener, ConnectionsAreServedSideBySide) {
    Recorder recorder;
    // A limit of 16 lets the short texts through and makes the 17 characters sent below one too
    // many.
    RunningListener running(recorder.Handler(), 16);
    const Fd first = ConnectTo(running.Port());
    const Fd second = ConnectTo(running.Port());
    const Fd too_long = ConnectTo(running.Port());
    const Fd failing = ConnectTo(running.Port());

    SendAll(first.get(), "\x0BMSH|");  // half a frame does not hold up the others
    SendAll(second.get(), Framed("MSH|2"));
    EXPECT_EQ(ReadReplies(second.get(), 1), Framed("ACK MSH|2 ?"));
    SendAll(too_long.get(), Framed(std::string(17, 'X')));
    EXPECT_TRUE(ClosedByPeer(too_long.get()));
    SendAll(failing.get(), Framed("THROW"));
    // An exception in the handler costs only its own connection: the first one is still completed
    // and answered below.
    EXPECT_TRUE(ClosedByPeer(failing.get()));
    SendAll(first.get(), "1" + kEnd);
    EXPECT_EQ(ReadReplies(first.get(), 1), Framed("ACK MSH|1 ?"));
    // The order is that of completion, not of connection, and the oversized frame is absent
    // because it never reached the handler.
    EXPECT_EQ(recorder.Frames(), (std::vector<std::string>{"MSH|2", "THROW", "MSH|1"}));
}

TEST(MllpListener, ReplyDelay) {
    Recorder recorder;
    RunningListener running(recorder.Handler(), kMllpMaxLength, kLongPause);
    const Fd client = ConnectTo(running.Port());
    SendAll(client.get(), Framed("MSH|1"));
    // Nothing may arrive during the short pause; the next line then shows that the reply was held
    // back and not lost.
    EXPECT_FALSE(WaitReadable(client.get(), kShortPause));
    EXPECT_EQ(ReadReplies(client.get(), 1), Framed("ACK MSH|1 ?"));
}

TEST(MllpListener, StopClosesEverything) {
    Recorder recorder;
    RunningListener running(recorder.Handler());
    const Fd idle = ConnectTo(running.Port());
    const Fd waiting = ConnectTo(running.Port());
    SendAll(waiting.get(), "\x0BMSH|");
    SendAll(idle.get(), Framed("MSH|0"));
    // The reply proves that this connection is being served before the stop. The other one has
    // only sent half a frame and may not have been accepted yet.
    EXPECT_EQ(ReadReplies(idle.get(), 1), Framed("ACK MSH|0 ?"));
    // Stop is called from a thread that neither created nor serves the listener, and the join
    // makes sure it has finished before the sockets are checked.
    std::thread([&] { running.Stop(); }).join();
    // Accepted or still queued, both are closed.
    EXPECT_TRUE(ClosedByPeer(idle.get()));
    EXPECT_TRUE(ClosedByPeer(waiting.get()));
}

TEST(MllpListener, StopBeforeRunAndBySignal) {
    const auto handler = [](std::string_view) { return std::string(); };
    // The request comes after Open but before Run, so Run has to notice it on entry; otherwise it
    // would serve on and Returned would be false.
    const RunningListener stopped_first(handler, kMllpMaxLength, 0,
                                        [](TMllpListener& l) { l.Stop(); });
    EXPECT_TRUE(stopped_first.Returned());

    const RunningListener signalled(handler, kMllpMaxLength, 0,
                                    [](TMllpListener& l) { l.StopOnSignal(SIGUSR2); });
    // The handler for the signal is installed by then, since prepare runs inside the constructor;
    // without it SIGUSR2 would end the test program. Run may or may not have started yet, and must
    // return in both cases.
    std::raise(SIGUSR2);
    EXPECT_TRUE(signalled.Returned());
}

TEST(MllpListener, OpenErrors) {
    const auto handler = [](std::string_view) { return std::string(); };
    std::uint16_t port = 0;
    // This socket listens on its port until the test ends, which is what makes the second row's
    // address taken.
    const Fd taken = BoundSocket(true, port);
    const struct {
        std::string address;
        std::uint16_t port;
        // Compared in full, including the system's own English wording after the last colon, so
        // the text depends on the platform.
        std::string error;
    } cases[] = {
        {"not-an-address", 0, "Adresse invalide : not-an-address."},
        {"127.0.0.1", port,
         "Impossible d'écouter sur 127.0.0.1:" + std::to_string(port) +
             " : Address already in use."},
    };
    for (const auto& c : cases) {
        TMllpListener listener(handler);
        listener.Address = c.address;
        listener.Port = c.port;
        try {
            listener.Open();
            ADD_FAILURE() << c.address << " opened";
        } catch (const ESocketError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

}  // namespace
}  // namespace qax
