/*
 * Pairs the messages of a second file with those of the viewer's file and marks what has no match
 * and what differs on both sides. Once both files are indexed, StartPairing reads the match values
 * on a worker and OnPaired keeps the result. From then on a selection on either side selects its
 * match on the other, and MarkDifferences compares the two trees on a second kind of worker. Each
 * worker gets copies and a cancel flag of its own, and its result counts only while that flag is
 * still the current one. Widgets and models are touched on the GUI thread alone.
 */
#include "Comparison.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPromise>
#include <QSplitter>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <unordered_map>

#include "MessageIndexer.h"
#include "MessageListModel.h"
#include "MessageTree.h"
#include "MessageTreeModel.h"
#include "MessageViewer.h"

namespace qax::viewer {

namespace {

// The length is passed along, so a value with a NUL byte inside is not cut there.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The begin and end offset of each message, in message order, copied out so that a worker can read
// the files without touching the model.
MessageSpans SpansOf(const MessageTreeModel& model) {
    MessageSpans spans;
    spans.reserve(static_cast<std::size_t>(model.MessageCount()));
    for (int i = 0; i < model.MessageCount(); ++i) {
        spans.emplace_back(model.MessageOffset(i), model.MessageEnd(i));
    }
    return spans;
}

// The node at a place, or the nearest one above it: a value one side cuts
// further than the other has its difference marked on the whole value.
const TreeNode* NearestNode(const MessageTree& tree, Place place) {
    // Each round clears the deepest part still set. For a place with subcomponent 2, component 3
    // and repetition 2, the tree is asked for it as it stands, then without the subcomponent,
    // without the component, at repetition 1, and at last for the segment (field 0). Repetition
    // stops at 1 because repetitions count from 1, while the other parts use 0 for "none".
    while (true) {
        if (const TreeNode* node = tree.Find(place.ToString())) return node;
        if (place.subcomponent > 0) {
            place.subcomponent = 0;
        } else if (place.component > 0) {
            place.component = 0;
        } else if (place.repetition > 1) {
            place.repetition = 1;
        } else if (place.field > 0) {
            place.field = 0;
        } else {
            // Not even the segment is in this tree, so there is nothing to hang a mark on.
            return nullptr;
        }
    }
}

// The marks of one side: at each differing place (or the node above it), the
// other side's value.
void AddDifference(const MessageTree& tree, const Place& place, const std::string& other,
                   std::unordered_map<std::string, QString>& marks) {
    // When the tree stops at PID-5 and the differences are PID-5.1 and PID-5.2 with "A" and "B" on
    // the other side, both land on the PID-5 node and its mark reads "PID-5.1 A; PID-5.2 B".
    const TreeNode* node = NearestNode(tree, place);
    if (!node) return;
    QString& mark = marks[node->place_text];
    if (node->place_text != place.ToString()) {
        // Several differences under one node: each said with its place.
        if (!mark.isEmpty()) mark += QStringLiteral("; ");
        mark += FromUtf8(place.ToString()) + QStringLiteral(" ") + FromUtf8(other);
    } else {
        // The node is the differing place itself, so the other value stands alone, without its
        // place.
        mark = FromUtf8(other);
    }
}

// One side of a comparison, copied for the worker: its tree may be let go
// meanwhile.
struct Side {
    RawMessage message;
    Charset charset;
};

// The places where two messages differ, each value as its tree shows it (the
// bytes of a hex escape read in its message's own set). Runs on a worker.
std::vector<PlaceDifference> CompareSides(const Side& ours, const Side& theirs) {
    // The comparison decides which places differ; both values are then replaced by the text shown
    // for them, a from our message and b from theirs, each with its own charset.
    std::vector<PlaceDifference> differences = CompareMessages(ours.message, theirs.message);
    for (PlaceDifference& difference : differences) {
        difference.a = ShownValue(ours.message, difference.place, ours.charset);
        difference.b = ShownValue(theirs.message, difference.place, theirs.charset);
    }
    return differences;
}

// The list's marks: each message without a match, with why.
std::unordered_map<int, QString> Unmatched(const std::vector<int>& matches,
                                           const std::vector<std::string>& values,
                                           const QString& other, const QString& place) {
    // Keyed by message index, which is also the index into `values`, so both vectors must describe
    // the same file. With matches {0, -1, 1} the one mark is under key 1.
    std::unordered_map<int, QString> marks;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (matches[i] >= 0) continue;
        marks[static_cast<int>(i)] =
            values[i].empty()
                ? QObject::tr("No match in %1: %2 is empty").arg(other, place)
                : QObject::tr("No match in %1 on %2 = %3").arg(other, place, FromUtf8(values[i]));
    }
    return marks;
}

}  // namespace

