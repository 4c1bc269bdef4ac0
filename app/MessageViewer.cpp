/*
 * Shows an HL7 file as a list of messages, a tree of the chosen message, the text of the selected
 * part and the profile's findings, with search and filtering over them. The window wires views to
 * models: offsets arrive in batches from the indexer, and the current message number then decides
 * which tree root, raw text and findings are shown. Long work is split up: searching other
 * messages and working out which rows to hide run on the thread pool, while findings and hidden
 * rows are applied in slices from the event loop. Serial numbers and shared cancel flags tell
 * stale results from current ones, so starting something new needs no waiting for the old.
 */
#include "MessageViewer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPromise>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <optional>

#include "Comparison.h"
#include "FieldNames.h"
#include "MessageFile.h"
#include "MessageIndexer.h"
#include "MessageListModel.h"
#include "MessageTree.h"
#include "MessageTreeModel.h"
#include "ShownText.h"

namespace qax::viewer {

namespace {

// The first of the messages at `spans` (message + direction, then on) in which
// a node matches `needle`, or -1; -1 as well once `cancelled` is set. Runs on a
// worker: the file is opened apart.
int SearchMessages(const std::string& path,
                   const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans,
                   Deidentification* deidentification, const QString& needle,
                   const std::atomic<bool>& cancelled, int message, int direction) {
    std::string error;
    std::optional<MessageFile> file = MessageFile::Open(path, error);
    // A file that cannot be opened counts as no match; the error text is not passed on.
    if (!file) return -1;
    FieldNames names;
    for (std::size_t i = 0; i < spans.size() && !cancelled; ++i) {
        // Moved on before anything can fail, so the number stays in step with spans[i] even when a
        // message is skipped below. Searching back from message 4, spans[0] belongs to message 3
        // and spans[1] to message 2.
        message += direction;
        std::unique_ptr<MessageTree> tree;
        try {
            Charset charset = Charset::Utf8;
            std::string text = file->ReadMessage(spans[i].first, spans[i].second, &charset);
            // The text goes through the same de-identification as the shown one, so the needle is
            // compared with what a person would see, not with the original values.
            tree = BuildTree(ShownText(std::move(text), deidentification), names, charset);
        } catch (const std::exception&) {
            // A message that cannot be read or parsed is passed over; the search goes on with the
            // next span.
            continue;
        }
        const std::vector<TreeNode*> nodes = tree->Flatten();
        if (std::any_of(nodes.begin(), nodes.end(),
                        [&](const TreeNode* node) { return Matches(*node, needle); })) {
            return message;
        }
    }
    return -1;
}
// A long list of findings is filled this many at a time between returns to
// the event loop.
constexpr std::size_t kFindingsPerSlice = 500;
// The rows a search text shows or hides, this many at a time.
constexpr std::size_t kRowsPerTurn = 1000;

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "1 message", "2 messages".
QString CountOfMessages(int count) {
    return count == 1 ? QStringLiteral("1 message") : QStringLiteral("%1 messages").arg(count);
}

// The text of a message, its lines ended by LF; of a long one, the lines that
// fit in kShownBytes and how many more there are: laying out a megabyte of text
// would hold the window for a long time.
constexpr std::size_t kShownBytes = 64 * 1024;

QString MessageHead(const RawMessage& message) {
    std::string text;
    std::size_t line = 0;
    for (; line < message.SegmentCount(); ++line) {
        const std::string_view segment = message.SegmentLine(line);
        if (line > 0 && text.size() + segment.size() > kShownBytes) break;
        text.append(segment);
        text += '\n';
    }
    QString shown = FromUtf8(text);
    if (line < message.SegmentCount()) {
        shown += QObject::tr("(%1 more lines: select a segment to see it)")
                     .arg(message.SegmentCount() - line);
    }
    return shown;
}

// The buddy makes the caption's Alt key move the focus to the widget. The label has no parent yet:
// the layout it is added to gives it one.
QLabel* Caption(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

// Members are initialised in the order the class declares them, and list_ is built from model_, so
// model_ must stay declared before it. The body then runs in a fixed order: views and layout,
// menus, connections, and only then the file, so that signals find their receivers in place.
MessageViewer::MessageViewer(const QString& path, QWidget* parent)
    : QMainWindow(parent),
      path_(path),
      model_(new MessageTreeModel(this)),
      indexer_(new MessageIndexer(this)),
      list_(new MessageListModel(model_, this)),
      messages_(new QTableView),
      tree_(new QTreeView),
      find_(new QLineEdit),
      raw_(new QPlainTextEdit),
      findings_(new QListWidget),
      progress_(new QProgressBar),
      status_(new QLabel) {
    setObjectName("MessageViewer");
    ShowTitle();
    resize(1100, 700);

    messages_->setObjectName("messages");
    messages_->setModel(list_);
    messages_->setSelectionBehavior(QAbstractItemView::SelectRows);
    messages_->setSelectionMode(QAbstractItemView::SingleSelection);
    messages_->setShowGrid(false);
    messages_->setWordWrap(false);
    messages_->verticalHeader()->hide();
    // Fixed rows of one height keep the view from measuring the contents of each row, which
    // matters in a file with many messages.
    messages_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    messages_->verticalHeader()->setDefaultSectionSize(messages_->fontMetrics().height() + 4);
    messages_->horizontalHeader()->resizeSection(MessageListModel::NumberColumn, 90);
    messages_->horizontalHeader()->resizeSection(MessageListModel::TypeColumn, 160);
    messages_->horizontalHeader()->resizeSection(MessageListModel::ControlColumn, 260);
    messages_->horizontalHeader()->setStretchLastSection(true);

    tree_->setObjectName("tree");
    tree_->setModel(model_);
    // The view measures one row and uses its height for the rest, so long messages scroll without
    // a layout of each row. It holds only while no row needs more than one line.
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->resizeSection(MessageTreeModel::PlaceColumn, 150);
    tree_->header()->resizeSection(MessageTreeModel::NameColumn, 210);
    tree_->header()->resizeSection(MessageTreeModel::ValueColumn, 260);
    tree_->header()->setSectionResizeMode(MessageTreeModel::ValueColumn, QHeaderView::Stretch);
    tree_->header()->resizeSection(MessageTreeModel::ProfileColumn, 200);

    find_->setObjectName("find");
    find_->setPlaceholderText(tr("Place, name or value"));
    find_->setClearButtonEnabled(true);
    auto* previous = new QToolButton;
    previous->setText(tr("Previous"));
    previous->setToolTip(tr("Find previous (Shift+F3)"));
    auto* next = new QToolButton;
    next->setText(tr("Next"));
    next->setToolTip(tr("Find next (F3)"));
    auto* find_bar = new QHBoxLayout;
    find_bar->addWidget(Caption(tr("&Find:"), find_));
    find_bar->addWidget(find_, 1);
    find_bar->addWidget(previous);
    find_bar->addWidget(next);

    raw_->setObjectName("raw");
    raw_->setReadOnly(true);
    raw_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    raw_->setWordWrapMode(QTextOption::WrapAnywhere);
    findings_->setObjectName("findings");
    findings_->setUniformItemSizes(true);

    auto* raw_box = new QWidget;
    auto* raw_layout = new QVBoxLayout(raw_box);
    raw_layout->setContentsMargins(0, 0, 0, 0);
    raw_layout->addWidget(Caption(tr("&Segment as written:"), raw_));
    raw_layout->addWidget(raw_);
    auto* findings_box = new QWidget;
    auto* findings_layout = new QVBoxLayout(findings_box);
    findings_layout->setContentsMargins(0, 0, 0, 0);
    findings_layout->addWidget(Caption(tr("What the &profile would change:"), findings_));
    findings_layout->addWidget(findings_);
    auto* side = new QSplitter(Qt::Vertical);
    side->addWidget(raw_box);
    side->addWidget(findings_box);
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(tree_);
    split->addWidget(side);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* messages_box = new QWidget;
    auto* messages_layout = new QVBoxLayout(messages_box);
    messages_layout->setContentsMargins(0, 0, 0, 0);
    messages_layout->addWidget(Caption(tr("&Messages:"), messages_));
    messages_layout->addWidget(messages_);
    auto* main_split = new QSplitter(Qt::Vertical);
    main_split->addWidget(messages_box);
    main_split->addWidget(split);
    main_split->setStretchFactor(0, 1);
    main_split->setStretchFactor(1, 3);

    // A file compared with this one opens beside it.
    panes_ = new QSplitter(Qt::Horizontal);
    panes_->addWidget(main_split);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(find_bar);
    layout->addWidget(panes_, 1);
    setCentralWidget(central);
    setTabOrder(find_, messages_);
    setTabOrder(messages_, tree_);
    setTabOrder(tree_, raw_);
    setTabOrder(raw_, findings_);

    progress_->setObjectName("progress");
    // The bar counts in thousandths; OnProgress scales its byte counts to this range.
    progress_->setRange(0, 1000);
    progress_->setMaximumWidth(240);
    status_->setObjectName("status");
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(progress_);

    BuildMenus();
    tree_->installEventFilter(this);
    messages_->installEventFilter(this);

    connect(previous, &QToolButton::clicked, this, &MessageViewer::FindPrevious);
    connect(next, &QToolButton::clicked, this, &MessageViewer::FindNext);
    connect(find_, &QLineEdit::textChanged, this, &MessageViewer::OnSearchText);
    connect(find_, &QLineEdit::returnPressed, this, &MessageViewer::FindNext);
    // A view gets its selection model from setModel, so this connection and the tree's below must
    // come after it. A later setModel would leave them tied to the old selection model.
    connect(messages_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { ShowMessage(current.row()); });
    connect(tree_, &QTreeView::expanded, this, &MessageViewer::OnExpanded);
    // A changed search text alters how rows are painted, not the rows themselves, so a repaint is
    // enough.
    connect(model_, &MessageTreeModel::HighlightChanged, tree_->viewport(),
            qOverload<>(&QWidget::update));
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnCurrentChanged(current); });
    connect(findings_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) { OnFindingActivated(item); });
    // Activating the finding that is already current changes no current item; this second signal
    // lets a person go back to its place in the tree.
    connect(findings_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { OnFindingActivated(item); });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        // A valid parent without a node is a message row, so this catches the top rows of the
        // message on show arriving after it was selected. Rows inserted under a node are left to
        // OnExpanded and the running filter.
        if (parent.isValid() && !model_->NodeOf(parent) && parent.row() == current_message_ &&
            !find_->text().isEmpty()) {
            ApplyFilter(parent.row());
        }
    });
    connect(model_, &MessageTreeModel::FindingsReady, this, [this](int message) {
        // A search waiting for this message goes first: when it selects a match the message
        // becomes the current one, and the steps below then run for it too.
        if (search_.running && search_.waiting_for == message) OnSearched(message);
        if (message != current_message_) return;
        ShowFindings(message);
        ApplyFilter(message);
        // A long message's rows came with its findings: its text replaces the wait.
        if (!model_->NodeOf(tree_->currentIndex())) ShowRaw(model_->Parsed(message), nullptr);
    });
    connect(indexer_, &MessageIndexer::Found, this, &MessageViewer::OnFound);
    connect(indexer_, &MessageIndexer::Progress, this, &MessageViewer::OnProgress);
    connect(indexer_, &MessageIndexer::Finished, this, &MessageViewer::OnFinished);

    QString error;
    if (!model_->Open(path.toStdString(), error)) {
        // There will be no indexing, so the window counts as finished. The signal is put off to
        // the event loop because nobody can have connected to it while the constructor still runs.
        indexed_ = true;
        progress_->hide();
        ShowStatus(tr("Cannot open %1: %2").arg(path, error));
        raw_->setPlainText(status_->text());
        QTimer::singleShot(0, this, &MessageViewer::IndexingFinished);
        return;
    }
    ShowStatus(tr("Indexing %1...").arg(path));
    // Started from the event loop, once the window's owner has set it up.
    QTimer::singleShot(0, this, [this] { indexer_->Start(path_.toStdString()); });
    tree_->setFocus();
}

