// TMllpListener, a receiver of MLLP-framed HL7 messages: it accepts any number of
// connections, reads any number of frames on each (see Mllp.h), hands each frame's
// text to a handler and sends the handler's reply back in a frame. It serves in
// the one thread that calls Run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <qaxhl7/Errors.h>
#include <qaxhl7/Mllp.h>

namespace qax {

class TMllpListener {
public:
    // Gets a frame's text (bytes of 0x80 or more read as '?'); returns the reply's
    // text, sent back framed and in 7-bit ASCII, or "" to send nothing. An
    // exception from the handler closes that connection, and nothing else.
    using Handler = std::function<std::string(std::string_view frame_text)>;

    explicit TMllpListener(Handler handler);
    ~TMllpListener();
    TMllpListener(const TMllpListener&) = delete;
    TMllpListener& operator=(const TMllpListener&) = delete;

    // Settings: Address and Port are read by Open, the others by Run.
    std::string Address = "127.0.0.1";            // IPv4 or IPv6 address to listen on
    std::uint16_t Port = 6661;                    // 0: a free port, see BoundPort
    std::size_t MaxFrameLength = kMllpMaxLength;  // a longer frame closes its connection
    int ReplyDelay = 0;                           // ms between a frame's arrival and its reply

    // Listens on Address:Port; raises ESocketError when it cannot.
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
    // once). A reply being delayed or sent is not sent.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qax
