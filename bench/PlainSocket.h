// Plain loopback sockets for the transport benchmarks: a client connection, a
// frame read to its end, a whole write, and an MLLP server that keeps nothing
// (one connection at a time, one frame read and answered on each). The
// reference the program's own client and receiver are measured against.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace qax::bench {

inline sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A connection to 127.0.0.1:`port` without Nagle's delay; -1 when refused.
inline int ConnectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Reads until the frame's end 0x1C 0x0D; false when the peer closes first.
inline bool ReadFrame(int fd, std::string& buffer) {
    buffer.clear();
    char chunk[4096];
    while (buffer.size() < 2 || buffer.compare(buffer.size() - 2, 2, "\x1C\x0D") != 0) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

inline void SendWhole(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Answers every frame with `reply` (framed already) and keeps nothing.
class NothingKeptServer {
public:
    explicit NothingKeptServer(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        ::listen(listener_, 128);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~NothingKeptServer() {
        stop_ = true;
        const int wake = ConnectTo(port_);
        if (wake >= 0) ::close(wake);
        thread_.join();
        ::close(listener_);
    }
    NothingKeptServer(const NothingKeptServer&) = delete;
    NothingKeptServer& operator=(const NothingKeptServer&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    void Serve() {
        std::string buffer;
        while (!stop_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (ReadFrame(fd, buffer)) SendWhole(fd, reply_);
            ::close(fd);
        }
    }

    std::string reply_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace qax::bench
