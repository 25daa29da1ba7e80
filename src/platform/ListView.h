#pragma once

#include <QCursor>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include <memory>
#include <optional>

class QMimeData;
class ListView;
class ListViewModel;

// The items of a list, positions 1-based. Reading or writing a position outside 1..Count
// throws PlatformError 35600. Count and every text are exact at every moment, even while the
// view has not yet been told of rows appended since the event loop last ran.
class ListItemCollection {
public:
    explicit ListItemCollection(ListViewModel& model) : model_(model) {}

    int Add(const QString& text);          // appends; returns the new position (Count)
    int Count() const;
    QString Text(int index) const;
    void SetText(int index, const QString& text);
    void Remove(int index);                // later items move up one position
    void Clear();

private:
    ListViewModel& model_;
};

// The list control of both lists: report style, one column, rows kept compactly in a vector
// behind a model, uniform row heights. Raises the events the handlers need as signals.
class ListView : public QTreeView {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;

    ListItemCollection& ListItems() { return items_; }
    const ListItemCollection& ListItems() const { return items_; }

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

    // 0 default, 1 arrow, 11 hourglass, 99 the MouseIcon (the arrow when none is set).
    int MousePointer() const { return mousePointer_; }
    void SetMousePointer(int value);
    void SetMouseIcon(std::optional<QCursor> icon);
    const std::optional<QCursor>& MouseIcon() const { return mouseIcon_; }

    // Stand-in for a property of the original control that only stores its value.
    int Property1550() const { return property1550_; }
    void SetProperty1550(int value) { property1550_ = value; }

    // Accept drops of local files and folders (and nothing else).
    void SetFileDropTarget(bool on);

    // The paths of a drag's file list (text/uri-list of file: addresses), without trailing
    // separators (a root keeps its own); std::nullopt when the drag offers no file list.
    static std::optional<QStringList> DroppedPaths(const QMimeData* data);

    // Text of every item, for tests and diagnostics.
    QStringList Texts() const;

    // Whole rows: a point right of the column hits the row it is level with.
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    void DblClick();
    void KeyDown(int keyCode, int shift);
    void MouseDown(int button, int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);
    void MouseMove(int button, int shift, int x, int y);
    void ItemClick(int index);
    // `effect` starts as the proposed drop action (non-zero); a handler sets 0 to refuse.
    void OLEDragOver(const QMimeData* data, int* effect);
    void OLEDragDrop(const QStringList& paths);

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

private:
    void applyCursor();

    std::unique_ptr<ListViewModel> model_;
    ListItemCollection items_;
    int mousePointer_ = 0;
    std::optional<QCursor> mouseIcon_;
    int property1550_ = 0;
};

// The key code a key event stands for (46 Delete, 8 Backspace, 13 Enter, letters as capitals...),
// and the shift state (1 Shift, 2 Ctrl, 4 Alt).
int KeyCodeOf(const QKeyEvent* event);
int ShiftStateOf(Qt::KeyboardModifiers modifiers);
