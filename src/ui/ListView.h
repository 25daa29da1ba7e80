#pragma once

#include "core/FileList.h"
#include "core/ListColumn.h"

#include <QCursor>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include <optional>
#include <tuple>

namespace quillfern {

// Pointer values of a list or the window: the platform default, the arrow, the hourglass of a
// busy window, and the custom picture (the arrow when none is set).
namespace Pointer {
inline constexpr int Default = 0;
inline constexpr int Arrow = 1;
inline constexpr int Hourglass = 11;
inline constexpr int Custom = 99;
}

// A view of one column of a FileList (its listed paths, or its new paths): report style, one
// column, uniform row heights, single whole-row selection. Positions are the column's rows.
// Raises the raw pointer, key and drop events the window's actions need.
class ListView : public QTreeView {
    Q_OBJECT
public:
    // A view of a list of its own (for a list nobody else shares).
    explicit ListView(QWidget* parent = nullptr);
    // A view of the listed paths of `items`.
    explicit ListView(FileList& items, QWidget* parent = nullptr);
    // A view of one column of `items`.
    ListView(FileList& items, FileList::Column column, QWidget* parent = nullptr);
    ~ListView() override;

    // The model whose column the view shows.
    FileList& Items() { return *items_; }
    const FileList& Items() const { return *items_; }
    // What the view shows.
    ListColumn& Shown() { return *column_; }
    const ListColumn& Shown() const { return *column_; }

    // The selected item's position, or 0 when none is selected.
    int SelectedItem() const;
    // Selects the item at a position (throws 35600 outside 1..Count).
    void SetSelected(int index);
    // The item at x, y in the list's own (viewport) coordinates, or 0.
    int HitTest(int x, int y) const;
    // Scrolls the item at a position into view (throws 35600 outside 1..Count).
    void EnsureVisible(int index);

    // Column headers: one text each, width in twips.
    void AddColumnHeader(const QString& text);
    int ColumnHeaderCount() const;
    QString ColumnHeaderText(int column) const;   // 1-based
    void SetColumnWidthTwips(int column, int twips);
    int ColumnWidthTwips(int column) const;

    // One of the Pointer values over the list's rows.
    int MousePointer() const { return mousePointer_; }
    void SetMousePointer(int value);
    void SetMouseIcon(std::optional<QCursor> icon);
    const std::optional<QCursor>& MouseIcon() const { return mouseIcon_; }

    // Accept drops of local files and folders (and nothing else).
    void SetFileDropTarget(bool on);

    // The paths of a drag's file list (text/uri-list of file: addresses), without trailing
    // separators (a root keeps its own); std::nullopt when the drag offers no file list.
    static std::optional<QStringList> DroppedPaths(const QMimeData* data);

    // Whole rows: a point right of the column hits the row it is level with.
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    // Buttons as bits (1 left, 2 right, 4 middle), shift state as ShiftStateOf gives it,
    // positions in the viewport's coordinates.
    void MousePressed(int button, int shift, int x, int y);
    void MouseReleased(int button, int shift, int x, int y);
    void MouseMoved(int button, int shift, int x, int y);
    // A press on a row, after MousePressed, with the row already selected.
    void ItemPressed(int index);
    void DoubleClicked();
    // A key (Qt::Key), before the view's own key handling runs.
    void KeyPressed(int key);
    // `effect` starts as the proposed drop action (non-zero); a handler sets 0 to refuse.
    void DragOver(const QMimeData* data, int* effect);
    void FilesDropped(const QStringList& paths);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = QList<int>()) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;

private:
    ListView(FileList* items, FileList::Column column, QWidget* parent);
    void applyCursor();

    FileList* items_;
    ListColumn* column_ = nullptr;
    int mousePointer_ = Pointer::Default;
    std::optional<QCursor> mouseIcon_;
    std::tuple<int, int, int> removal_{0, 0, 0}; // selected, first and last row of a removal
};

// The shift state of a pointer event (1 Shift, 2 Ctrl, 4 Alt).
int ShiftStateOf(Qt::KeyboardModifiers modifiers);

} // namespace quillfern
