/*
 * Scans a file for message starts on a worker thread and hands the results to the object's own
 * thread as queued calls. Start launches Run, which gathers offsets into a batch, passes them on
 * through send and reports the end through finish, also when the file cannot be opened or the scan
 * fails. The threads share the atomic cancel flag; running_ is left to the object's thread, so
 * finish clears it inside the queued call.
 */
#include "MessageIndexer.h"

#include <chrono>
#include <exception>
#include <utility>

#include "MessageFile.h"

namespace qax::viewer {

namespace {

// At most this often a batch or a progress figure goes to the window's thread.
constexpr auto kReportEvery = std::chrono::milliseconds(50);

}  // namespace

MessageIndexer::MessageIndexer(QObject* parent) : QObject(parent) {}

MessageIndexer::~MessageIndexer() {
    Cancel();
    // Destroying a joinable std::thread ends the program, and Run uses this object's members, so
    // the worker must be gone before they are.
    if (worker_.joinable()) worker_.join();
}

void MessageIndexer::Start(const std::string& path) {
    // The thread stays joinable after Run returns, so a second Start does nothing even once the
    // scan is over.
    if (worker_.joinable()) return;
    running_ = true;
    worker_ = std::thread(&MessageIndexer::Run, this, path);
}

void MessageIndexer::Cancel() {
    cancel_ = true;
}

void MessageIndexer::Run(std::string path) {
    using Clock = std::chrono::steady_clock;
    QList<qint64> batch;
    bool sent_any = false;
    auto last_report = Clock::now();
    const auto send = [&](qint64 done, qint64 total) {
        if (!batch.isEmpty()) {
            QMetaObject::invokeMethod(
                this, [this, offsets = std::exchange(batch, {})] { emit Found(offsets); },
                Qt::QueuedConnection);
            sent_any = true;
        }
        QMetaObject::invokeMethod(
            this, [this, done, total] { emit Progress(done, total); }, Qt::QueuedConnection);
        last_report = Clock::now();
    };
    const auto finish = [&](std::string refusal, std::string error, qint64 size) {
        const bool cancelled = cancel_;
        QMetaObject::invokeMethod(
            this,
            [this, refusal = QString::fromStdString(refusal), error = QString::fromStdString(error),
             size, cancelled] {
                running_ = false;
                emit Finished(refusal, error, size, cancelled);
            },
            Qt::QueuedConnection);
    };

    std::string error;
    std::optional<MessageFile> file = MessageFile::Open(path, error);
    if (!file) return finish({}, error, 0);
    const auto size = static_cast<qint64>(file->Size());
    try {
        MessageStarts starts(path);
        std::uint64_t offset = 0;
        while (!cancel_ && starts.Next(offset)) {
            batch.append(static_cast<qint64>(offset));
            // The first message goes out at once; later ones in batches.
            if (!sent_any || Clock::now() - last_report >= kReportEvery) {
                send(static_cast<qint64>(offset), size);
                if (AfterBlock) AfterBlock(offset);
            }
        }
        // Flushes the offsets still in the batch before Finished is queued. A full scan reports
        // the total: with the last message at byte 900 of 1000, progress still ends at 1000.
        send(cancel_ ? static_cast<qint64>(offset) : size, size);
        finish(cancel_ ? std::string() : starts.Refusal(), {}, size);
    } catch (const std::exception& e) {
        send(static_cast<qint64>(0), size);
        finish({}, e.what(), size);
    }
}

}  // namespace qax::viewer
