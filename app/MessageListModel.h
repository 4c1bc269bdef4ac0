// The messages of the viewer's file as a table: number, MSH-9, MSH-10 and
// MSH-7, one row per message of the tree model (whose top-level rows they are).
// A table lays out rows without keeping anything per row, so a file of a
// million messages lists as fast as one of ten; the tree view shows the tree of
// the selected message alone.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <unordered_map>

namespace qax::viewer {

class MessageTreeModel;

class MessageListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { NumberColumn, TypeColumn, ControlColumn, TimeColumn, ColumnCount };

    enum Role {
        MarkRole = Qt::UserRole + 1,  // why a row is marked; empty when it is not
    };

    explicit MessageListModel(MessageTreeModel* messages, QObject* parent = nullptr);

    // Marks rows (a background colour, the text as their tooltip), in place
    // of the marks before.
    void SetMarks(std::unordered_map<int, QString> marks);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    MessageTreeModel* messages_;
    std::unordered_map<int, QString> marks_;
};

}  // namespace qax::viewer
