#include "window/StartChanging.h"

#include "core/run/ConflictCheck.h"
#include "core/journal/ChangeAbout.h"
#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/journal/RenameJournal.h"
#include "core/run/RenameRun.h"
#include "window/ActionContext.h"
#include "window/RunFailures.h"
#include "window/UndoRedo.h"
#include "window/WindowThread.h"
#include "window/WorkProgress.h"

namespace quillfern {

QString ConflictQuestion(int conflicts, int total)
{
    const int others = total - conflicts;
    return QStringLiteral("%1 of %2 files cannot be renamed (they are marked in the preview) and will stay as they "
                          "are.\r\rRename the other %3?")
        .arg(conflicts)
        .arg(total)
        .arg(others);
}

void StartChanging(ActionContext& context, const ConflictReport* marks)
{
    Dialogs& dialogs = context.services.dialogs;
    WorkProgress progress(context.window, &context.busy, QStringLiteral("Renaming"));
    // Heard on the window's thread; the worker's progress and Stop are the relay's.
    RunFailures failures(dialogs, context.files);
    if (context.renamed)
        failures.AlsoTellRenames(context.renamed);
    Trap trap(failures.Reporter());

    if (trap.If(100, [&] { return context.files.Count() == 0; })) {
        trap.Do(124, [&] { dialogs.MsgBox(QStringLiteral("No files added."), BoxStyle{}, {}); });
        return;
    }

    // Rows the preview already marks as conflicts are settled before the run: one question, and
    // on Yes they stay as they are while the others are renamed.
    LeaveAlone leaveAlone;
    const bool marksFit = marks && marks->conflicts > 0 && marks->marks.size() == std::size_t(context.files.Count());
    if (marksFit) {
        const Answer answer = dialogs.MsgBox(ConflictQuestion(marks->conflicts, int(marks->marks.size())),
            BoxStyle{BoxButtons::YesNo, BoxIcon::Question}, {});
        if (answer != Answer::Yes)
            return;
        leaveAlone = [marks](int entry) {
            const RowMark mark = marks->marks[std::size_t(entry - 1)];
            return IsConflict(mark) ? MarkReason(mark) : QString();
        };
    }

    trap.Do(108, [&] { context.busy.SetBusy(true); });
    if (context.expectRenames)
        context.expectRenames(context.files.Count());
    const QString what = journal::CaseWords(CaseModeFromOption(context.caseOption()), context.scope());
    // The lists are only read meanwhile: nothing can change them while the actions are held.
    progress.Run([&] {
        RelayedObserver relay(failures, progress);
        WindowDialogs boxes(dialogs);
        Trap work(relay.Reporter(failures.Reporter()));
        // What an interrupted change left half done is put right first.
        work.Do(110, [&] {
            const QStringList repairs = journal::RepairUnfinished(context.fs);
            if (!repairs.isEmpty())
                boxes.MsgBox(journal::RepairMessage(repairs), BoxStyle{}, {});
        });
        journal::SetNextWhat(what);
        RenameListedFiles(context.files, context.fs, work, &relay, leaveAlone);
        PlanUndoAndRedoAhead();
    });
    progress.Finish();
    trap.Do(120, [&] { dialogs.MsgBox(QStringLiteral("Done."), BoxStyle{}, {}); });
    trap.Do(122, [&] { context.busy.SetBusy(false); });
    failures.ShowSummary();
}

} // namespace quillfern