MessageViewer::~MessageViewer() {
    // The child objects go after this window's own members: none of their
    // signals may reach this window on the way.
    const QObject* senders[] = {
        tree_->selectionModel(), messages_->selectionModel(), findings_, model_, indexer_, find_};
    for (const QObject* sender : senders) QObject::disconnect(sender, nullptr, this, nullptr);
    // The worker is not waited for. It owns copies of what it needs and shares the flag, so it can
    // outlast the window and stops at the next message.
    StopSearch({});
}

void MessageViewer::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open..."), this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("Open an HL7 file"), QFileInfo(path_).absolutePath(),
            tr("All files (*);;HL7 files (*.hl7 *.HL7 *.evt *.EVT *.txt *.TXT)"));
        if (path.isEmpty()) return;
        // The new window is independent of this one: it shares the parent, deletes itself on
        // closing, and needs the Window flag because a widget with a parent would otherwise be
        // placed inside it.
        auto* viewer = new MessageViewer(path, parentWidget());
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->setWindowFlag(Qt::Window);
        viewer->show();
    });
    open->setShortcut(QKeySequence::Open);
    file->addAction(tr("Co&mpare with..."), this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("Compare with an HL7 file"), QFileInfo(path_).absolutePath(),
            tr("All files (*);;HL7 files (*.hl7 *.HL7 *.evt *.EVT *.txt *.TXT)"));
        if (!path.isEmpty()) CompareWith(path);
    });
    close_comparison_action_ =
        file->addAction(tr("Close compa&rison"), this, &MessageViewer::CloseComparison);
    close_comparison_action_->setEnabled(false);
    QAction* close = file->addAction(tr("&Close"), this, &QWidget::close);
    close->setShortcut(QKeySequence::Close);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    deidentified_action_ = view->addAction(tr("&De-identified"));
    deidentified_action_->setCheckable(true);
    // toggled fires on setChecked as well as on a click, which is why SetDeidentified blocks the
    // action's signals while it sets the mark.
    connect(deidentified_action_, &QAction::toggled, this, &MessageViewer::SetDeidentified);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(tr("Copy &value"), QKeySequence::Copy, this, &MessageViewer::CopyValue);
    edit->addAction(tr("Copy &place"), QKeySequence(tr("Ctrl+Shift+C")), this,
                    &MessageViewer::CopyPlace);
    edit->addAction(tr("Copy whole &message"), QKeySequence(tr("Ctrl+Alt+C")), this,
                    &MessageViewer::CopyMessage);
    edit->addSeparator();
    edit->addAction(tr("&Find"), QKeySequence::Find, this, [this] {
        find_->setFocus();
        find_->selectAll();
    });
    edit->addAction(tr("Find &next"), QKeySequence::FindNext, this, &MessageViewer::FindNext);
    edit->addAction(tr("Find p&revious"), QKeySequence::FindPrevious, this,
                    &MessageViewer::FindPrevious);

    QMenu* go = menuBar()->addMenu(tr("&Go"));
    go->addAction(tr("&Messages"), QKeySequence(tr("Ctrl+1")), messages_,
                  qOverload<>(&QWidget::setFocus));
    go->addAction(tr("&Tree"), QKeySequence(tr("Ctrl+2")), tree_, qOverload<>(&QWidget::setFocus));
    go->addAction(tr("&Segment as written"), QKeySequence(tr("Ctrl+3")), raw_,
                  qOverload<>(&QWidget::setFocus));
    go->addAction(tr("&Profile findings"), QKeySequence(tr("Ctrl+4")), findings_,
                  qOverload<>(&QWidget::setFocus));

    // The tree's and the list's own menus offer the copies.
    tree_->setContextMenuPolicy(Qt::ActionsContextMenu);
    messages_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The first three actions are the copies, in the order added above: value, place, message.
    // Index 1, the place, is left out of the list's menu. An action inserted before them would
    // change which ones the context menus offer.
    for (QAction* action : edit->actions().mid(0, 3)) {
        tree_->addAction(action);
        if (action != edit->actions().at(1)) messages_->addAction(action);
    }

    // Escape in the find box stops a search and clears the text.
    auto* stop = new QAction(find_);
    stop->setShortcut(Qt::Key_Escape);
    // Escape acts only while the find box itself has the focus, so other widgets keep their own
    // use of the key.
    stop->setShortcutContext(Qt::WidgetShortcut);
    connect(stop, &QAction::triggered, this, [this] {
        // With a search running, the first Escape ends it and reports it as finished without a
        // match; a second one clears the text and returns to the tree.
        if (search_.running) {
            StopSearch(tr("Search stopped"));
            emit SearchFinished(false);
        } else {
            find_->clear();
            tree_->setFocus();
        }
    });
    find_->addAction(stop);
}