// The initialisers run in the order the members are declared: list_ is built on model_, so model_
// has to stay declared before it. The signals are connected before the file is opened and indexed,
// so no offset or end of indexing can be missed. Widgets created here without a parent get one
// when the layout and the splitter take them in.
Comparison::Comparison(const QString& path, MessageViewer* viewer)
    : path_(path),
      viewer_(viewer),
      model_(new MessageTreeModel(this)),
      indexer_(new MessageIndexer(this)),
      list_(new MessageListModel(model_, this)),
      messages_(new QTableView),
      tree_(new QTreeView),
      match_on_(new QLineEdit(QStringLiteral("MSH-10"))),
      status_(new QLabel) {
    setObjectName("comparison");
    messages_->setObjectName("compared-messages");
    messages_->setModel(list_);
    messages_->setSelectionBehavior(QAbstractItemView::SelectRows);
    messages_->setSelectionMode(QAbstractItemView::SingleSelection);
    messages_->verticalHeader()->hide();
    messages_->horizontalHeader()->setStretchLastSection(true);
    tree_->setObjectName("compared-tree");
    tree_->setModel(model_);
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    match_on_->setObjectName("match-on");
    match_on_->setToolTip(tr("The place whose value pairs the messages of the two files"));
    status_->setObjectName("comparison-status");
    status_->setWordWrap(true);

    auto* close = new QToolButton;
    close->setText(tr("Close comparison"));
    auto* head = new QHBoxLayout;
    auto* caption = new QLabel(tr("Compared with %1").arg(QFileInfo(path).fileName()));
    caption->setToolTip(path);
    head->addWidget(caption, 1);
    auto* match_caption = new QLabel(tr("&Match on:"));
    match_caption->setBuddy(match_on_);
    head->addWidget(match_caption);
    head->addWidget(match_on_);
    head->addWidget(close);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(messages_);
    split->addWidget(tree_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(head);
    layout->addWidget(split, 1);
    layout->addWidget(status_);

    connect(close, &QToolButton::clicked, this, &Comparison::CloseRequested);
    // editingFinished also comes when the box merely loses focus. Without this test, each such
    // loss would read both files again for the same place.
    connect(match_on_, &QLineEdit::editingFinished, this, [this] {
        if (!paired_ || match_on_->text().trimmed() != paired_on_) StartPairing();
    });
    // Has to follow setModel above, which gives the view a new selection model. When no row is
    // current the index is invalid and its row is -1, which the handlers take as no message.
    connect(messages_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { OnOwnMessage(current.row()); });
    connect(viewer_->Messages()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { OnViewerMessage(current.row()); });
    // A long message's tree comes from a worker: its differences are marked then.
    connect(model_, &MessageTreeModel::FindingsReady, this, [this] { MarkDifferences(); });
    connect(viewer_->Model(), &MessageTreeModel::FindingsReady, this,
            [this] { MarkDifferences(); });
    // Either file may be the last to be indexed. Both ends call StartPairing, which returns at
    // once until the other file is ready too.
    connect(viewer_, &MessageViewer::IndexingFinished, this, &Comparison::StartPairing);
    connect(indexer_, &MessageIndexer::Found, model_, &MessageTreeModel::AppendOffsets);
    connect(indexer_, &MessageIndexer::Finished, this,
            [this](const QString& refusal, const QString& error) {
                // Set even when indexing failed, since no more messages will come. The failure is
                // still announced with PairingFinished, so whoever waits for the pairing hears of
                // its end; an error is shown in preference to a refusal.
                indexed_ = true;
                model_->SetIndexed();
                if (!error.isEmpty() || !refusal.isEmpty()) {
                    status_->setText(tr("%1: %2").arg(path_, error.isEmpty() ? refusal : error));
                    emit PairingFinished();
                    return;
                }
                StartPairing();
            });

    // Taken over before the file is opened, so that this side's messages are shown under the same
    // rewriting as the viewer's from the start.
    model_->SetDeidentification(viewer_->Model()->Deidentified());
    QString error;
    if (!model_->Open(path.toStdString(), error)) {
        indexed_ = true;
        status_->setText(tr("Cannot open %1: %2").arg(path, error));
        // Queued, because nobody can have connected to the signal while the constructor is still
        // running.
        QMetaObject::invokeMethod(this, &Comparison::PairingFinished, Qt::QueuedConnection);
        return;
    }
    status_->setText(tr("Reading %1...").arg(path));
    indexer_->Start(path.toStdString());
}

// The workers are flagged but not waited for: they hold copies of what they read and share
// ownership of their flag, so they may outlive the pane. Their watchers are its children and go
// with it, so no result comes back.
Comparison::~Comparison() {
    if (cancelled_) *cancelled_ = true;
    StopComparing();
}

int Comparison::MatchOf(int viewer_message) const {
    // pairing_ keeps the last result while a new pairing runs, so paired_ must be tested before
    // the vector is trusted to be current.
    if (!paired_ || viewer_message < 0 ||
        viewer_message >= static_cast<int>(pairing_.a_to_b.size())) {
        return -1;
    }
    return pairing_.a_to_b[static_cast<std::size_t>(viewer_message)];
}

void Comparison::SetDeidentification(std::shared_ptr<Deidentification> deidentification) {
    model_->SetDeidentification(std::move(deidentification));
    // Forgets which message is shown, as ShowOwn would otherwise skip the same number and leave
    // the tree as it was.
    shown_ = -1;
    // The values paired on may be among those rewritten.
    StartPairing();
}

// The cancelling comes first: a result already on its way finds its flag set or replaced and is
// dropped, so it cannot put marks back into the viewer after they are cleared below.
void Comparison::Detach() {
    if (cancelled_) *cancelled_ = true;
    StopComparing();
    disconnect(viewer_->Messages()->selectionModel(), nullptr, this, nullptr);
    disconnect(viewer_->Model(), nullptr, this, nullptr);
    disconnect(viewer_, nullptr, this, nullptr);
    viewer_->Model()->ClearDifferences();
    if (auto* list = qobject_cast<MessageListModel*>(viewer_->Messages()->model())) {
        list->SetMarks({});
    }
}

void Comparison::StartPairing() {
    // Nothing is announced here: the end of indexing on the side still missing calls this again.
    if (!indexed_ || !viewer_->Indexed() || model_->MessageCount() == 0) return;
    std::string why;
    const std::optional<Place> place =
        Place::TryParse(match_on_->text().trimmed().toStdString(), &why);
    // A place without a field, such as "PID", names a whole segment and has no single value to
    // pair on, while "PID-3" has one.
    if (!place || place->field == 0) {
        paired_ = false;
        status_->setText(
            tr("Match on: \"%1\" is not a place of a value (%2)")
                .arg(match_on_->text(), why.empty() ? tr("a whole segment") : FromUtf8(why)));
        emit PairingFinished();
        return;
    }
    // The earlier run keeps its own flag, now true, and the new run gets a fresh one. Resetting
    // the old flag instead would bring the earlier worker back to life.
    if (cancelled_) *cancelled_ = true;
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    paired_ = false;
    status_->setText(tr("Pairing the messages on %1...").arg(match_on_->text()));
    struct Values {
        std::vector<std::string> ours, theirs;
        QString error;
    };
    auto promise = std::make_shared<QPromise<Values>>();
    auto* watcher = new QFutureWatcher<Values>(this);
    const std::shared_ptr<std::atomic<bool>> cancelled = cancelled_;
    // The place as it was asked for: the box may be edited while the worker runs.
    const QString place_text = match_on_->text().trimmed();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, cancelled, place_text] {
        // The worker adds a result even when reading failed, so there is one to take here.
        const Values values = watcher->result();
        watcher->deleteLater();
        // The pointers differ when a newer pairing has started; the flag is set when the pane was
        // detached meanwhile.
        if (cancelled == cancelled_ && !*cancelled) {
            OnPaired(place_text, values.ours, values.theirs, values.error);
        }
    });
    // Given to the watcher after the connection above, so that even a worker that ends at once is
    // noticed.
    watcher->setFuture(promise->future());
    // The captures are evaluated here, on the GUI thread. The shared pointer keeps the
    // deidentification alive while the worker uses it, and both files are read with the same one,
    // so that equal values are rewritten alike and still pair.
    QThreadPool::globalInstance()->start(
        [promise, cancelled, place = *place, deidentification = model_->Deidentified(),
         viewer_path = viewer_->Path().toStdString(), viewer_spans = SpansOf(*viewer_->Model()),
         path = path_.toStdString(), spans = SpansOf(*model_)] {
            promise->start();
            Values values;
            try {
                values.ours = MatchValues(viewer_path, viewer_spans, place, deidentification.get(),
                                          *cancelled);
                values.theirs = MatchValues(path, spans, place, deidentification.get(), *cancelled);
            } catch (const std::exception& e) {
                // Carried back as text: an exception must not leave the pool's thread, and the
                // promise still needs its result.
                values.error = QString::fromUtf8(e.what());
            }
            promise->addResult(std::move(values));
            promise->finish();
        });
}

