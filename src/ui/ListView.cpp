#include "ui/ListView.h"

#include "core/FileList.h"
#include "core/fs/PlatformError.h"
#include "ui/Twips.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quillfern {

namespace {

[[noreturn]] void ThrowIndexOutOfBounds()
{
    throw PlatformError(ErrNo::IndexOutOfBounds, QStringLiteral("Index out of bounds"));
}

// Windows-style button bits: 1 left, 2 right, 4 middle.
int ButtonBits(Qt::MouseButtons buttons)
{
    int bits = 0;
    if (buttons & Qt::LeftButton)
        bits |= 1;
    if (buttons & Qt::RightButton)
        bits |= 2;
    if (buttons & Qt::MiddleButton)
        bits |= 4;
    return bits;
}

void CheckPosition(const ListColumn& items, int index)
{
    if (index < 1 || index > items.Count())
        ThrowIndexOutOfBounds();
}

} // namespace

// --- ListView --------------------------------------------------------------------------------

ListView::ListView(QWidget* parent) : ListView(nullptr, FileList::kListedPath, parent) {}

ListView::ListView(FileList& items, QWidget* parent) : ListView(&items, FileList::kListedPath, parent) {}

ListView::ListView(FileList& items, FileList::Column column, QWidget* parent) : ListView(&items, column, parent) {}

ListView::ListView(FileList* items, FileList::Column column, QWidget* parent) : QTreeView(parent), items_(items)
{
    if (!items_)
        items_ = new FileList(this);
    column_ = new ListColumn(*items_, column, this);
    setModel(column_);
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setSectionsMovable(false);
    setHeaderHidden(column_->Headers().isEmpty());
    setMouseTracking(true);
    viewport()->setMouseTracking(true);

    // Qt's single-selection view selects a neighbour when the selected row goes; the list
    // only ever selects what the user or an action chose.
    connect(column_, &QAbstractItemModel::rowsRemoved, this, [this] {
        const auto [selected, first, last] = removal_;
        const int removed = last - first + 1;
        const int expected = selected >= first && selected <= last ? 0 : selected > last ? selected - removed : selected;
        if (SelectedItem() != expected) {
            if (expected == 0)
                selectionModel()->clearSelection();
            else
                SetSelected(expected);
        }
    });
    connect(column_, &QAbstractItemModel::headerDataChanged, this, [this] { setHeaderHidden(column_->Headers().isEmpty()); });
}

void ListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // Noted before the view moves the selection on its own.
    removal_ = {SelectedItem(), start + 1, end + 1};
    QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void ListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // Qt's tree view goes through every row of a changed range (its height, its children, its
    // place on screen). These rows are of one height and have no children, and going through a
    // long range (the preview's marks, the rows an undo follows) keeps the window waiting: what
    // is shown is repainted instead. The first row still gives every row its height.
    constexpr int kLongRange = 64;
    if (!uniformRowHeights() || !topLeft.isValid() || topLeft.parent().isValid()
        || bottomRight.row() - topLeft.row() < kLongRange) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    if (topLeft.row() == 0)
        QTreeView::dataChanged(topLeft, topLeft.siblingAtColumn(bottomRight.column()), roles);
    viewport()->update();
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent changed(this, QAccessibleTableModelChangeEvent::DataChanged);
        changed.setFirstRow(topLeft.row());
        changed.setFirstColumn(topLeft.column());
        changed.setLastRow(bottomRight.row());
        changed.setLastColumn(bottomRight.column());
        QAccessible::updateAccessibility(&changed);
    }
#endif
}

ListView::~ListView()
{
    // The view must let go of the model before the model goes.
    setModel(nullptr);
}

int ListView::SelectedItem() const
{
    column_->Flush();
    const QItemSelectionModel* sm = selectionModel();
    if (!sm)
        return 0;
    const QItemSelection selection = sm->selection();
    for (const QItemSelectionRange& range : selection) {
        if (range.isValid())
            return range.top() + 1;
    }
    return 0;
}

