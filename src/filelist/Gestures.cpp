#include "filelist/Gestures.h"

#include "case/Preview.h"
#include "platform/FormContext.h"
#include "platform/ListView.h"
#include "platform/NarrowFs.h"
#include "shell/Appearance.h"

#include <QCursor>

#include <optional>

namespace {

const QString DragIconFileName = QStringLiteral("/drag.ico");

// The drag pointer image, read afresh at every item click. Windows places an icon's hot spot at
// its centre, so the carried row sits under the middle of the picture. A missing or unreadable
// file means no custom image: the gesture works the same without it.
std::optional<QCursor> LoadDragCursor(const QString& path)
{
    try {
        return LoadPointerFile(NarrowFs::Host().Resolve(path));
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

void ListView1_MouseDown(FormContext&, GestureState& state)
{
    state.ListDragActive = true;
}

void ListView1_ItemClick(FormContext& form, GestureState& state)
{
    ListView& list = form.ListView1();
    list.SetMousePointer(Pointer::Custom);
    list.SetMouseIcon(LoadDragCursor(form.InstallFolder() + DragIconFileName));
    list.SetProperty1550(0);
    state.DraggedItem = list.SelectedItem();
}

void ListView1_MouseMove(FormContext& form, GestureState& state, int x, int y)
{
    if (!form.IsBusy())
        form.SetMousePointer(Pointer::Default);
    if (!state.ListDragActive)
        return;

    HoverScope hoverScope{state};
    ListView& list = form.ListView1();
    auto& items = list.ListItems();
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

    RefreshPreview(form);

    // The band is in screen pixels, so whether a move scrolls depends on where the window stands.
    const int screenY = form.services().pointer.CursorPos().y();
    if (screenY < AutoScrollTop && state.HoverItem > 1)
        list.EnsureVisible(state.HoverItem - 1);
    else if (screenY > AutoScrollBottom && state.HoverItem + 1 <= count)
        list.EnsureVisible(state.HoverItem + 1);
}

void ListView1_MouseUp(FormContext& form, GestureState& state)
{
    state.ListDragActive = false;
    form.ListView1().SetMousePointer(Pointer::Arrow);
}

void ListView1_EntriesRemoved(GestureState& state, int first, int last)
{
    if (state.DraggedItem < first)
        return;
    state.DraggedItem = state.DraggedItem > last ? state.DraggedItem - (last - first + 1) : 0;
}
