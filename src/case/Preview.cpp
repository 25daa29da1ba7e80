/*
 * Fills the preview list with one row per listed file: the file's folder part followed by its name
 * part converted under the mode the case option's text names. A click on the option box rebuilds
 * the list.
 */
#include "case/Preview.h"

#include "case/CaseRules.h"
#include "platform/FormContext.h"
#include "platform/ListView.h"

#include <optional>

void RefreshPreview(const ListView& files, ListView& preview, const QString& optionText)
{
    // Cleared first, so when no mode is named the preview is left with no rows rather than stale
    // ones.
    preview.ListItems().Clear();
    const ListItemCollection& entries = files.ListItems();
    const int n = entries.Count();
    // The option cannot change during a refresh, so one derivation serves every entry.
    const std::optional<CaseMode> mode = CaseModeFromOption(optionText);
    if (!mode)
        return;
    ListItemCollection& rows = preview.ListItems();
    // List items are numbered from 1, so row i of the preview matches entry i of the file list.
    for (int i = 1; i <= n; ++i) {
        const QString path = entries.Text(i);
        // The host path style decides where the folder part ends.
        rows.Add(GetFolderPart(path) + ConvertName(GetNamePart(path), *mode));
    }
}

void RefreshPreview(FormContext& form)
{
    RefreshPreview(form.ListView1(), form.ListView2(), form.Combo1Text());
}

void Combo1_Click(FormContext& form)
{
    RefreshPreview(form);
}
