// The viewer's tree: the messages of one file at the top, and under each the
// tree of its segments, fields, repetitions, components and subcomponents.
//
// The model holds the messages' byte offsets only (filled in batches while the
// file is indexed); a message is read from the file and parsed when it is first
// shown or selected, and at most kKeptMessages parsed messages are kept (the
// least recently used go first, never the one pinned as current). A message
// row reads its MSH line from the file when it is drawn. What the profile would
// change in a message is worked out on a worker thread once it is parsed, and
// attached to its tree when done (FindingsReady); the result for a tree no
// longer kept is dropped. A message longer than kBuiltApartBytes is also read
// into its tree there (with names of its own), its rows inserted when done.
#pragma once

#include <QAbstractItemModel>
#include <QCache>
#include <QList>
#include <QString>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FieldNames.h"
#include "MessageFile.h"
#include "MessageTree.h"
#include "ShownText.h"

namespace qax::viewer {

class MessageTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { PlaceColumn, NameColumn, ValueColumn, ProfileColumn, ColumnCount };
    enum Role {
        PlaceRole = Qt::UserRole + 1,  // a node's place ("PID-5.1")
        MessageTypeRole,               // of a message row: MSH-9
        ControlIdRole,                 // MSH-10
        MessageTimeRole,               // MSH-7
        FindingsRole,                  // the node's findings, described
        CarriedRole,                   // false for a value only the profile would add
        DifferenceRole,                // the compared message's value where it differs
    };
    static constexpr std::size_t kKeptMessages = 64;
    static constexpr std::size_t kBuiltApartBytes = 64 * 1024;

    explicit MessageTreeModel(QObject* parent = nullptr);
    ~MessageTreeModel() override;

    // Opens the file read-only; false with `error` set when it cannot be opened.
    bool Open(const std::string& path, QString& error);
    const MessageFile* File() const { return file_ ? &*file_ : nullptr; }

    // Offsets of further messages, in file order.
    void AppendOffsets(const QList<qint64>& offsets);
    // The whole file is indexed: the last message ends at the end of the file.
    void SetIndexed();
    int MessageCount() const { return static_cast<int>(offsets_.size()); }
    std::uint64_t MessageOffset(int message) const { return offsets_.at(message); }
    // Where a message ends in the file (the next one's start).
    std::uint64_t MessageEnd(int message) const { return EndOf(message); }

    // The parsed tree of a message, read and parsed now if needed (its rows are
    // then inserted); nullptr for a message number out of range.
    const MessageTree* Tree(int message);
    // The parsed tree of a message, nullptr when it is not parsed now.
    const MessageTree* Parsed(int message) const;
    // The same, shared: a tree whose findings are attached is never changed
    // again, so a worker may read it while it holds it.
    std::shared_ptr<const MessageTree> Shared(int message) const;
    // A tree built apart from the model (no rows, no profile check), for a
    // search that runs over many messages.
    std::unique_ptr<MessageTree> BuildDetached(int message);
    // The message kept however many others are parsed.
    void Pin(int message) { pinned_ = message; }

    // The text of a message as read, its lines ended by `line_end`.
    std::string MessageText(int message, const char* line_end);

    QModelIndex MessageIndex(int message, int column = 0) const;
    QModelIndex IndexOf(const TreeNode* node, int column = 0) const;
    // The node at an index; nullptr for a message row.
    TreeNode* NodeOf(const QModelIndex& index) const;
    // The message of an index (its row or one of its nodes); -1 for none.
    int MessageOf(const QModelIndex& index) const;
    // The node at a place of a message ("PID-5.1"), parsing the message first.
    QModelIndex IndexOfPlace(int message, const QString& place);

    // Shows the messages through `deidentification` (nullptr: as they are):
    // every parsed message is let go and the model reset.
    void SetDeidentification(std::shared_ptr<Deidentification> deidentification);
    const std::shared_ptr<Deidentification>& Deidentified() const { return deidentification_; }

    // Marks the places of a message where another one differs, each with the
    // other's value (or the message's marks cleared, given none).
    void SetDifferences(int message, std::unordered_map<std::string, QString> others);
    void ClearDifferences();
    // The other message's value at a node marked as differing, or nullopt.
    std::optional<QString> Difference(const TreeNode& node) const;

    // Checks still running (or their results not yet attached).
    int ChecksPending() const { return checks_pending_; }

    // Values matching `needle` are highlighted (HighlightChanged: the views
    // repaint what they show).
    void SetSearch(const QString& needle);
    const QString& Search() const { return search_; }

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The findings of a parsed message are attached to its tree.
    void FindingsReady(int message);
    // The nodes a search text highlights changed.
    void HighlightChanged();

private:
    struct Summary {
        QString type, control, time, error;
    };

    std::uint64_t EndOf(int message) const;
    void RepaintRows(int message);
    const Summary& SummaryOf(int message) const;
    void Touch(int message);
    bool EvictOne();  // false when every parsed message is the pinned one
    void StartCheck(int message, const MessageTree& tree);
    void OnChecked(int message, std::uint64_t serial, CheckResult result);
    void StartBuild(int message, std::uint64_t serial, std::string text, Charset charset);
    void OnBuilt(int message, std::uint64_t serial, std::shared_ptr<MessageTree> built);

    std::optional<MessageFile> file_;
    std::vector<std::uint64_t> offsets_;
    bool indexed_ = false;
    FieldNames names_;
    // The names of the trees built on workers, one worker at a time.
    struct WorkerNames {
        std::mutex mutex;
        FieldNames names;
    };
    std::shared_ptr<WorkerNames> worker_names_ = std::make_shared<WorkerNames>();
    std::unordered_map<int, std::shared_ptr<MessageTree>> parsed_;
    std::shared_ptr<Deidentification> deidentification_;
    // Per message, the places that differ from its match, with the match's value.
    std::unordered_map<int, std::unordered_map<std::string, QString>> differences_;
    std::list<int> recent_;  // parsed messages, most recently used first
    int pinned_ = -1;
    // A view told of rows removed or inserted while a message is parsed may ask
    // for another: it gets what is parsed, never a parse within the parse.
    bool parsing_ = false;
    QString search_;
    std::uint64_t serial_ = 0;  // of the last tree parsed
    int checks_pending_ = 0;
    mutable QCache<int, Summary> summaries_{4096};
};

}  // namespace qax::viewer
