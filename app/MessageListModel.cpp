/*
 * Presents the tree model's top-level rows as a flat table, storing nothing of its own but the
 * marks. The constructor's connections pass on the tree model's insertions, resets and changes so
 * that attached views follow them, while rowCount and data read from the tree model when asked.
 * SetMarks adds a layer keyed by row number, which data consults for the background, the tooltip
 * and MarkRole.
 */
#include "MessageListModel.h"

#include <QBrush>
#include <QColor>

#include "MessageTreeModel.h"

namespace qax::viewer {

MessageListModel::MessageListModel(MessageTreeModel* messages, QObject* parent)
    : QAbstractTableModel(parent), messages_(messages) {
    // The tree model's top-level rows are this model's rows.
    connect(messages_, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                // Insertions under a message have a valid parent and do not touch this table. The
                // begin and end handlers must apply the same test, or the two calls would not pair
                // up.
                if (!parent.isValid()) beginInsertRows({}, first, last);
            });
    connect(messages_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        if (!parent.isValid()) endInsertRows();
    });
    connect(messages_, &QAbstractItemModel::modelAboutToBeReset, this,
            &MessageListModel::beginResetModel);
    connect(messages_, &QAbstractItemModel::modelReset, this, &MessageListModel::endResetModel);
    connect(messages_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) {
                // A change inside a message's tree is ignored; one to top-level rows is widened to
                // all columns, since the tree's columns do not correspond to these.
                if (first.isValid() && !first.parent().isValid()) {
                    emit dataChanged(index(first.row(), 0), index(last.row(), ColumnCount - 1));
                }
            });
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : messages_->MessageCount();
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

void MessageListModel::SetMarks(std::unordered_map<int, QString> marks) {
    marks_ = std::move(marks);
    // Every row is announced because rows that lost their mark must be repainted too. An empty
    // table has no valid last index, so nothing is sent.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto mark = marks_.find(index.row());
    // Keys are rows from 0, while NumberColumn shows row + 1: a mark on key 0 colours message 1.
    if (role == MarkRole) return mark == marks_.end() ? QString() : mark->second;
    if (role == Qt::BackgroundRole) {
        return mark == marks_.end() ? QVariant() : QBrush(QColor(255, 200, 200));
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const QModelIndex message = messages_->MessageIndex(index.row());
    if (role == Qt::ToolTipRole) {
        return mark == marks_.end() ? message.data(Qt::ToolTipRole) : mark->second;
    }
    switch (index.column()) {
        case NumberColumn:
            return index.row() + 1;
        case TypeColumn:
            return message.data(MessageTreeModel::MessageTypeRole);
        case ControlColumn:
            return message.data(MessageTreeModel::ControlIdRole);
        case TimeColumn:
            return message.data(MessageTreeModel::MessageTimeRole);
    }
    return {};
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case NumberColumn:
            return tr("Message");
        case TypeColumn:
            return tr("Type (MSH-9)");
        case ControlColumn:
            return tr("Control ID (MSH-10)");
        case TimeColumn:
            return tr("Time (MSH-7)");
    }
    return {};
}

}  // namespace qax::viewer
