// A window that shows one HL7 file, read-only: its messages as a tree of named
// fields with their decoded values, the raw line of the selected segment with
// the selected value highlighted in it, and what the site's profile would change
// in the selected message. The file is indexed on a worker thread (a progress
// bar shows how far); each message is read and parsed when it is selected.
// Closing the window cancels the indexing.
#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QString>
#include <QTableView>
#include <QTreeView>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "MessageTree.h"

namespace qax::viewer {

class Comparison;
class Deidentification;
class MessageIndexer;
class MessageListModel;
class MessageTreeModel;

class MessageViewer : public QMainWindow {
    Q_OBJECT

public:
    explicit MessageViewer(const QString& path, QWidget* parent = nullptr);
    ~MessageViewer() override;

    const QString& Path() const { return path_; }
    MessageTreeModel* Model() const { return model_; }
    MessageIndexer* Indexer() const { return indexer_; }
    // The messages, one row each; the tree shows the selected one.
    QTableView* Messages() const { return messages_; }
    QTreeView* Tree() const { return tree_; }
    // The message shown in the tree (from 0), or -1.
    int CurrentMessage() const { return current_message_; }
    QLineEdit* FindBox() const { return find_; }
    QPlainTextEdit* RawLine() const { return raw_; }
    QListWidget* Findings() const { return findings_; }
    QProgressBar* ProgressBar() const { return progress_; }
    QLabel* Status() const { return status_; }

    // Whether the whole file has been indexed (or refused).
    bool Indexed() const { return indexed_; }
    // Selects the node at `place` of message `message` (from 0); false when the
    // message has no value there.
    bool SelectPlace(int message, const QString& place);
    // Shows a message's tree (from 0).
    void SelectMessage(int message);

    // Whether the messages are shown through the default de-identification
    // rules (under a key made for this window's session); the file is never
    // written.
    bool Deidentified() const;

    // The file opened beside this one to compare them, or nullptr.
    Comparison* Compared() const { return comparison_; }

public slots:
    void SetDeidentified(bool on);
    // Opens a file beside this one (in place of one opened before).
    void CompareWith(const QString& path);
    // Back to this file alone.
    void CloseComparison();
    void FindNext();
    void FindPrevious();
    void CopyPlace();
    void CopyValue();
    void CopyMessage();

signals:
    // The indexing ended (done, refused, failed or cancelled).
    void IndexingFinished();
    // A search over the messages ended, found or not.
    void SearchFinished(bool found);
    // The rows of a message are shown and hidden as the search text says.
    void FilterApplied(int message);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void OnFound(const QList<qint64>& offsets);
    void OnProgress(qint64 done, qint64 total);
    void OnFinished(const QString& refusal, const QString& error, qint64 size, bool cancelled);
    void ShowMessage(int message);
    void OnCurrentChanged(const QModelIndex& current);
    void ShowRaw(const MessageTree* tree, const TreeNode* node);
    void ShowFindings(int message);
    void ListMoreFindings(std::uint64_t serial);
    void OnFindingActivated(QListWidgetItem* item);
    void OnSearchText(const QString& text);
    void ApplyFilter(int message);
    void ApplyRows(std::uint64_t serial);
    // Shows and hides up to `budget` rows from `next` on; the next row to set.
    std::size_t SetRows(const std::vector<RowShown>& rows, std::size_t next, std::size_t budget);
    void OnExpanded(const QModelIndex& index);
    void Select(const QModelIndex& index);
    void StartSearch(int direction);
    void OnSearched(int message);
    void StopSearch(const QString& status);
    void ShowStatus(const QString& text);
    void ShowTitle();

    QString path_;
    MessageTreeModel* model_;
    MessageIndexer* indexer_;
    MessageListModel* list_;
    QTableView* messages_;
    QTreeView* tree_;
    QLineEdit* find_;
    QPlainTextEdit* raw_;
    QListWidget* findings_;
    QProgressBar* progress_;
    QLabel* status_;
    QAction* deidentified_action_ = nullptr;
    QAction* close_comparison_action_ = nullptr;
    QSplitter* panes_ = nullptr;  // this file's panes, and a compared one's
    Comparison* comparison_ = nullptr;
    std::shared_ptr<Deidentification> deidentification_;  // made when first asked for
    bool indexed_ = false;
    bool shown_first_ = false;
    int current_message_ = -1;  // the message in the tree and the findings list
    // The findings list being filled: its message, the next finding to list.
    struct Listing {
        int message = -1;
        std::size_t next = 0;
        std::uint64_t serial = 0;
    } listing_;
    std::set<int> filtered_;  // messages whose rows a search text has filtered
    // The rows of the shown message being filtered: worked out on a worker,
    // then shown and hidden kRowsPerTurn at a time.
    struct Filtering {
        std::uint64_t serial = 0;
        int message = -1;
        std::shared_ptr<std::atomic<bool>> cancelled;  // set once superseded
        std::shared_ptr<const MessageTree> tree;       // held while its rows are applied
        std::vector<RowShown> rows;
        std::size_t next = 0;
        bool filtered = false;  // a search text hides rows
    } filtering_;

    // A search running over the messages on a worker.
    struct Search {
        bool running = false;
        int direction = 1;
        QString needle;
        std::shared_ptr<std::atomic<bool>> cancelled;  // set to stop the worker
        int waiting_for = -1;  // a long message found, until its rows are there
    } search_;
};

}  // namespace qax::viewer