void Comparison::OnPaired(const QString& place, const std::vector<std::string>& ours,
                          const std::vector<std::string>& theirs, const QString& error) {
    // paired_ stays false from StartPairing, so selections are not followed after a failure.
    if (!error.isEmpty()) {
        status_->setText(error);
        emit PairingFinished();
        return;
    }
    pairing_ = PairMessages(ours, theirs);
    paired_ = true;
    paired_on_ = place;
    const auto unmatched_ours =
        Unmatched(pairing_.a_to_b, ours, QFileInfo(path_).fileName(), place);
    const auto unmatched_theirs =
        Unmatched(pairing_.b_to_a, theirs, QFileInfo(viewer_->Path()).fileName(), place);
    // "Here" is this pane's file and "there" the viewer's, so the counts of theirs come first.
    status_->setText(tr("Paired on %1: %2 of %3 messages without a match here, %4 of %5 there")
                         .arg(place)
                         .arg(unmatched_theirs.size())
                         .arg(theirs.size())
                         .arg(unmatched_ours.size())
                         .arg(ours.size()));
    if (auto* list = qobject_cast<MessageListModel*>(viewer_->Messages()->model())) {
        list->SetMarks(unmatched_ours);
    }
    list_->SetMarks(unmatched_theirs);
    // Treats the viewer's current message as if it had just been selected, so that its match and
    // their differences appear without a click.
    OnViewerMessage(viewer_->CurrentMessage());
    emit PairingFinished();
}