void ListView::SetSelected(int index)
{
    CheckPosition(*column_, index);
    column_->Flush();
    // Selecting never scrolls; that is EnsureVisible's job.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(
        column_->index(index - 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    setAutoScroll(scrolls);
}

int ListView::HitTest(int x, int y) const
{
    column_->Flush();
    if (!viewport()->rect().contains(x, y))
        return 0;
    const QModelIndex i = indexAt(QPoint(x, y));
    return i.isValid() ? i.row() + 1 : 0;
}

QModelIndex ListView::indexAt(const QPoint& point) const
{
    // Whole rows answer: a point right of the column still hits the row it is level with.
    const int left = columnViewportPosition(0);
    const int right = left + std::max(columnWidth(0), 1) - 1;
    return QTreeView::indexAt(QPoint(std::clamp(point.x(), left, right), point.y()));
}

void ListView::EnsureVisible(int index)
{
    CheckPosition(*column_, index);
    column_->Flush();
    scrollTo(column_->index(index - 1), QAbstractItemView::EnsureVisible);
}

void ListView::AddColumnHeader(const QString& text)
{
    column_->AddHeader(text);
    setHeaderHidden(false);
}

int ListView::ColumnHeaderCount() const
{
    return static_cast<int>(column_->Headers().size());
}

QString ListView::ColumnHeaderText(int column) const
{
    if (column < 1 || column > ColumnHeaderCount())
        ThrowIndexOutOfBounds();
    return column_->Headers().at(column - 1);
}

void ListView::SetColumnWidthTwips(int column, int twips)
{
    if (column < 1 || column > ColumnHeaderCount())
        ThrowIndexOutOfBounds();
    // Only the first header heads a column; the list shows one.
    if (column == 1)
        setColumnWidth(0, TwipsToPixels(twips, logicalDpiX()));
}

int ListView::ColumnWidthTwips(int column) const
{
    if (column < 1 || column > ColumnHeaderCount())
        ThrowIndexOutOfBounds();
    return column == 1 ? PixelsToTwips(columnWidth(0), logicalDpiX()) : 0;
}

void ListView::SetMousePointer(int value)
{
    mousePointer_ = value;
    applyCursor();
}

void ListView::SetMouseIcon(std::optional<QCursor> icon)
{
    mouseIcon_ = std::move(icon);
    applyCursor();
}

void ListView::applyCursor()
{
    QWidget* area = viewport();
    switch (mousePointer_) {
    case Pointer::Default:
        area->unsetCursor();
        return;
    case Pointer::Hourglass:
        area->setCursor(Qt::WaitCursor);
        return;
    case Pointer::Custom:
        area->setCursor(mouseIcon_ ? *mouseIcon_ : QCursor(Qt::ArrowCursor));
        return;
    default:
        area->setCursor(Qt::ArrowCursor);
        return;
    }
}

void ListView::SetFileDropTarget(bool on)
{
    setAcceptDrops(on);
    viewport()->setAcceptDrops(on);
    setDragEnabled(false);
    setDragDropMode(on ? QAbstractItemView::DropOnly : QAbstractItemView::NoDragDrop);
    setDropIndicatorShown(false);
}

std::optional<QStringList> ListView::DroppedPaths(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    // A uri list that names nothing offers no file list either.
    if (urls.isEmpty())
        return std::nullopt;
    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            return std::nullopt;
        QString path = url.toLocalFile();
        if (path.isEmpty())
            return std::nullopt;
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        paths.append(path);
    }
    return paths;
}

void ListView::mousePressEvent(QMouseEvent* event)
{
    column_->Flush();
    const QPoint at = event->position().toPoint();
    const int button = ButtonBits(event->button());
    const int shift = ShiftStateOf(event->modifiers());
    QTreeView::mousePressEvent(event);
    emit MousePressed(button, shift, at.x(), at.y());
    // Delivered on the press, so the row is known before the pointer can leave it.
    const int row = HitTest(at.x(), at.y());
    if (row != 0)
        emit ItemPressed(row);
}

void ListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const int button = ButtonBits(event->button());
    const int shift = ShiftStateOf(event->modifiers());
    QTreeView::mouseReleaseEvent(event);
    emit MouseReleased(button, shift, at.x(), at.y());
}

QItemSelectionModel::SelectionFlags ListView::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // A press on the selected row leaves the selection to the release, which would take the row
    // under the pointer then: after a carry has scrolled the list, the row below the carried one.
    // The release only confirms the row the press or the carry made current.
    if (event && event->type() == QEvent::MouseButtonRelease && index != currentIndex())
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

void ListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const int buttons = ButtonBits(event->buttons());
    // With a button held the handlers own the list (the reorder gesture); the view's own
    // drag-selection and auto-scroll would fight them.
    if (buttons == 0)
        QTreeView::mouseMoveEvent(event);
    emit MouseMoved(buttons, ShiftStateOf(event->modifiers()), at.x(), at.y());
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    // Only the left button's double-click is the list's; the others are two plain clicks.
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked();
}

void ListView::keyPressEvent(QKeyEvent* event)
{
    emit KeyPressed(event->key());
    QTreeView::keyPressEvent(event);
}

namespace {
// Drop effects share Qt's values: 1 copy, 2 move, 4 link.
int ProposedEffect(const QDropEvent* event)
{
    const int proposed = static_cast<int>(event->proposedAction());
    return proposed != 0 ? proposed : static_cast<int>(Qt::CopyAction);
}
} // namespace

void ListView::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event); // entering is the first move over the list
}

void ListView::dragMoveEvent(QDragMoveEvent* event)
{
    int effect = ProposedEffect(event);
    emit DragOver(event->mimeData(), &effect);
    if (effect == 0)
        event->ignore();
    else
        event->acceptProposedAction();
}

void ListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void ListView::dropEvent(QDropEvent* event)
{
    std::optional<QStringList> paths = DroppedPaths(event->mimeData());
    if (!paths) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit FilesDropped(*paths);
}

// --- keys ---------------------------------------------------------------------------------------

int ShiftStateOf(Qt::KeyboardModifiers modifiers)
{
    int state = 0;
    if (modifiers & Qt::ShiftModifier)
        state |= 1;
    if (modifiers & Qt::ControlModifier)
        state |= 2;
    if (modifiers & Qt::AltModifier)
        state |= 4;
    return state;
}

} // namespace quillfern
