#include "platform/ListView.h"

#include "platform/PlatformError.h"

#include <QAbstractListModel>
#include <QKeyEvent>

// Placeholder model until the compact one lands.
class ListViewModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& = {}) const override { return rows.size(); }
    QVariant data(const QModelIndex& i, int role) const override { return role == Qt::DisplayRole ? QVariant(rows.value(i.row())) : QVariant(); }
    QStringList rows;
    void reset() { beginResetModel(); endResetModel(); }
};
int ListItemCollection::Add(const QString& t) { model_.rows << t; model_.reset(); return model_.rows.size(); }
int ListItemCollection::Count() const { return model_.rows.size(); }
QString ListItemCollection::Text(int i) const { if (i < 1 || i > Count()) throw PlatformError(ErrNo::IndexOutOfBounds, "Index out of bounds"); return model_.rows[i - 1]; }
void ListItemCollection::SetText(int i, const QString& t) { Text(i); model_.rows[i - 1] = t; model_.reset(); }
void ListItemCollection::Remove(int i) { Text(i); model_.rows.removeAt(i - 1); model_.reset(); }
void ListItemCollection::Clear() { model_.rows.clear(); model_.reset(); }
ListView::ListView(QWidget* parent) : QTreeView(parent), model_(new ListViewModel), items_(*model_) { setModel(model_.get()); }
ListView::~ListView() = default;
int ListView::SelectedItem() const { auto i = currentIndex(); return i.isValid() ? i.row() + 1 : 0; }
void ListView::SetSelected(int i) { items_.Text(i); setCurrentIndex(model_->index(i - 1)); }
int ListView::HitTest(int x, int y) const { auto i = indexAt(QPoint(x, y)); return i.isValid() ? i.row() + 1 : 0; }
void ListView::EnsureVisible(int i) { items_.Text(i); scrollTo(model_->index(i - 1)); }
void ListView::AddColumnHeader(const QString&) {}
int ListView::ColumnHeaderCount() const { return 0; }
QString ListView::ColumnHeaderText(int) const { return {}; }
void ListView::SetColumnWidthTwips(int, int) {}
int ListView::ColumnWidthTwips(int) const { return 0; }
void ListView::SetMousePointer(int v) { mousePointer_ = v; }
void ListView::SetMouseIcon(std::optional<QCursor> icon) { mouseIcon_ = std::move(icon); }
void ListView::SetFileDropTarget(bool on) { setAcceptDrops(on); }
std::optional<QStringList> ListView::DroppedPaths(const QMimeData*) { return std::nullopt; }
QStringList ListView::Texts() const { return model_->rows; }
void ListView::mousePressEvent(QMouseEvent* e) { QTreeView::mousePressEvent(e); }
void ListView::mouseReleaseEvent(QMouseEvent* e) { QTreeView::mouseReleaseEvent(e); }
void ListView::mouseMoveEvent(QMouseEvent* e) { QTreeView::mouseMoveEvent(e); }
void ListView::mouseDoubleClickEvent(QMouseEvent* e) { QTreeView::mouseDoubleClickEvent(e); }
void ListView::keyPressEvent(QKeyEvent* e) { QTreeView::keyPressEvent(e); }
void ListView::dragEnterEvent(QDragEnterEvent* e) { QTreeView::dragEnterEvent(e); }
void ListView::dragMoveEvent(QDragMoveEvent* e) { QTreeView::dragMoveEvent(e); }
void ListView::dragLeaveEvent(QDragLeaveEvent* e) { QTreeView::dragLeaveEvent(e); }
void ListView::dropEvent(QDropEvent* e) { QTreeView::dropEvent(e); }
void ListView::applyCursor() {}
int KeyCodeOf(const QKeyEvent* e) { return e->key() == Qt::Key_Delete ? 46 : 0; }
int ShiftStateOf(Qt::KeyboardModifiers) { return 0; }