void MessageViewer::SetDeidentified(bool on) {
    if (on == Deidentified()) return;
    // One key for the window's session: the same value gets the same
    // surrogate each time it is shown.
    if (on && !deidentification_) deidentification_ = std::make_shared<Deidentification>();
    // The call may come from code and not from the menu, so the mark is set here; blocked, or
    // toggled would call this method again.
    const QSignalBlocker block(deidentified_action_);
    deidentified_action_->setChecked(on);
    // Search and filter workers may still be comparing the text of the former mode; their results
    // must not reach the new one.
    StopSearch({});
    if (filtering_.cancelled) *filtering_.cancelled = true;
    const int shown = current_message_;
    // Forgetting the current message makes ShowMessage load it afresh: with the number kept, its
    // test for an unchanged message would return at once and leave the old text on show. When
    // nothing was shown, SelectMessage(-1) does nothing.
    current_message_ = -1;
    filtered_.clear();
    model_->SetDeidentification(on ? deidentification_ : nullptr);
    if (comparison_) comparison_->SetDeidentification(model_->Deidentified());
    ShowTitle();
    SelectMessage(shown);
}

void MessageViewer::CompareWith(const QString& path) {
    // One comparison at a time: an open one is closed before the new pane is added.
    CloseComparison();
    comparison_ = new Comparison(path, this);
    connect(comparison_, &Comparison::CloseRequested, this, &MessageViewer::CloseComparison);
    panes_->addWidget(comparison_);
    close_comparison_action_->setEnabled(true);
}

