// TMllpListener, a receiver of MLLP-framed HL7 messages: it accepts any number of
// connections (up to a limit), reads any number of frames on each (see Mllp.h),
// hands each frame's bytes, exactly as they came, to a handler and sends the
// handler's reply back in a frame. It serves in the threads that run Run, over
// plain TCP or TLS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <qaxhl7/Errors.h>
#include <qaxhl7/Mllp.h>
#include <qaxhl7/Tls.h>

namespace qax {

class TMllpListener {
public:
    // One frame received.
    struct Frame {
        std::string Bytes;        // the frame's bytes as they came (its first MaxFrameLength)
        std::size_t Length = 0;   // how many bytes the frame had
        bool Overflowed = false;  // longer than MaxFrameLength: Bytes holds its start only
        std::string Peer;         // the sender's address and port
    };

    // The way back to the connection a frame came on. Answer sends the reply's
    // UTF-8 text framed, in 7-bit ASCII, and Send the reply's bytes framed, as
    // they are, after ReplyDelay; then the connection's next frame is read. For ""
    // nothing is sent: the frame goes unanswered, and the next is read. Close
    // closes the connection instead. Any of them may be called from any thread,
    // once: later calls do nothing.
    class Reply {
    public:
        struct Target {
            virtual ~Target() = default;
            virtual void Answer(std::string bytes) = 0;  // the bytes, unframed
            virtual void Close() = 0;
        };
        explicit Reply(std::shared_ptr<Target> target) : target_(std::move(target)) {}
        void Answer(std::string_view text) const { target_->Answer(ToWireAscii(text)); }
        void Send(std::string bytes) const { target_->Answer(std::move(bytes)); }
        void Close() const { target_->Close(); }

    private:
        std::shared_ptr<Target> target_;
    };

    // Gets a frame's bytes; returns the reply's text, or "" to send nothing. A
    // frame over MaxFrameLength, or an exception from the handler, closes that
    // connection, and nothing else.
    using Handler = std::function<std::string(std::string_view frame_bytes)>;
    // Gets every frame, those over MaxFrameLength included, and answers it through
    // `reply`, now or later, from any thread. The connection reads no further
    // frame until then. An exception from the handler closes the connection.
    using FrameHandler = std::function<void(Frame frame, Reply reply)>;
    // Gets one line about a connection refused or closed by the listener, or a
    // frame refused; from any serving thread, one call at a time.
    using Logger = std::function<void(const std::string& line)>;

    explicit TMllpListener(Handler handler);
    explicit TMllpListener(FrameHandler handler);
    ~TMllpListener();
    TMllpListener(const TMllpListener&) = delete;
    TMllpListener& operator=(const TMllpListener&) = delete;

    // Settings: Address, Port and Tls are read by Open, the others by Run.
    std::string Address = "127.0.0.1";            // IPv4 or IPv6 address to listen on
    std::uint16_t Port = 6661;                    // 0: a free port, see BoundPort
    std::size_t MaxFrameLength = kMllpMaxLength;  // bytes of a frame's text
    int ReplyDelay = 0;                           // ms between a frame's answer and its sending
    std::size_t MaxConnections = 1024;            // a connection over it is closed at once
    int IdleTimeout = 0;    // ms a connection may stay without a byte while no frame of
                            // its is being handled, or without taking its reply; 0: no limit
    int Threads = 1;        // threads serving; with more than one, handlers run side by side
    int StopLimit = 10000;  // ms that frames being handled get on Stop to be answered
    TlsSettings Tls;        // a connection's frames are read once its handshake is complete
    Logger Log;

    // Listens on Address:Port; raises ESocketError when it cannot (TLS files that
    // cannot be used included).
    void Open();
    // The port listened on, once Open has succeeded.
    std::uint16_t BoundPort() const noexcept;
    // Makes a signal (SIGINT, SIGTERM, ...) stop the listener, while Run serves.
    // Call before Run. The signal's default action comes back when the listener is
    // destroyed.
    void StopOnSignal(int signal_number);
    // Serves until Stop; returns once every connection is closed. Once only.
    void Run();
    // Makes Run return, from any thread (or before Run starts: it then returns at
    // once). No connection or frame is taken any more; a frame being handled is
    // answered (a reply delay is cut short) and its connection then closed; other
    // connections are closed at once. Those still waiting for their answer after
    // StopLimit are closed without it.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qax
