#include "window/ListEditing.h"

#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "ui/ListView.h"
#include "window/ActionContext.h"
#include "window/Locations.h"

namespace quillfern {

namespace {

// The list is left alone while a scan or a rename holds the hourglass, but the preview is
// rebuilt either way so that it always matches the list.
void RemoveSelectedEntry(ActionContext& context)
{
    if (!context.busy.IsBusy()) {
        if (context.files.Count() != 0) {
            const int selected = context.fileView.SelectedItem();
            if (selected != 0)
                context.files.Remove(selected);
        }
    }
    RefreshPreview(context);
}

} // namespace

void RemoveOnDoubleClick(ActionContext& context)
{
    RemoveSelectedEntry(context);
}

void RemoveOnKey(ActionContext& context, int key)
{
    if (key == Qt::Key_Delete)
        RemoveSelectedEntry(context);
}

void ClearList(ActionContext& context)
{
    Trap trap(context.services.dialogs, ErrorLocation::ClearList);
    if (trap.If(100, [&] { return !context.busy.IsBusy(); }))
        trap.Do(100, [&] { context.files.Clear(); });
    trap.Do(102, [&] { RefreshPreview(context); });
}

} // namespace quillfern