void MessageViewer::CloseComparison() {
    if (!comparison_) return;
    comparison_->Detach();
    comparison_->hide();
    // It may be closing from its own button: it goes once that returns.
    comparison_->deleteLater();
    // Cleared at once and not when the deletion happens, so that a new comparison can be opened in
    // the meantime and a second close does nothing.
    comparison_ = nullptr;
    close_comparison_action_->setEnabled(false);
}

// The model holds the mode; there is no separate flag that could disagree with it.
bool MessageViewer::Deidentified() const {
    return model_->Deidentified() != nullptr;
}

void MessageViewer::ShowTitle() {
    const QString name = QFileInfo(path_).fileName();
    setWindowTitle(Deidentified() ? tr("%1 (De-identified) - Viewer").arg(name)
                                  : tr("%1 - Viewer").arg(name));
}

void MessageViewer::ShowStatus(const QString& text) {
    status_->setText(text);
}

void MessageViewer::OnFound(const QList<qint64>& offsets) {
    model_->AppendOffsets(offsets);
    if (!shown_first_ && model_->MessageCount() > 0) {
        // The first message is shown as soon as it is found.
        shown_first_ = true;
        SelectMessage(0);
        const MessageTree* tree = model_->Tree(0);
        if (tree && !tree->segments.empty()) Select(model_->IndexOf(tree->segments.front().get()));
    }
    // A batch handled after OnFinished must not cover the final status.
    if (!indexed_)
        ShowStatus(tr("Indexing... %1 so far").arg(CountOfMessages(model_->MessageCount())));
}

void MessageViewer::OnProgress(qint64 done, qint64 total) {
    // Multiplied before dividing, in 64 bits: 300 of 1200 bytes gives 250 of 1000, while dividing
    // first would give 0. A total of zero shows an empty bar instead of dividing by it.
    progress_->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
}

