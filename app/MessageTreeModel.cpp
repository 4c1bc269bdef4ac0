/*
 * Presents a file of HL7 messages to Qt views as a lazy tree, with one top row per message and its
 * parsed nodes below. Offsets arrive in batches; expanding a row leads through fetchMore to Tree,
 * which reads, parses, caches and evicts messages, while unparsed rows get short cached summaries.
 * Long builds and profile checks run on the global thread pool and return through future watchers
 * to the model's thread, where row and layout changes are announced. Each kept tree carries a
 * serial, and a result is attached only if its serial still matches. Eviction, insertion and
 * attachment all go through parsed_, so the begin and end signals must bracket each change to it.
 */
#include "MessageTreeModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <utility>

namespace qax::viewer {

namespace {

// The length is passed explicitly, so a NUL byte inside the text does not cut the string short.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A value on one line of the tree: line ends and other control characters
// would break the row, so they show as symbols.
QString OneLine(const std::string& text) {
    // Decoding comes first, so the loop replaces whole characters and cannot hit a byte inside a
    // UTF-8 sequence. A CR LF pair becomes two symbols, one for each character.
    QString shown = FromUtf8(text);
    for (QChar& c : shown) {
        if (c == u'\r' || c == u'\n') {
            c = QChar(0x21B5);  // ↵
        } else if (c.unicode() < 0x20) {
            // The control pictures block follows the order of the control codes, so adding the
            // code is enough: a tab, 0x09, becomes U+2409.
            c = QChar(0x2400 + c.unicode());  // the control pictures
        }
    }
    return shown;
}

const QColor kFindingColor(255, 214, 170);
const QColor kMatchColor(255, 246, 143);
const QColor kDifferenceColor(180, 215, 255);

// The places a message row and the message list show.
const Place kTypePlace = Place::Parse("MSH-9");
const Place kControlPlace = Place::Parse("MSH-10");
const Place kTimePlace = Place::Parse("MSH-7");

// Whether a value a message row shows holds an escape: the bytes a hex escape
// (\X..\ escape) gives are in the whole message's set, which its header line
// alone may not tell.
bool SummaryHoldsEscape(const RawMessage& header) {
    const char escape = header.Delims().escape;
    return escape != '\0' && (header.Raw(kTypePlace).find(escape) != std::string_view::npos ||
                              header.Raw(kControlPlace).find(escape) != std::string_view::npos ||
                              header.Raw(kTimePlace).find(escape) != std::string_view::npos);
}

// Stamps the message number on a node and its whole subtree. An index stores only a node pointer,
// so the node itself must be able to tell which message row it belongs to.
void SetMessage(TreeNode& node, int message) {
    node.message = message;
    for (auto& child : node.children) SetMessage(*child, message);
}

}  // namespace

MessageTreeModel::MessageTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

MessageTreeModel::~MessageTreeModel() = default;

// The new file is opened before the reset begins, so a failed open leaves the current file and its
// rows as they were.
bool MessageTreeModel::Open(const std::string& path, QString& error) {
    std::string why;
    std::optional<MessageFile> file = MessageFile::Open(path, why);
    if (!file) {
        error = QString::fromStdString(why);
        return false;
    }
    // Everything keyed by message number is dropped along with the old file, since the same
    // numbers now mean other messages. The serial_ counter is left running, so a worker result
    // still on its way for the old file cannot match a tree of the new one.
    beginResetModel();
    file_ = std::move(file);
    offsets_.clear();
    parsed_.clear();
    recent_.clear();
    summaries_.clear();
    indexed_ = false;
    pinned_ = -1;
    endResetModel();
    return true;
}

// New rows go after the existing ones: with 3 messages and 2 new offsets, rows 3 to 4 are
// announced. An empty batch returns early because it would give a last row before the first.
void MessageTreeModel::AppendOffsets(const QList<qint64>& offsets) {
    if (offsets.isEmpty()) return;
    const int first = MessageCount();
    // The message that was last may have been read before its end was known;
    // its end is the same either way (the next message's start).
    beginInsertRows({}, first, first + static_cast<int>(offsets.size()) - 1);
    offsets_.reserve(offsets_.size() + static_cast<std::size_t>(offsets.size()));
    for (const qint64 offset : offsets) offsets_.push_back(static_cast<std::uint64_t>(offset));
    endInsertRows();
}

void MessageTreeModel::SetIndexed() {
    indexed_ = true;
}

// With offsets 0 and 500 in a file of 900 bytes, message 0 ends at 500. Message 1 ends at 900 once
// indexing is done; before that a later message may still turn up, so its end is searched for in
// the file. Without a file the result is 0.
std::uint64_t MessageTreeModel::EndOf(int message) const {
    const auto next = static_cast<std::size_t>(message) + 1;
    if (next < offsets_.size()) return offsets_[next];
    if (indexed_ || !file_) return file_ ? file_->Size() : 0;
    return file_->FindMessageEnd(offsets_[static_cast<std::size_t>(message)]);
}

// The pointer is borrowed from the cache and lasts only until the tree is evicted, replaced or
// cleared. Use Shared to hold a tree for longer.
const MessageTree* MessageTreeModel::Parsed(int message) const {
    return Shared(message).get();
}

std::shared_ptr<const MessageTree> MessageTreeModel::Shared(int message) const {
    const auto found = parsed_.find(message);
    return found == parsed_.end() ? nullptr : found->second;
}

// Removing before pushing keeps each message in the list once, which EvictOne relies on when it
// looks up the entry in parsed_.
void MessageTreeModel::Touch(int message) {
    recent_.remove(message);
    recent_.push_front(message);
}

// Walks from the least recently used end, passes over the pinned message and drops the first other
// one. parsed_ and recent_ lose their entries together, so the two always name the same messages.
bool MessageTreeModel::EvictOne() {
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
        const int message = *it;
        if (message == pinned_) continue;
        const auto found = parsed_.find(message);
        const int rows = static_cast<int>(found->second->segments.size());
        if (rows > 0) beginRemoveRows(MessageIndex(message), 0, rows - 1);
        // The tree is moved out rather than destroyed at once, so its nodes outlive endRemoveRows:
        // views may still hold indexes that point at them while the removal is being announced.
        std::shared_ptr<MessageTree> gone = std::move(found->second);
        parsed_.erase(found);
        // A reverse iterator refers to the element before its base, so it is advanced by one to
        // get the forward iterator of this same entry.
        recent_.erase(std::next(it).base());
        if (rows > 0) endRemoveRows();
        return true;
    }
    return false;
}

