#include "window/Reorder.h"

#include "core/FileList.h"
#include "core/fs/NarrowFs.h"
#include "ui/ListView.h"
#include "ui/PointerFile.h"
#include "window/ActionContext.h"

#include <QCursor>

#include <optional>

namespace quillfern {

namespace {

const QString DragIconFileName = QStringLiteral("/drag.ico");

// The drag pointer image, read afresh at every item click. Windows places an icon's hot spot at
// its centre, so the carried row sits under the middle of the picture. A missing or unreadable
// file means no custom image: the gesture works the same without it.
std::optional<QCursor> LoadDragCursor(NarrowFs& fs, const QString& path)
{
    try {
        return LoadPointerFile(fs.Resolve(path));
    } catch (...) {
        return std::nullopt;
    }
}

// HoverItem lives for one move event only, however the event ends.
struct HoverScope {
    GestureState& state;
    ~HoverScope() { state.HoverItem = 0; }
};

} // namespace

void BeginReorder(ActionContext&, GestureState& state)
{
    state.ListDragActive = true;
}

void PickUpRow(ActionContext& context, GestureState& state)
{
    ListView& list = context.fileView;
    list.SetMousePointer(Pointer::Custom);
    list.SetMouseIcon(LoadDragCursor(context.fs, context.installFolder + DragIconFileName));
    state.DraggedItem = list.SelectedItem();
}

void MoveCarriedRow(ActionContext& context, GestureState& state, int x, int y)
{
    context.busy.ResetPointer();
    if (!state.ListDragActive)
        return;

    HoverScope hoverScope{state};
    ListView& list = context.fileView;
    FileList& items = context.files;
    const int count = items.Count();
    state.HoverItem = list.HitTest(x, y);
    // Entries removed since the click may have taken the carried row with them.
    if (state.HoverItem == 0 || state.DraggedItem == 0 || state.DraggedItem > count)
        return;

    const QString carried = items.Text(state.DraggedItem);
    const QString hovered = items.Text(state.HoverItem);
    if (hovered == carried)
        return;

    items.SetText(state.DraggedItem, hovered);
    items.SetText(state.HoverItem, carried);
    list.SetSelected(state.HoverItem);
    state.DraggedItem = state.HoverItem;

    RefreshPreview(context);

    // The band is in screen pixels, so whether a move scrolls depends on where the window stands.
    const int screenY = context.services.pointer.CursorPos().y();
    if (screenY < AutoScrollTop && state.HoverItem > 1)
        list.EnsureVisible(state.HoverItem - 1);
    else if (screenY > AutoScrollBottom && state.HoverItem + 1 <= count)
        list.EnsureVisible(state.HoverItem + 1);
}

void EndReorder(ActionContext& context, GestureState& state)
{
    state.ListDragActive = false;
    context.fileView.SetMousePointer(Pointer::Arrow);
}

void FollowRemovedRows(GestureState& state, int first, int last)
{
    if (state.DraggedItem < first)
        return;
    state.DraggedItem = state.DraggedItem > last ? state.DraggedItem - (last - first + 1) : 0;
}

} // namespace quillfern