void MessageViewer::OnFinished(const QString& refusal, const QString& error, qint64,
                               bool cancelled) {
    // Set before the texts and the signal: OnFound and OnSearched choose their wording by it, and
    // listeners to IndexingFinished find the window in its final state.
    indexed_ = true;
    model_->SetIndexed();
    progress_->hide();
    // The cases are ranked: a read error is told before a refusal, and a refusal before a stop, so
    // just one reason reaches the status line. Messages found before an error or a stop stay in
    // the list.
    if (!error.isEmpty()) {
        ShowStatus(tr("Cannot read %1: %2").arg(path_, error));
    } else if (!refusal.isEmpty()) {
        ShowStatus(tr("%1 holds no message: %2").arg(path_, refusal));
        raw_->setPlainText(status_->text());
    } else if (cancelled) {
        ShowStatus(tr("Indexing stopped after %1").arg(CountOfMessages(model_->MessageCount())));
    } else {
        ShowStatus(CountOfMessages(model_->MessageCount()));
    }
    emit IndexingFinished();
}

bool MessageViewer::eventFilter(QObject* watched, QEvent* event) {
    // An item view keeps Ctrl+C, with Shift or Alt as well, from the window's
    // shortcuts, to copy its current cell's text: the tree's copies are the
    // value, the place and the message instead.
    const auto* key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
    if (key && (watched == tree_ || watched == messages_) &&
        (key->matches(QKeySequence::Copy) ||
         (key->key() == Qt::Key_C && key->modifiers() & Qt::ControlModifier))) {
        // Alt is tested before Shift, so Ctrl+Alt+Shift+C in the tree copies the message. The list
        // has no value or place to offer, so each of its copies is the whole message.
        if (key->modifiers() & Qt::AltModifier || watched == messages_) {
            CopyMessage();
        } else if (key->modifiers() & Qt::ShiftModifier) {
            CopyPlace();
        } else {
            CopyValue();
        }
        // The event ends here; passed on, the view would put its own cell text on the clipboard
        // over ours.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MessageViewer::closeEvent(QCloseEvent* event) {
    // Closing only asks the indexer and the workers to stop. It does not wait for them, so the
    // window goes at once.
    indexer_->Cancel();
    StopSearch({});
    if (filtering_.cancelled) *filtering_.cancelled = true;
    QMainWindow::closeEvent(event);
}

void MessageViewer::SelectMessage(int message) {
    if (message < 0 || message >= model_->MessageCount()) return;
    const QModelIndex row = list_->index(message, 0);
    // If the row changes, this already calls ShowMessage through the selection signal, and the
    // direct call below returns at once. The direct call is needed when the row was current before
    // but its contents must be loaded again, as after SetDeidentified.
    messages_->setCurrentIndex(row);
    messages_->scrollTo(row);
    ShowMessage(message);
}

void MessageViewer::ShowMessage(int message) {
    if (message == current_message_ || message < 0 || message >= model_->MessageCount()) return;
    // Set before the model and the tree are touched: the slots that run on inserted rows, ready
    // findings and a moved current row compare against this number.
    current_message_ = message;
    model_->Pin(message);
    const MessageTree* tree = model_->Tree(message);
    tree_->setRootIndex(model_->MessageIndex(message));
    ApplyFilter(message);
    // With no row chosen the pane shows the head of the whole message; a null tree clears it.
    ShowRaw(tree, nullptr);
    ShowFindings(message);
}

void MessageViewer::Select(const QModelIndex& index) {
    if (!index.isValid()) return;
    const int message = model_->MessageOf(index);
    // The message comes first, because it sets the tree's root; only then do the rows of this
    // index belong to what the tree shows. An index of a message row ends here, having no node.
    SelectMessage(message);
    if (!model_->NodeOf(index)) return;
    // Opens every ancestor up to the message row, which has no node and is the hidden root. Each
    // row that opens runs OnExpanded, which hides or shows the rows below it for the current
    // search text.
    for (QModelIndex up = index.parent(); up.isValid() && model_->NodeOf(up); up = up.parent()) {
        tree_->expand(up);
    }
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
}

bool MessageViewer::SelectPlace(int message, const QString& place) {
    // An unknown place gives an invalid index: Select ignores it, the selection stays, and the
    // caller gets false.
    const QModelIndex index = model_->IndexOfPlace(message, place);
    Select(index);
    return index.isValid();
}

void MessageViewer::OnCurrentChanged(const QModelIndex& current) {
    // The current row also moves when rows go: no message is parsed from here.
    const MessageTree* tree = model_->Parsed(current_message_);
    if (!tree) return;
    const TreeNode* node = model_->NodeOf(current);
    // A row of another message, or none, falls back to the head of the current message.
    ShowRaw(tree, node && node->message == current_message_ ? node : nullptr);
}

void MessageViewer::ShowRaw(const MessageTree* tree, const TreeNode* node) {
    // Marks are positions in the old text, so they go before the text is replaced.
    raw_->setExtraSelections({});
    if (!tree) {
        raw_->clear();
        return;
    }
    if (tree->building) {
        raw_->setPlainText(tr("Reading a long message..."));
        return;
    }
    if (!node) {
        // A message that gave no segments but an error shows the error in place of its text.
        raw_->setPlainText(tree->segments.empty() && !tree->error.empty()
                               ? FromUtf8(tree->error)
                               : MessageHead(tree->message));
        return;
    }
    // A finding may point to a segment the message lacks; such a node has no line to show, only
    // its name.
    if (node->segment < 0) {
        raw_->setPlainText(tr("(%1 is not in the message)").arg(FromUtf8(node->place.segment)));
        return;
    }
    const std::string_view line =
        tree->message.SegmentLine(static_cast<std::size_t>(node->segment));
    raw_->setPlainText(FromUtf8(line));
    // A whole segment and an empty value have nothing to mark within the line.
    if (node->level == TreeNode::Level::Segment || node->end <= node->begin) return;
    // The value's bytes, as characters of the shown text.
    const auto begin = static_cast<int>(FromUtf8(line.substr(0, node->begin)).size());
    const auto length =
        static_cast<int>(FromUtf8(line.substr(node->begin, node->end - node->begin)).size());
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(raw_->document());
    selection.cursor.setPosition(begin);
    selection.cursor.setPosition(begin + length, QTextCursor::KeepAnchor);
    selection.format.setBackground(QColor(255, 214, 102));
    selection.format.setFontWeight(QFont::Bold);
    raw_->setExtraSelections({selection});
    // The window's cursor goes to the start of the value without selecting it: it is there for the
    // scrolling, while the mark is drawn by the extra selection.
    QTextCursor at(raw_->document());
    at.setPosition(begin);
    raw_->setTextCursor(at);
    raw_->ensureCursorVisible();
}

void MessageViewer::ShowFindings(int message) {
    // Clearing and filling the list can change its current item; unblocked, that would run
    // OnFindingActivated and move the tree's selection away from where the person put it.
    const QSignalBlocker block(findings_);
    findings_->clear();
    // The raised serial turns any slice still queued for the former list into a stale one.
    listing_ = {message, 0, listing_.serial + 1};
    const MessageTree* tree = model_->Tree(message);
    if (!tree) return;
    if (!tree->error.empty()) {
        auto* item = new QListWidgetItem(FromUtf8(tree->error), findings_);
        // Enabled but not selectable, and without the UserRole number that marks a real finding,
        // so OnFindingActivated ignores it.
        item->setFlags(Qt::ItemIsEnabled);
    }
    // Findings are not known yet. FindingsReady calls this method again and replaces the line.
    if (!tree->checked) {
        auto* item = new QListWidgetItem(tr("Checking against the profile..."), findings_);
        item->setFlags(Qt::ItemIsEnabled);
        return;
    }
    if (tree->findings.empty() && tree->error.empty()) {
        auto* item = new QListWidgetItem(tr("The profile keeps this message as it is."), findings_);
        item->setFlags(Qt::ItemIsEnabled);
        return;
    }
    ListMoreFindings(listing_.serial);
}

void MessageViewer::ListMoreFindings(std::uint64_t serial) {
    // Another message's list has begun since: this one is stale.
    if (serial != listing_.serial) return;
    // Parsed and not Tree, as this runs from a timer: a tree that is gone ends the listing instead
    // of being read again.
    const MessageTree* tree = model_->Parsed(listing_.message);
    if (!tree) return;
    const QSignalBlocker block(findings_);
    const std::size_t end = std::min(tree->findings.size(), listing_.next + kFindingsPerSlice);
    // The counter is a reference to listing_.next, so the loop itself records where the next slice
    // begins. With 1,200 findings the turns list 0 to 499, 500 to 999 and 1,000 to 1,199.
    for (std::size_t& i = listing_.next; i < end; ++i) {
        const Finding& finding = tree->findings[i];
        auto* item =
            new QListWidgetItem(FromUtf8(finding.place.ToString()) + QStringLiteral("   ") +
                                    FromUtf8(DescribeFinding(finding)),
                                findings_);
        // The number is the finding's place in tree->findings, and OnFindingActivated uses it for
        // finding_nodes: the two must keep the same order.
        item->setData(Qt::UserRole, static_cast<int>(i));
    }
    if (listing_.next < tree->findings.size()) {
        QTimer::singleShot(0, this, [this, serial] { ListMoreFindings(serial); });
    }
}

void MessageViewer::OnFindingActivated(QListWidgetItem* item) {
    if (!item || !item->data(Qt::UserRole).isValid()) return;
    const MessageTree* tree = model_->Tree(current_message_);
    const int i = item->data(Qt::UserRole).toInt();
    if (!tree || i < 0 || i >= static_cast<int>(tree->finding_nodes.size())) return;
    Select(model_->IndexOf(tree->finding_nodes[static_cast<std::size_t>(i)]));
}

void MessageViewer::OnSearchText(const QString& text) {
    // The search that runs was started for the former text, so its match would no longer fit the
    // box. The empty status leaves the status line as it is.
    if (search_.running) StopSearch({});
    model_->SetSearch(text);
    // Only the message shown has rows in the tree; another is filtered when shown.
    if (current_message_ >= 0) ApplyFilter(current_message_);
}

void MessageViewer::ApplyFilter(int message) {
    // Without a search text only a message filtered before has rows to show again.
    const QString needle = find_->text();
    if (needle.isEmpty() && !filtered_.contains(message)) return;
    // Only one filter counts at a time. The old worker is told to stop, and whatever it still
    // delivers fails the serial test.
    if (filtering_.cancelled) *filtering_.cancelled = true;
    // The serial is carried over the reset and raised. Were it to start afresh, a late result of
    // an old filter could carry the same number as the new one.
    const std::uint64_t serial_of_filter = filtering_.serial;
    filtering_ = Filtering{};
    filtering_.serial = serial_of_filter + 1;
    filtering_.message = message;
    filtering_.cancelled = std::make_shared<std::atomic<bool>>(false);
    // A tree is read on the worker once its findings are attached, never
    // changed after; an unchecked one is filtered when they are.
    std::shared_ptr<const MessageTree> tree = model_->Shared(message);
    // An unchecked tree is not an error: the FindingsReady slot calls this method again when its
    // findings are attached.
    if (!tree || !tree->checked) return;
    using Rows = std::vector<RowShown>;
    // QPromise can only be moved; the shared pointer lets the job that holds it be copied.
    auto promise = std::make_shared<QPromise<Rows>>();
    auto* watcher = new QFutureWatcher<Rows>(this);
    const std::uint64_t serial = filtering_.serial;
    // The lambda keeps the tree as well, since the rows point to its nodes and would dangle if the
    // model dropped it meanwhile.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, serial, tree, needle] {
        Rows rows = watcher->result();
        watcher->deleteLater();
        if (serial != filtering_.serial) return;  // a later text or message took over
        filtering_.tree = tree;
        filtering_.rows = std::move(rows);
        filtering_.next = 0;
        filtering_.filtered = !needle.isEmpty();
        // Noted before the first row is hidden: a filter broken off half-way has hidden rows too,
        // and an empty search text must know to show them again.
        if (filtering_.filtered) filtered_.insert(filtering_.message);
        ApplyRows(serial);
    });
    // Set after the connection, so that a job that ends quickly cannot finish unheard.
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, tree, needle, cancelled = filtering_.cancelled] {
        promise->start();
        // A result is added even after a cancel, because the finished slot calls result() without
        // asking whether there is one.
        promise->addResult(RowsShown(*tree, needle, *cancelled));
        promise->finish();
    });
}

