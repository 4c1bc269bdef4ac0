// Finds the offsets of a file's messages on a worker thread, so that the window
// stays responsive on a file of any size. The offsets come to the window's
// thread in batches (the first one as soon as the first message is found), with
// the progress in bytes; destroying the indexer cancels the scan and waits for
// the worker.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace qax::viewer {

class MessageIndexer : public QObject {
    Q_OBJECT

public:
    explicit MessageIndexer(QObject* parent = nullptr);
    ~MessageIndexer() override;

    // Starts scanning `path` (read-only) from its first byte. Call once.
    void Start(const std::string& path);
    // Asks the worker to stop; Finished comes with `cancelled` set.
    void Cancel();
    bool Running() const noexcept { return running_; }

    // Called on the worker thread after each batch is sent, with the offset of
    // the last message found; set before Start. Lets a caller watch or hold the
    // worker at a known point.
    std::function<void(std::uint64_t scanned)> AfterBlock;

signals:
    // Message start offsets, in file order, continuing the earlier batches.
    void Found(const QList<qint64>& offsets);
    void Progress(qint64 done, qint64 total);
    // The scan ended: `refusal` says why the file holds no message (empty when it
    // holds some), `error` is a read failure; `size` is the file's size.
    void Finished(const QString& refusal, const QString& error, qint64 size, bool cancelled);

private:
    void Run(std::string path);

    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
};

}  // namespace qax::viewer
