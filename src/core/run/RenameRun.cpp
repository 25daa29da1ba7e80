#include "core/run/RenameRun.h"

#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/fs/NarrowFs.h"
#include "core/journal/RenameJournal.h"
#include "core/fs/TemporaryName.h"

#include <optional>

namespace quillfern {

int RenameListedFiles(const FileList& files, NarrowFs& fs, Trap& trap, RenameObserver* observer,
    const LeaveAlone& leaveAlone)
{
    int failed = 0;
    int n = 0;
    trap.Do(110, [&] { n = files.Count(); });
    // Every rename is journalled (crash repair, stale paths, undo); a journal that cannot be
    // written costs one report and the run goes on without it.
    journal::Recorder journal(fs, journal::ChangeKind::Run, 0, [&](int i, QString* from, QString* to) {
        try {
            *from = files.Text(i);
            *to = files.NewPath(i);
            return true;
        } catch (...) {
            return false;
        }
    });
    trap.Do(110, [&] { journal.Open(n); });
    for (int i = 1; i <= n; ++i) {
        if (observer) {
            if (observer->StopRequested())
                break;
            observer->Starting(i, n);
        }
        std::optional<QString> path;
        std::optional<QString> newPath;
        trap.Do(112, [&] { path = files.Text(i); });
        if (!path) {
            ++failed;
            continue;
        }
        trap.Do(114, [&] { newPath = files.NewPath(i); });
        if (!newPath) {
            ++failed;
            continue;
        }
        if (leaveAlone) {
            if (const QString reason = leaveAlone(i); !reason.isEmpty()) {
                journal.Skip(i);
                if (observer)
                    observer->Skipped(*path, *newPath, reason);
                continue;
            }
        }
        QString failure;
        bool moved = false;
        const bool renamed = trap.Do(116, [&] {
            try {
                if (IsProgramTemporaryName(QStringView(*path).mid(path->lastIndexOf(u'/') + 1)))
                    throw PlatformError(ErrNo::PathFileAccess,
                        QStringLiteral("This is the temporary name of a file left half renamed; it is put right before the next change of names."));
                moved = journal.Rename(i, *path, *newPath);
            } catch (...) {
                failure = CurrentFailureDescription(std::current_exception());
                throw;
            }
        });
        if (!renamed)
            ++failed;
        if (observer) {
            if (renamed && !moved)
                observer->Unchanged(*path);
            else if (renamed)
                observer->Renamed(*path, *newPath);
            else
                observer->Failed(*path, *newPath, failure);
        }
        // Told once, after the entry's own outcome: the rename stands whether or not it was
        // journalled.
        if (std::optional<PlatformError> lost = journal.TakeJournalFailure())
            trap.Do(116, [&] { throw *lost; });
    }
    trap.Do(120, [&] { journal.Finish(); });
    return failed;
}

} // namespace quillfern