// Nothing is cached, evicted or signalled here, so a long run over many messages leaves the views
// and the kept trees alone. It uses names_, which has no lock, so it belongs on the model's
// thread. A failed read gives an error tree; only a bad number or no file gives nullptr.
std::unique_ptr<MessageTree> MessageTreeModel::BuildDetached(int message) {
    if (message < 0 || message >= MessageCount() || !file_) return nullptr;
    try {
        const std::uint64_t begin = offsets_[static_cast<std::size_t>(message)];
        Charset charset = Charset::Utf8;
        std::string text = file_->ReadMessage(begin, EndOf(message), &charset);
        auto tree = BuildTree(ShownText(std::move(text), deidentification_.get()), names_, charset);
        for (auto& segment : tree->segments) SetMessage(*segment, message);
        return tree;
    } catch (const std::exception& e) {
        return ErrorTree(e.what());
    }
}

// A kept tree is only moved to the front of the recent list. Otherwise room is made, the message
// is read, and its rows are inserted under the message row. The result is also nullptr when a view
// asks for an unparsed message during another parse.
const MessageTree* MessageTreeModel::Tree(int message) {
    if (message < 0 || message >= MessageCount() || !file_) return nullptr;
    if (const MessageTree* tree = Parsed(message)) {
        Touch(message);
        return tree;
    }
    if (parsing_) return nullptr;
    // Set before the eviction, since the row removal signals can already make a view call back
    // into this method.
    parsing_ = true;
    // Evicts before adding, so a 65th message first brings the cache from 64 to 63. The loop also
    // ends when EvictOne finds nothing but the pinned message.
    while (parsed_.size() >= kKeptMessages && EvictOne()) {
    }
    std::unique_ptr<MessageTree> tree;
    std::string text;
    Charset charset = Charset::Utf8;
    try {
        const std::uint64_t begin = offsets_[static_cast<std::size_t>(message)];
        text = file_->ReadMessage(begin, EndOf(message), &charset);
        // The size is that of the text as read: 65,536 bytes are still parsed here, one byte more
        // is left to a worker. Until then a tree marked as building stands in the cache, which
        // also keeps a second request from starting another build.
        if (text.size() > kBuiltApartBytes) {
            tree = std::make_unique<MessageTree>();
            tree->building = true;
        } else {
            tree = BuildTree(ShownText(std::move(text), deidentification_.get()), names_, charset);
        }
    } catch (const std::exception& e) {
        tree = ErrorTree(e.what());
        // Marked as checked so that no profile check is started for a message that could not be
        // read.
        tree->checked = true;
    }
    // A new number for each parse, even of the same message, lets OnBuilt and OnChecked tell this
    // tree from an earlier one.
    tree->serial = ++serial_;
    for (auto& segment : tree->segments) SetMessage(*segment, message);
    const int rows = static_cast<int>(tree->segments.size());
    // The insertion is announced before the tree enters parsed_, because rowCount reads from there
    // and must still give the old count at this point.
    if (rows > 0) beginInsertRows(MessageIndex(message), 0, rows - 1);
    const MessageTree* result = tree.get();
    parsed_[message] = std::move(tree);
    Touch(message);
    if (rows > 0) endInsertRows();
    parsing_ = false;
    // The cached summary may come from the header line alone or hold an earlier error. It is
    // dropped before dataChanged, so the repaint makes a new one from the tree.
    summaries_.remove(message);
    emit dataChanged(MessageIndex(message), MessageIndex(message, ColumnCount - 1));
    if (result->building) {
        StartBuild(message, result->serial, std::move(text), charset);
    } else if (!result->checked) {
        StartCheck(message, *result);
    }
    return result;
}

