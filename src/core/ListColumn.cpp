#include "core/ListColumn.h"

#include "core/fs/PlatformError.h"

#include <algorithm>

namespace quillfern {

ListColumn::ListColumn(FileList& items, FileList::Column column, QObject* parent)
    : QAbstractListModel(parent), items_(items), column_(column)
{
    rows_ = ShownOf(items_.rowCount());
    Forward();
}

int ListColumn::ShownOf(int listRows) const
{
    return column_ == FileList::kNewPath ? std::min(listRows, items_.PreviewCount()) : listRows;
}

// The list's changes as this column's. The list only appends, and only past the rows that have
// new paths, so the new-path column hears of no insertion; a change of every new path is a
// reset of it when the number of its rows changes, and otherwise the change of every row's data
// that the list tells next: a view lays out each of a million rows again after a reset.
void ListColumn::Forward()
{
    if (column_ == FileList::kListedPath) {
        connect(&items_, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
        connect(&items_, &QAbstractItemModel::rowsInserted, this, [this] {
            rows_ = ShownOf(items_.rowCount());
            endInsertRows();
        });
    } else {
        connect(&items_, &FileList::newPathsAboutToBeReset, this, [this](int previewRowsAfter) {
            resetting_ = std::min(items_.rowCount(), previewRowsAfter) != rows_;
            if (resetting_)
                beginResetModel();
        });
        connect(&items_, &FileList::newPathsReset, this, [this] {
            if (!resetting_)
                return;
            resetting_ = false;
            rows_ = ShownOf(items_.rowCount());
            endResetModel();
        });
    }
    connect(&items_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        removing_ = first < rows_;
        if (removing_)
            beginRemoveRows({}, first, std::min(last, rows_ - 1));
    });
    connect(&items_, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (!removing_)
            return;
        removing_ = false;
        rows_ = ShownOf(items_.rowCount());
        endRemoveRows();
    });
    connect(&items_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&items_, &QAbstractItemModel::modelReset, this, [this] {
        rows_ = ShownOf(items_.rowCount());
        endResetModel();
    });
    connect(&items_, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
            if (topLeft.column() > column_ || bottomRight.column() < column_ || topLeft.row() >= rows_)
                return;
            emit dataChanged(index(topLeft.row()), index(std::min(bottomRight.row(), rows_ - 1)), roles);
        });
    // A list that goes before its views leaves them nothing to show.
    connect(&items_, &QObject::destroyed, this, [this] {
        beginResetModel();
        gone_ = true;
        rows_ = 0;
        endResetModel();
    });
}

int ListColumn::Count() const
{
    if (gone_)
        return 0;
    return column_ == FileList::kNewPath ? items_.PreviewCount() : items_.Count();
}

QString ListColumn::Text(int index) const
{
    if (index < 1 || index > Count())
        throw PlatformError(ErrNo::IndexOutOfBounds, QStringLiteral("Index out of bounds"));
    return column_ == FileList::kNewPath ? items_.NewPath(index) : items_.Text(index);
}

QStringList ListColumn::Texts() const
{
    if (gone_)
        return {};
    return column_ == FileList::kNewPath ? items_.NewPaths() : items_.Texts();
}

void ListColumn::AddHeader(const QString& text)
{
    headers_.append(text);
    if (headers_.size() == 1)
        emit headerDataChanged(Qt::Horizontal, 0, 0);
}

int ListColumn::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

QVariant ListColumn::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_ || index.column() != 0)
        return {};
    return items_.data(items_.index(index.row(), column_), role);
}

Qt::ItemFlags ListColumn::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant ListColumn::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size())
        return {};
    return headers_.at(section);
}

} // namespace quillfern