// Walks the rows from `next` and returns where to go on. The budget counts rows visited, not those
// jumped over. If row 0 is shown but collapsed and its `after` is 3, the walk goes from 0 to 3 and
// spends 1; expanded, it goes on to row 1.
std::size_t MessageViewer::SetRows(const std::vector<RowShown>& rows, std::size_t next,
                                   std::size_t budget) {
    for (; next < rows.size() && budget > 0; --budget) {
        const RowShown& row = rows[next];
        // A node without a parent node hangs directly under its message's row.
        const QModelIndex parent = row.node->parent ? model_->IndexOf(row.node->parent)
                                                    : model_->MessageIndex(row.node->message);
        const bool hidden = !row.shown;
        // Setting a row to the state it already has could still cost the tree a layout, so only
        // changes are made.
        if (tree_->isRowHidden(row.node->row, parent) != hidden) {
            tree_->setRowHidden(row.node->row, parent, hidden);
        }
        // The rows under a collapsed node are set when it is expanded: only
        // the rows a person can see cost a layout of the tree.
        const bool open = row.shown && tree_->isExpanded(model_->IndexOf(row.node));
        next = open ? next + 1 : row.after;
    }
    return next;
}

void MessageViewer::OnExpanded(const QModelIndex& index) {
    const TreeNode* node = model_->NodeOf(index);
    const MessageTree* tree = node ? model_->Parsed(node->message) : nullptr;
    if (!tree || !tree->checked) return;
    // The walk in SetRows left these rows out while the node was collapsed, so they are worked out
    // now from the text in the box. The budget is the whole list: they are all set before this
    // returns, not in slices.
    const std::vector<RowShown> rows = RowsShownBelow(*node, find_->text());
    SetRows(rows, 0, rows.size());
}