// Selecting the match makes messages_ report a new row, which runs OnOwnMessage while following_
// is set: it shows the message but does not select back. Without the flag the two sides would keep
// calling each other.
void Comparison::OnViewerMessage(int message) {
    if (following_) return;
    const int match = MatchOf(message);
    if (match >= 0) {
        following_ = true;
        messages_->setCurrentIndex(list_->index(match, 0));
        messages_->scrollTo(list_->index(match, 0));
        following_ = false;
        // Needed when the match was already the current row, as after SetDeidentification: no row
        // change is reported then. Otherwise the message is shown already and this returns at
        // once.
        ShowOwn(match);
    }
    MarkDifferences();
}

// Shows the message before testing following_, so a selection made from the viewer's side reaches
// the tree too. A message without a match is still shown, and the viewer stays where it is.
void Comparison::OnOwnMessage(int message) {
    ShowOwn(message);
    if (following_) return;
    const int match = paired_ && message >= 0 && message < static_cast<int>(pairing_.b_to_a.size())
                          ? pairing_.b_to_a[static_cast<std::size_t>(message)]
                          : -1;
    if (match >= 0) {
        following_ = true;
        viewer_->SelectMessage(match);
        following_ = false;
    }
    MarkDifferences();
}

void Comparison::ShowOwn(int message) {
    // An invalid row or the message already shown leaves the tree, and how far the user opened it,
    // untouched.
    if (message == shown_ || message < 0 || message >= model_->MessageCount()) return;
    shown_ = message;
    model_->Pin(message);
    model_->Tree(message);
    tree_->setRootIndex(model_->MessageIndex(message));
}