// Hands the text to a pool thread, which builds the tree and attaches its findings in one go, so
// no separate check follows. OnBuilt then swaps the result in for the placeholder.
void MessageTreeModel::StartBuild(int message, std::uint64_t serial, std::string text,
                                  Charset charset) {
    // QPromise can be moved but not copied; holding it by shared pointer keeps the worker's lambda
    // copyable.
    auto promise = std::make_shared<QPromise<std::shared_ptr<MessageTree>>>();
    auto* watcher = new QFutureWatcher<std::shared_ptr<MessageTree>>(this);
    // Connected before setFuture, so the finished signal cannot be missed. The pending count drops
    // for stale results too, as it counts jobs and not trees kept.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, message, serial] {
        --checks_pending_;
        OnBuilt(message, serial, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(promise->future());
    ++checks_pending_;
    // The job captures no pointer to the model, only its own text and shared objects, so it can
    // finish even if the model is gone. It is mutable so that the text can be moved on instead of
    // copied.
    QThreadPool::globalInstance()->start([promise, names = worker_names_, text = std::move(text),
                                          charset, deidentification = deidentification_]() mutable {
        promise->start();
        std::shared_ptr<MessageTree> tree;
        try {
            text = ShownText(std::move(text), deidentification.get());
            // Held through both the build and the attaching of findings, as both use the shared
            // names. Rewriting the text is done before the lock, so that part can run in parallel
            // with other workers.
            const std::lock_guard lock(names->mutex);
            tree = BuildTree(std::move(text), names->names, charset);
            AttachFindings(*tree, CheckMessage(tree->message), names->names);
        } catch (const std::exception& e) {
            // A failure becomes a result like any other; the promise must be fulfilled on this
            // path too, since the finished handler reads the result.
            tree = ErrorTree(e.what());
            tree->checked = true;
        }
        promise->addResult(std::move(tree));
        promise->finish();
    });
}

// Replaces the placeholder with the finished tree, on the model's thread. If message 5 was evicted
// and parsed again as serial 11, a build started under serial 10 is dropped here.
void MessageTreeModel::OnBuilt(int message, std::uint64_t serial,
                               std::shared_ptr<MessageTree> built) {
    const auto found = parsed_.find(message);
    // The placeholder was let go (or read again) meanwhile: the tree is stale.
    if (found == parsed_.end() || found->second->serial != serial || !built) return;
    built->serial = serial;
    for (auto& segment : built->segments) SetMessage(*segment, message);
    const int rows = static_cast<int>(built->segments.size());
    // Views react to the inserted rows while found is still in use; the flag keeps a call to Tree
    // from evicting or adding entries in parsed_ meanwhile.
    parsing_ = true;
    if (rows > 0) beginInsertRows(MessageIndex(message), 0, rows - 1);
    found->second = std::move(built);
    if (rows > 0) endInsertRows();
    parsing_ = false;
    summaries_.remove(message);
    emit dataChanged(MessageIndex(message), MessageIndex(message, ColumnCount - 1));
    // The worker has attached the findings already, so this path announces them without going
    // through OnChecked.
    emit FindingsReady(message);
}

void MessageTreeModel::StartCheck(int message, const MessageTree& tree) {
    // The worker checks its own copy of the message; the result comes back to
    // this thread through the watcher's queued signal.
    auto promise = std::make_shared<QPromise<CheckResult>>();
    auto* watcher = new QFutureWatcher<CheckResult>(this);
    const std::uint64_t serial = tree.serial;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, message, serial] {
        --checks_pending_;
        OnChecked(message, serial, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(promise->future());
    ++checks_pending_;
    // Only the message is copied, not the nodes. The tree can thus be evicted while the check
    // runs, and the worker never touches nodes the views are reading.
    QThreadPool::globalInstance()->start([promise, copy = tree.message] {
        promise->start();
        promise->addResult(CheckMessage(copy));
        promise->finish();
    });
}

void MessageTreeModel::OnChecked(int message, std::uint64_t serial, CheckResult result) {
    const auto found = parsed_.find(message);
    // The tree was let go (or read again) meanwhile: the result is stale.
    if (found == parsed_.end() || found->second->serial != serial) return;
    // One change of layout for all the nodes marked and made: a node made moves
    // its later siblings, and the views' indexes follow their nodes.
    emit layoutAboutToBeChanged();
    // Taken before the findings are attached, while the rows in the indexes still agree with the
    // nodes.
    const QModelIndexList before = persistentIndexList();
    AttachFindings(*found->second, std::move(result), names_);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        // The index still points at its node, but its row may be out of date. If a new sibling
        // moved the node from row 2 to row 3, IndexOf reads 3 from the node. Message rows have no
        // node and keep their index. This relies on AttachFindings leaving existing nodes at their
        // addresses.
        const TreeNode* node = NodeOf(index);
        after.push_back(node ? IndexOf(node, index.column()) : index);
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
    emit FindingsReady(message);
}

// Goes through Tree, so it may parse the message and evict another. The text is the tree's own and
// so has any de-identification applied.
std::string MessageTreeModel::MessageText(int message, const char* line_end) {
    const MessageTree* tree = Tree(message);
    return tree ? tree->message.Text(line_end) : std::string();
}

QModelIndex MessageTreeModel::MessageIndex(int message, int column) const {
    if (message < 0 || message >= MessageCount()) return {};
    // The null pointer is what marks a message row; NodeOf, parent and data all tell the two kinds
    // of index apart by it.
    return createIndex(message, column, nullptr);
}

// The index carries the node's address, so it must not be used after the tree is let go. The row
// comes from the node and has to be kept current when siblings are added.
QModelIndex MessageTreeModel::IndexOf(const TreeNode* node, int column) const {
    if (!node) return {};
    return createIndex(node->row, column, const_cast<TreeNode*>(node));
}

TreeNode* MessageTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TreeNode*>(index.internalPointer()) : nullptr;
}

int MessageTreeModel::MessageOf(const QModelIndex& index) const {
    if (!index.isValid()) return -1;
    const TreeNode* node = NodeOf(index);
    return node ? node->message : index.row();
}

QModelIndex MessageTreeModel::IndexOfPlace(int message, const QString& place) {
    const MessageTree* tree = Tree(message);
    if (!tree) return {};
    return IndexOf(tree->Find(place.toStdString()));
}

// Compares the pointers, not the settings behind them: changing the same object in place and
// passing it again does nothing. The file and its offsets stay, so the message rows return at once
// and trees are parsed again on demand.
void MessageTreeModel::SetDeidentification(std::shared_ptr<Deidentification> deidentification) {
    if (deidentification == deidentification_) return;
    beginResetModel();
    deidentification_ = std::move(deidentification);
    // Results on their way for the trees let go are dropped by their serials.
    parsed_.clear();
    recent_.clear();
    summaries_.clear();
    differences_.clear();
    pinned_ = -1;
    endResetModel();
}

// The map is keyed by place text, such as PID-5.1, and replaces any earlier marks of the message.
// Marks can be set before the message is parsed: the repaint then does nothing, and data finds
// them once the nodes exist.
void MessageTreeModel::SetDifferences(int message,
                                      std::unordered_map<std::string, QString> others) {
    if (others.empty()) {
        differences_.erase(message);
    } else {
        differences_[message] = std::move(others);
    }
    RepaintRows(message);
}

void MessageTreeModel::ClearDifferences() {
    std::unordered_map<int, std::unordered_map<std::string, QString>> gone;
    // Emptied before the repaints, so a view that asks for data during the signal already sees no
    // marks.
    gone.swap(differences_);
    for (const auto& [message, places] : gone) RepaintRows(message);
}

// An empty string is a real answer here: the other message has nothing at this place. Only nullopt
// means the place is not marked.
std::optional<QString> MessageTreeModel::Difference(const TreeNode& node) const {
    const auto message = differences_.find(node.message);
    if (message == differences_.end()) return std::nullopt;
    const auto place = message->second.find(node.place_text);
    if (place == message->second.end()) return std::nullopt;
    return place->second;
}

void MessageTreeModel::RepaintRows(int message) {
    // A range of rows repaints the whole of a view, the rows under them too.
    const MessageTree* tree = Parsed(message);
    if (!tree || tree->segments.empty()) return;
    emit dataChanged(IndexOf(tree->segments.front().get()),
                     IndexOf(tree->segments.back().get(), ColumnCount - 1));
}

void MessageTreeModel::SetSearch(const QString& needle) {
    if (needle == search_) return;
    search_ = needle;
    // Only the colours change: a change of data over the rows of a long
    // message would cost the views a walk over all of them.
    emit HighlightChanged();
}

// Resolves three kinds of parent: none gives a message row, a node gives its child, and a message
// row gives a segment. It never parses, so a message that is not kept has no valid child index.
QModelIndex MessageTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= ColumnCount) return {};
    if (!parent.isValid()) return MessageIndex(row, column);
    if (const TreeNode* node = NodeOf(parent)) {
        if (row >= static_cast<int>(node->children.size())) return {};
        return IndexOf(node->children[static_cast<std::size_t>(row)].get(), column);
    }
    const MessageTree* tree = Parsed(parent.row());
    if (!tree || row >= static_cast<int>(tree->segments.size())) return {};
    return IndexOf(tree->segments[static_cast<std::size_t>(row)].get(), column);
}