void MessageViewer::ApplyRows(std::uint64_t serial) {
    // A later filter, or the tree let go: these rows are stale.
    if (serial != filtering_.serial ||
        model_->Parsed(filtering_.message) != filtering_.tree.get()) {
        return;
    }
    // A walk that visits 2,500 rows takes three turns: 1,000, 1,000 and 500. Input and painting
    // get their chance in between.
    filtering_.next = SetRows(filtering_.rows, filtering_.next, kRowsPerTurn);
    if (filtering_.next < filtering_.rows.size()) {
        QTimer::singleShot(0, this, [this, serial] { ApplyRows(serial); });
        return;
    }
    // The rows under collapsed nodes are set as they are expanded.
    if (!filtering_.filtered) filtered_.erase(filtering_.message);
    // Lets go of the tree, which this filter would otherwise keep in memory until the next one.
    filtering_.tree.reset();
    filtering_.rows.clear();
    emit FilterApplied(filtering_.message);
}

void MessageViewer::FindNext() {
    StartSearch(1);
}

void MessageViewer::FindPrevious() {
    StartSearch(-1);
}

// Looks in the current message first, right here and starting beside the selected row, then hands
// the messages beyond it to a worker. There is no wrap: the search ends at the first or last
// message.
void MessageViewer::StartSearch(int direction) {
    const QString needle = find_->text();
    if (needle.isEmpty() || model_->MessageCount() == 0) {
        emit SearchFinished(false);
        return;
    }
    const QModelIndex current = tree_->currentIndex();
    const int message = std::max(current_message_, 0);
    if (const MessageTree* tree = model_->Tree(message)) {
        const std::vector<TreeNode*> nodes = tree->Flatten();
        const TreeNode* at = model_->NodeOf(current);
        // Starts just outside the list, so the first step lands on an end of it: of 10 nodes, a
        // backward search begins at 10 and looks at 9 first. With a selected row at 3 it looks at
        // 2, so repeating the search moves on from the match.
        long i = direction > 0 ? -1 : static_cast<long>(nodes.size());
        if (at && at->message == message) {
            i = std::find(nodes.begin(), nodes.end(), at) - nodes.begin();
        }
        for (i += direction; i >= 0 && i < static_cast<long>(nodes.size()); i += direction) {
            if (Matches(*nodes[static_cast<std::size_t>(i)], needle)) {
                Select(model_->IndexOf(nodes[static_cast<std::size_t>(i)]));
                emit SearchFinished(true);
                return;
            }
        }
    }
    // The other messages are searched on a worker, each read and walked apart
    // from the model (names of its own, no profile check), until one matches.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    // Spans are listed in the order they are searched, which SearchMessages relies on to number
    // them: from message 2 backwards they are those of 1 and 0. The numbers are copied here
    // because the model stays on the window's thread.
    for (int i = message + direction; i >= 0 && i < model_->MessageCount(); i += direction) {
        spans.emplace_back(model_->MessageOffset(i), model_->MessageEnd(i));
    }
    search_ = {true, direction, needle, std::make_shared<std::atomic<bool>>(false), -1};
    ShowStatus(tr("Searching %1...").arg(CountOfMessages(static_cast<int>(spans.size()))));
    auto promise = std::make_shared<QPromise<int>>();
    auto* watcher = new QFutureWatcher<int>(this);
    const std::shared_ptr<std::atomic<bool>> cancelled = search_.cancelled;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, cancelled] {
        const int found = watcher->result();
        watcher->deleteLater();
        // The flag also serves as the search's identity. A newer search has a flag of its own, so
        // a late result of this one is dropped, as it is once the search was stopped.
        if (cancelled == search_.cancelled && search_.running) OnSearched(found);
    });
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start(
        [promise, cancelled, spans = std::move(spans), path = path_.toStdString(),
         deidentification = model_->Deidentified(), needle, message, direction] {
            promise->start();
            promise->addResult(SearchMessages(path, spans, deidentification.get(), needle,
                                              *cancelled, message, direction));
            promise->finish();
        });
}

