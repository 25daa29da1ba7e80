#include "filelist/ListEditing.h"

#include "case/Preview.h"
#include "platform/FormContext.h"
#include "platform/ListView.h"
#include "shell/ErrorReporting.h"

namespace {

// The list is left alone while a scan or a rename holds the hourglass, but the preview is
// rebuilt either way so that it always matches the list.
void RemoveSelectedEntry(FormContext& form)
{
    if (!form.IsBusy()) {
        ListView& list = form.ListView1();
        if (list.ListItems().Count() != 0) {
            const int selected = list.SelectedItem();
            if (selected != 0)
                list.ListItems().Remove(selected);
        }
    }
    RefreshPreview(form);
}

} // namespace

void ListView1_DblClick(FormContext& form)
{
    RemoveSelectedEntry(form);
}

void ListView1_KeyDown(FormContext& form, int keyCode, int /*shift*/)
{
    if (keyCode == KeyDelete)
        RemoveSelectedEntry(form);
}

void PushButton2_Click(FormContext& form)
{
    Trap trap(form.services().dialogs, ErrorLocation::PushButton2Click);
    if (trap.If(100, [&] { return !form.IsBusy(); }))
        trap.Do(100, [&] { form.ListView1().ListItems().Clear(); });
    trap.Do(102, [&] { RefreshPreview(form); });
}
