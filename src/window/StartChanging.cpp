#include "window/StartChanging.h"

#include "core/ChangeAbout.h"
#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/RenameJournal.h"
#include "core/RenameRun.h"
#include "window/ActionContext.h"
#include "window/RunFailures.h"
#include "window/WorkProgress.h"

namespace quillfern {

void StartChanging(ActionContext& context)
{
    Dialogs& dialogs = context.services.dialogs;
    WorkProgress progress(context.window, QStringLiteral("Renaming"));
    RunFailures failures(dialogs, context.files, context.preview, &progress);
    Trap trap(failures.Reporter());

    if (trap.If(100, [&] { return context.files.Count() == 0; })) {
        trap.Do(124, [&] { dialogs.MsgBox(QStringLiteral("No files added."), MsgStyle::OkOnly, {}); });
        return;
    }

    trap.Do(108, [&] { context.busy.SetBusy(true); });
    // What an interrupted change left half done is put right first.
    trap.Do(110, [&] {
        const QStringList repairs = journal::RepairUnfinished(context.fs);
        if (!repairs.isEmpty())
            dialogs.MsgBox(journal::RepairMessage(repairs), MsgStyle::OkOnly, {});
    });
    journal::SetNextWhat(journal::CaseWords(CaseModeFromOption(context.caseOption())));
    RenameListedFiles(context.files, context.preview, context.fs, trap, &failures);
    progress.Finish();
    trap.Do(120, [&] { dialogs.MsgBox(QStringLiteral("Done."), MsgStyle::OkOnly, {}); });
    trap.Do(122, [&] { context.busy.SetBusy(false); });
    failures.ShowSummary();
}

} // namespace quillfern
