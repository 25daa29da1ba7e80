#include "case/RenameRun.h"

#include "platform/FormContext.h"
#include "platform/ListView.h"
#include "platform/NarrowFs.h"
#include "platform/RenameJournal.h"
#include "shell/ErrorReporting.h"

#include <optional>

void PushButton8_Click(FormContext& form)
{
    Dialogs& dialogs = form.services().dialogs;
    Trap trap(dialogs, ErrorLocation::PushButton8Click);
    ListItemCollection& files = form.ListView1().ListItems();
    ListItemCollection& previews = form.ListView2().ListItems();

    if (trap.If(100, [&] { return files.Count() == 0; })) {
        trap.Do(124, [&] { dialogs.MsgBox(QStringLiteral("No files added."), MsgStyle::OkOnly, {}); });
        return;
    }

    trap.Do(108, [&] { form.SetMousePointer(Pointer::Hourglass); });
    int n = 0;
    trap.Do(110, [&] { n = files.Count(); });
    NarrowFs& fs = NarrowFs::Host();
    // Every rename is journalled (crash repair, stale paths, undo); a journal that cannot be
    // written costs one box and the run goes on without it.
    journal::Recorder journal(fs, journal::ChangeKind::Run, 0, [&](int i, QString* from, QString* to) {
        try {
            *from = files.Text(i);
            *to = previews.Text(i);
            return true;
        } catch (...) {
            return false;
        }
    });
    trap.Do(110, [&] {
        const QStringList repairs = journal::RepairUnfinished(fs);
        if (!repairs.isEmpty())
            dialogs.MsgBox(journal::RepairMessage(repairs), MsgStyle::OkOnly, {});
    });
    trap.Do(110, [&] { journal.Open(n); });
    for (int i = 1; i <= n; ++i) {
        // An entry whose path or preview cannot be read is skipped, so that it is never renamed
        // with a value left over from another row.
        std::optional<QString> path;
        std::optional<QString> newPath;
        trap.Do(112, [&] { path = files.Text(i); });
        if (!path)
            continue;
        trap.Do(114, [&] { newPath = previews.Text(i); });
        if (!newPath)
            continue;
        trap.Do(116, [&] { journal.Rename(i, *path, *newPath); });
    }
    trap.Do(120, [&] { journal.Finish(); });
    trap.Do(120, [&] { dialogs.MsgBox(QStringLiteral("Done."), MsgStyle::OkOnly, {}); });
    trap.Do(122, [&] { form.SetMousePointer(Pointer::Default); });
}
