// A MessageReceiver serving on a loopback port in a thread of the test, plain or
// over TLS, with its log kept; and the cutting of a stream of frames into their
// texts. Every wait is bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <qaxhl7/Receiver.h>
#include <qaxhl7/Tls.h>

#include "transport/LoopbackPeer.h"

namespace qax::test {

class RunningReceiver {
public:
    using Prepare = std::function<void(MessageReceiver&)>;

    // Listens on 127.0.0.1, port 0, for frames up to 1 MiB, on two threads;
    // `prepare` changes any of that, or the receiver, before the listener opens.
    explicit RunningReceiver(const std::filesystem::path& folder, const Prepare& prepare = {},
                             MessageJournal::Settings journal = {})
        : receiver_(folder.string(), journal) {
        receiver_.Log = [this](const std::string& line) {
            const std::lock_guard lock(mutex_);
            log_.push_back(line);
        };
        TMllpListener& listener = receiver_.Listener();
        listener.Port = 0;
        listener.MaxFrameLength = std::size_t{1} << 20;
        listener.Threads = 2;
        if (prepare) prepare(receiver_);
        listener.Open();
        thread_ = std::thread([this] {
            receiver_.Run();
            returned_ = true;
        });
    }
    // The same, serving over TLS with `tls`.
    RunningReceiver(const std::filesystem::path& folder, const TlsSettings& tls)
        : RunningReceiver(folder, [&tls](MessageReceiver& r) { r.Listener().Tls = tls; }) {}
    ~RunningReceiver() { Stop(); }
    RunningReceiver(const RunningReceiver&) = delete;
    RunningReceiver& operator=(const RunningReceiver&) = delete;

    std::uint16_t Port() { return receiver_.Listener().BoundPort(); }

    // Stops the receiver and waits, bounded, for its Run to return; once more does nothing.
    void Stop() {
        receiver_.Stop();
        for (int waited = 0; !returned_ && waited < 10 * kWaitLimit; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!returned_) {
            std::fprintf(stderr, "MessageReceiver::Run did not return after Stop\n");
            std::abort();
        }
        if (thread_.joinable()) thread_.join();
    }

    std::vector<std::string> Log() {
        const std::lock_guard lock(mutex_);
        return log_;
    }

private:
    MessageReceiver receiver_;
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::thread thread_;
    std::atomic<bool> returned_ = false;
};

// The texts of the frames in `bytes`, in order (their 0x0B and 0x1C 0x0D left out).
inline std::vector<std::string> FrameTexts(const std::string& bytes) {
    std::vector<std::string> texts;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find(kEnd, start);
        if (end == std::string::npos) break;
        std::string text = bytes.substr(start, end - start);
        if (text.starts_with('\x0B')) text.erase(0, 1);
        texts.push_back(std::move(text));
        start = end + kEnd.size();
    }
    return texts;
}

}  // namespace qax::test
