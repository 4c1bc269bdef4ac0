// A second file beside the viewer's own, to compare them: its messages and the
// tree of the selected one. Each message is paired with one of the viewer's
// file by its value at one place (MSH-10 unless the "Match on" box says
// another; MessageMatch); selecting a message on one side selects its match on
// the other, and the places where the two differ (CompareMessages, on decoded
// values, on a worker: a long pair never stalls the window) are marked in
// both trees, each with the other side's value as its tooltip. A message
// without a match is marked in its list. The file is read only, as the
// viewer's own.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QTableView>
#include <QTreeView>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qaxhl7/MessageDiff.h>
#include "MessageMatch.h"

namespace qax::viewer {

class Deidentification;
class MessageIndexer;
class MessageListModel;
class MessageTreeModel;
class MessageViewer;
struct MessageTree;
struct TreeNode;

class Comparison : public QWidget {
    Q_OBJECT

public:
    // Opens `path` beside `viewer`'s file and pairs their messages once both
    // are indexed.
    Comparison(const QString& path, MessageViewer* viewer);
    ~Comparison() override;

    const QString& Path() const { return path_; }
    MessageTreeModel* Model() const { return model_; }
    QTableView* Messages() const { return messages_; }
    QTreeView* Tree() const { return tree_; }
    QLineEdit* MatchBox() const { return match_on_; }
    QLabel* Status() const { return status_; }
    // Whether the messages are paired (on the place the box says).
    bool Paired() const { return paired_; }
    // The match in this file of a message of the viewer's (from 0), or -1.
    int MatchOf(int viewer_message) const;

    // Shows this file's messages as the viewer shows its own.
    void SetDeidentification(std::shared_ptr<Deidentification> deidentification);
    // Takes back the marks made in the viewer and stops following it.
    void Detach();

signals:
    // The messages are paired, or the pairing failed (Status says why).
    void PairingFinished();
    // The pane's close button was pressed.
    void CloseRequested();

private:
    void StartPairing();
    void OnPaired(const QString& place, const std::vector<std::string>& ours,
                  const std::vector<std::string>& theirs, const QString& error);
    void OnViewerMessage(int message);
    void OnOwnMessage(int message);
    void ShowOwn(int message);
    // The pair shown on the two sides: each side's message and which reading
    // of it (its tree's serial).
    struct ShownPair {
        int ours = -1;
        std::uint64_t ours_reading = 0;
        int theirs = -1;
        std::uint64_t theirs_reading = 0;
        bool operator==(const ShownPair&) const = default;
    };
    void MarkDifferences();
    void StartComparing(const ShownPair& pair, const MessageTree& ours, const MessageTree& theirs);
    void StopComparing();
    void ShowDifferences(const MessageTree& ours, const MessageTree& theirs);

    QString path_;
    MessageViewer* viewer_;
    MessageTreeModel* model_;
    MessageIndexer* indexer_;
    MessageListModel* list_;
    QTableView* messages_;
    QTreeView* tree_;
    QLineEdit* match_on_;
    QLabel* status_;
    bool indexed_ = false;
    bool paired_ = false;
    bool following_ = false;  // a selection made to follow the other side
    Pairing pairing_;
    QString paired_on_;                             // the place of the pairing
    int shown_ = -1;                                // this file's message in the tree
    std::shared_ptr<std::atomic<bool>> cancelled_;  // of the pairing running
    // The comparison of the shown pair, run on a worker; its differences are
    // kept while the pair is shown, to mark them again at no cost.
    struct Comparing {
        ShownPair pair;
        std::shared_ptr<std::atomic<bool>> cancelled;  // set once superseded
        bool done = false;
        std::vector<PlaceDifference> differences;
    } comparing_;
};

}  // namespace qax::viewer
