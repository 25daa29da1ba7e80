#pragma once

#include "core/FileList.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

namespace quillfern {

// One column of a FileList as a list of its own, for a view that shows that column alone: the
// listed paths, or the new paths (no rows while the list has none: rows 1..PreviewCount).
// Holds the view's column headers. Positions are 1-based, as in FileList.
class ListColumn : public QAbstractListModel {
    Q_OBJECT
public:
    ListColumn(FileList& items, FileList::Column column, QObject* parent = nullptr);

    FileList& Items() const { return items_; }
    FileList::Column Column() const { return column_; }

    int Count() const;
    // Throws 35600 outside 1..Count.
    QString Text(int index) const;
    QStringList Texts() const;
    // Tells the views of rows appended to the list since they last heard.
    void Flush()
    {
        if (!gone_)
            items_.Flush();
    }

    // Column headers: the first heads the column, further ones are kept but head nothing.
    void AddHeader(const QString& text);
    const QStringList& Headers() const { return headers_; }

    // QAbstractListModel
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::IgnoreAction; }

private:
    // Rows of the list this column shows.
    int ShownOf(int listRows) const;
    void Forward();

    FileList& items_;
    FileList::Column column_;
    QStringList headers_;
    int rows_ = 0;               // rows the views of this column have been told of
    bool removing_ = false;      // a removal of the list's rows is one of ours too
    bool resetting_ = false;     // a change of every new path changes how many rows there are
    bool gone_ = false;          // the list was destroyed
};

} // namespace quillfern