QModelIndex MessageTreeModel::parent(const QModelIndex& index) const {
    const TreeNode* node = NodeOf(index);
    if (!node) return {};
    // A segment has no parent node, so its parent is the message row, found by the number
    // SetMessage stamped on it.
    if (node->parent) return IndexOf(node->parent);
    return MessageIndex(node->message);
}

int MessageTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return MessageCount();
    // Following Qt's convention, only column 0 has children; hasChildren and canFetchMore hold to
    // the same rule.
    if (parent.column() > 0) return 0;
    if (const TreeNode* node = NodeOf(parent)) return static_cast<int>(node->children.size());
    const MessageTree* tree = Parsed(parent.row());
    return tree ? static_cast<int>(tree->segments.size()) : 0;
}

int MessageTreeModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

// An unparsed message claims children although rowCount gives 0 for it. Views then show it as
// expandable, and expanding it calls fetchMore, which parses it. Once parsed, the answer depends
// on its segments.
bool MessageTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return MessageCount() > 0;
    if (parent.column() > 0) return false;
    if (const TreeNode* node = NodeOf(parent)) return !node->children.empty();
    const MessageTree* tree = Parsed(parent.row());
    return !tree || !tree->segments.empty();
}

// True only for a message row whose tree is not kept, so an evicted message can be fetched again.
// A placeholder being built counts as parsed and is not fetched twice.
bool MessageTreeModel::canFetchMore(const QModelIndex& parent) const {
    return parent.isValid() && !NodeOf(parent) && parent.column() == 0 && !Parsed(parent.row());
}

void MessageTreeModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent)) Tree(parent.row());
}

// Takes the cheapest source that gives correct values: the cache, the kept tree, then the file.
// The reference belongs to the cache, and a later call may evict it, so copy what is needed before
// asking for another message.
const MessageTreeModel::Summary& MessageTreeModel::SummaryOf(int message) const {
    if (const Summary* cached = summaries_.object(message)) return *cached;
    auto summary = std::make_unique<Summary>();
    try {
        const MessageTree* tree = Parsed(message);
        RawMessage header;
        Charset charset = Charset::Utf8;
        const std::uint64_t begin = offsets_[static_cast<std::size_t>(message)];
        if (tree) {
            summary->error = FromUtf8(tree->error);
            charset = tree->charset;
        } else if (deidentification_) {
            // What the header shows may hang on the rest of the message (a
            // date moved by the patient's days): the whole of it is rewritten.
            header = RawMessage(
                deidentification_->Rewrite(file_->ReadMessage(begin, EndOf(message), &charset)));
        } else {
            header = RawMessage(file_->ReadHeaderLine(begin));
            // The second read costs the whole message, so it is made only when a shown value needs
            // its charset to be decoded.
            if (SummaryHoldsEscape(header)) {
                header = RawMessage(file_->ReadMessage(begin, EndOf(message), &charset));
            }
        }
        const RawMessage& m = tree ? tree->message : header;
        summary->type = FromUtf8(ShownValue(m, kTypePlace, charset));
        summary->control = FromUtf8(ShownValue(m, kControlPlace, charset));
        summary->time = FromUtf8(ShownValue(m, kTimePlace, charset));
    } catch (const std::exception& e) {
        // The error is cached like a normal summary, so repainting a row that cannot be read does
        // not go back to the file each time.
        summary->error = QString::fromUtf8(e.what());
    }
    Summary* kept = summary.release();
    // The cache takes ownership. Each entry has the default cost of 1 against a limit of 4096, so
    // the new one is not thrown out by its own insertion and can be returned.
    summaries_.insert(message, kept);
    return *kept;
}