// Can be called at any time and as often as needed: it clears both trees, then works out from the
// present state whether to start a comparison, wait for one or show its result. Selections,
// finished trees and finished comparisons all end here.
void Comparison::MarkDifferences() {
    viewer_->Model()->ClearDifferences();
    model_->ClearDifferences();
    const int ours = viewer_->CurrentMessage();
    // Differences make sense only between a message and its own match; the pane may be showing
    // another message, for instance one without a match.
    const MessageTree* a =
        paired_ && ours >= 0 && MatchOf(ours) == shown_ ? viewer_->Model()->Tree(ours) : nullptr;
    const MessageTree* b = a ? model_->Tree(shown_) : nullptr;
    // A tree still built on a worker is marked when it is there.
    if (!a || !b || a->building || b->building || a->segments.empty() || b->segments.empty()) {
        StopComparing();
        return;
    }
    // The serials tell one reading of a message from the next. If message 4 is read again and its
    // tree's serial goes from 10 to 11, the pair is no longer equal and is compared afresh, though
    // both message numbers are the same.
    const ShownPair pair{ours, a->serial, shown_, b->serial};
    // A pair that is equal but not done needs nothing: its worker calls back here when it ends.
    if (pair != comparing_.pair) {
        StartComparing(pair, *a, *b);
    } else if (comparing_.done) {
        ShowDifferences(*a, *b);
    }
}

void Comparison::StartComparing(const ShownPair& pair, const MessageTree& ours,
                                const MessageTree& theirs) {
    // Has to come before the fields are set, since it empties comparing_ as a whole.
    StopComparing();
    comparing_.pair = pair;
    comparing_.cancelled = std::make_shared<std::atomic<bool>>(false);
    using Differences = std::vector<PlaceDifference>;
    auto promise = std::make_shared<QPromise<Differences>>();
    auto* watcher = new QFutureWatcher<Differences>(this);
    const std::shared_ptr<std::atomic<bool>> cancelled = comparing_.cancelled;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, cancelled] {
        Differences differences = watcher->result();
        watcher->deleteLater();
        // StopComparing empties the stored pointer and StartComparing stores a new one, so a
        // result that comes late matches neither.
        if (cancelled != comparing_.cancelled || *cancelled) return;  // another pair took over
        comparing_.differences = std::move(differences);
        comparing_.done = true;
        // Marked if the pair is still the one shown, each tree the reading compared.
        MarkDifferences();
    });
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, cancelled,
                                          ours = Side{ours.message, ours.charset},
                                          theirs = Side{theirs.message, theirs.charset}] {
        promise->start();
        // A worker that was superseded while queued skips the comparison but still adds an empty
        // result, because the handler above takes one before it looks at the flag.
        promise->addResult(*cancelled ? Differences{} : CompareSides(ours, theirs));
        promise->finish();
    });
}

// A comparison already under way runs to its end and its result is dropped. The emptied pair has
// message -1 on both sides, which no shown pair equals, so the next MarkDifferences starts anew.
void Comparison::StopComparing() {
    if (comparing_.cancelled) *comparing_.cancelled = true;
    comparing_ = {};
}

// The values go crosswise. If PID-5.1 is "X" in ours and "Y" in theirs, the viewer's tree gets "Y"
// and this pane's tree "X". The kept differences are only read, so the same pair can be marked
// again later.
void Comparison::ShowDifferences(const MessageTree& ours, const MessageTree& theirs) {
    std::unordered_map<std::string, QString> in_ours;
    std::unordered_map<std::string, QString> in_theirs;
    for (const PlaceDifference& difference : comparing_.differences) {
        AddDifference(ours, difference.place, difference.b, in_ours);
        AddDifference(theirs, difference.place, difference.a, in_theirs);
    }
    viewer_->Model()->SetDifferences(comparing_.pair.ours, std::move(in_ours));
    model_->SetDifferences(comparing_.pair.theirs, std::move(in_theirs));
}

}  // namespace qax::viewer