// Takes the worker's answer, and for a long message is called a second time from the FindingsReady
// slot once its rows exist.
void MessageViewer::OnSearched(int message) {
    if (message < 0) {
        // While indexing goes on, messages may still be added, so the text limits its claim to
        // those indexed so far.
        StopSearch(indexed_ ? tr("No further match for \"%1\"").arg(search_.needle)
                            : tr("No further match for \"%1\" in the messages indexed so far")
                                  .arg(search_.needle));
        emit SearchFinished(false);
        return;
    }
    // Found: the message's own rows, parsed with its findings, take the
    // selection; a long one once its rows are there.
    const MessageTree* tree = model_->Tree(message);
    if (tree && tree->building) {
        // The search stays marked as running, so Escape or a new search text can still end the
        // wait.
        search_.waiting_for = message;
        return;
    }
    std::vector<TreeNode*> shown = tree ? tree->Flatten() : std::vector<TreeNode*>{};
    // Backwards, the last match in the message is the nearest one, so the nodes are tried from the
    // end.
    if (search_.direction < 0) std::reverse(shown.begin(), shown.end());
    for (const TreeNode* node : shown) {
        if (Matches(*node, search_.needle)) {
            StopSearch({});
            Select(model_->IndexOf(node));
            emit SearchFinished(true);
            return;
        }
    }
    StopSearch({});
    emit SearchFinished(false);
}

// Marks the search as over and signals its worker, but emits nothing: callers that need
// SearchFinished send it themselves. May be called with no search running. An empty status keeps
// the text on show.
void MessageViewer::StopSearch(const QString& status) {
    search_.running = false;
    if (search_.cancelled) *search_.cancelled = true;
    if (!status.isEmpty()) ShowStatus(status);
}

void MessageViewer::CopyPlace() {
    if (const TreeNode* node = model_->NodeOf(tree_->currentIndex())) {
        QApplication::clipboard()->setText(FromUtf8(node->place_text));
    }
}

void MessageViewer::CopyValue() {
    const TreeNode* node = model_->NodeOf(tree_->currentIndex());
    if (node && node->message == current_message_) {
        QApplication::clipboard()->setText(FromUtf8(node->value));
    } else {
        // Without a selected row in the current message there is no value, so the whole message is
        // copied.
        CopyMessage();
    }
}

void MessageViewer::CopyMessage() {
    // No message has been shown yet: the clipboard keeps what it holds.
    if (current_message_ < 0) return;
    QApplication::clipboard()->setText(FromUtf8(model_->MessageText(current_message_, "\r\n")));
}

}  // namespace qax::viewer