// Message rows are answered from their summary and never cause a parse; node rows are answered
// from the node and its kept tree.
QVariant MessageTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TreeNode* node = NodeOf(index);
    if (!node) {
        const Summary& summary = SummaryOf(index.row());
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                // The message's number, then MSH-9, then MSH-10 and MSH-7.
                switch (index.column()) {
                    case PlaceColumn:
                        return QString::number(index.row() + 1);
                    case NameColumn:
                        return summary.type;
                    case ValueColumn:
                        return summary.control + QStringLiteral("   ") + summary.time;
                    case ProfileColumn:
                        return summary.error;
                }
                return {};
            case Qt::ToolTipRole:
                // The message number counts from 1 as in the first column, while the byte offset
                // counts from 0.
                return tr("Message %1 at byte %2")
                    .arg(index.row() + 1)
                    .arg(offsets_[static_cast<std::size_t>(index.row())]);
            case MessageTypeRole:
                return summary.type;
            case ControlIdRole:
                return summary.control;
            case MessageTimeRole:
                return summary.time;
            default:
                return {};
        }
    }
    const MessageTree* tree = Parsed(node->message);
    QString findings;
    if (tree) {
        // A node holds positions in its tree's list of findings, not the findings themselves, so
        // the tree is needed to describe them.
        for (const int i : node->findings) {
            if (!findings.isEmpty()) findings += QStringLiteral("; ");
            findings += FromUtf8(DescribeFinding(tree->findings[static_cast<std::size_t>(i)]));
        }
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            switch (index.column()) {
                case PlaceColumn:
                    return FromUtf8(node->place_text);
                case NameColumn:
                    return FromUtf8(node->name);
                case ValueColumn:
                    return OneLine(node->value);
                case ProfileColumn:
                    // A node's own findings take precedence; the count of those below is shown
                    // only when it has none, to lead the user down to them.
                    if (!findings.isEmpty()) return findings;
                    if (node->findings_below > 0) return tr("%1 below").arg(node->findings_below);
                    return {};
            }
            return {};
        case Qt::ToolTipRole:
            if (index.column() == ProfileColumn && !findings.isEmpty()) return findings;
            // The first match wins: findings over the Profile column, then the compared value in
            // any column, then the full value. That last one keeps its line breaks, which the cell
            // shows as symbols.
            if (const auto other = Difference(*node)) {
                return tr("The other file: %1")
                    .arg(other->isEmpty() ? tr("(nothing here)") : *other);
            }
            if (index.column() == ValueColumn) return FromUtf8(node->value);
            return {};
        case DifferenceRole:
            return Difference(*node).value_or(QString());
        case Qt::BackgroundRole:
            // A row has one background, so the order sets the priority: a search match hides a
            // difference, and a difference hides a finding.
            if (!search_.isEmpty() && Matches(*node, search_)) return QBrush(kMatchColor);
            if (Difference(*node)) return QBrush(kDifferenceColor);
            if (!node->findings.empty()) return QBrush(kFindingColor);
            return {};
        case Qt::FontRole:
            // Italics set apart the values that only the profile would add from those the message
            // carries.
            if (!node->carried) {
                QFont font;
                font.setItalic(true);
                return font;
            }
            return {};
        case PlaceRole:
            return FromUtf8(node->place_text);
        case FindingsRole:
            return findings;
        case CarriedRole:
            return node->carried;
        default:
            return {};
    }
}

QVariant MessageTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case PlaceColumn:
            return tr("Place");
        case NameColumn:
            return tr("Name");
        case ValueColumn:
            return tr("Value");
        case ProfileColumn:
            return tr("Profile");
    }
    return {};
}

// No editable flag is given, so views offer no editing of the messages.
Qt::ItemFlags MessageTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace qax::viewer
