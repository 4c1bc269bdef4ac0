// Loopback peers for the transport tests: plain sockets on 127.0.0.1 driven by
// the test, and a peer that plays one script of writes, pauses and closes per
// connection. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qax::test {

constexpr int kReadTimeout = 250;  // ms, the client's in these tests
constexpr int kShortPause = 80;    // well within kReadTimeout
constexpr int kLongPause = 600;    // well past it
constexpr int kWaitLimit = 3000;   // ms, bound of any wait of a test peer

inline const std::string kEnd = "\x1C\x0D";

// A frame as the test writes it, independently of the library.
inline std::string Framed(std::string_view text) {
    std::string frame(1, '\x0B');
    frame.append(text).append(kEnd);
    return frame;
}

// A socket descriptor, closed with the object.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { Reset(); }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

inline sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A TCP socket bound to a free port of 127.0.0.1, listening or not.
inline Fd BoundSocket(bool listening, std::uint16_t& port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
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

inline Fd ConnectTo(std::uint16_t port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = Loopback(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to the listener");
    }
    return fd;
}

inline bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

inline void SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;  // the peer is gone; the test sees it otherwise
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads into `received` until `done(received)` holds, the peer closes or no byte
// comes for `ms`. Returns false when the peer closed.
template <class Done>
inline bool ReadUntil(int fd, std::string& received, Done done, int ms = kWaitLimit) {
    char buffer[4096];
    while (!done(received)) {
        if (!WaitReadable(fd, ms)) return true;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

inline std::size_t CountEnds(const std::string& bytes) {
    std::size_t count = 0;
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
    enum Kind { Send, Pause, ReadFrame, Close } kind;
    std::string bytes;
    int ms = 0;
};
inline Step SendBytes(std::string bytes) {
    return {Step::Send, std::move(bytes), 0};
}
inline Step Pause(int ms) {
    return {Step::Pause, {}, ms};
}
inline Step ReadFrame() {
    return {Step::ReadFrame, {}, 0};
}
inline Step Close() {
    return {Step::Close, {}, 0};
}

using Script = std::vector<Step>;

class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<Script> connections)
        : listener_(BoundSocket(true, port_)),
          thread_([this, scripts = std::move(connections)] { Serve(scripts); }) {}
    ~ScriptedPeer() { Finish(); }

    std::uint16_t Port() const { return port_; }

    // Waits for the scripts' end; returns the bytes received on every connection.
    std::string Finish() {
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    void Serve(const std::vector<Script>& scripts) {
        for (const Script& script : scripts) {
            if (!WaitReadable(listener_.get(), kWaitLimit)) return;
            Fd connection(::accept(listener_.get(), nullptr, nullptr));
            Play(connection.get(), script);
        }
    }

    void Play(int fd, const Script& script) {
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
                    ReadUntil(fd, received_,
                              [&](const std::string& r) { return CountEnds(r) > ends_seen; });
                    ++ends_seen;
                    break;
                case Step::Close:
                    return;
            }
        }
        // Until the client closes.
        ReadUntil(fd, received_, [](const std::string&) { return false; });
    }

    std::uint16_t port_ = 0;
    Fd listener_;
    std::string received_;
    std::thread thread_;
};

}  // namespace qax::test
