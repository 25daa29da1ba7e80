/*
 * Renames the files of a FileList through the shared entry loop. ListedEntries reads each entry's
 * path and new path from the list, asks the `leaveAlone` callback whether to skip it, and refuses
 * this program's temporary names before the journal renames anything. RenameListedFiles counts the
 * entries under the count step and returns only the number that failed.
 */
#include "core/run/RenameRun.h"

#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"
#include "core/fs/TemporaryName.h"
#include "core/run/EntryLoop.h"
#include "core/run/RunSteps.h"

#include <optional>

namespace quillfern {

namespace {

// The listed files, each to its new path.
class ListedEntries final : public EntrySource {
public:
    ListedEntries(const FileList& files, const quillfern::LeaveAlone& leaveAlone)
        : files_(files), leaveAlone_(leaveAlone)
    {
    }

    bool PathsAhead(int entry, QString* from, QString* to) override
    {
        // No trap is at hand when the journal asks ahead, so any throw from the list becomes
        // false.
        try {
            *from = files_.Text(entry);
            *to = files_.NewPath(entry);
            return true;
        } catch (...) {
            return false;
        }
    }

    bool Read(int entry, Trap& trap, QString* from, QString* to) override
    {
        std::optional<QString> path;
        std::optional<QString> newPath;
        // Each read runs under its own step, so a missing new path is reported at kReadPreviewRow.
        // An optional stays empty when its lambda throws, and `from` and `to` are written only
        // when both reads succeed.
        trap.Do(RunStep::kReadEntry, [&] { path = files_.Text(entry); });
        if (!path)
            return false;
        trap.Do(RunStep::kReadPreviewRow, [&] { newPath = files_.NewPath(entry); });
        if (!newPath)
            return false;
        *from = *path;
        *to = *newPath;
        return true;
    }

    std::optional<LeftAlone> LeaveAlone(int entry, const QString&, const QString&) override
    {
        if (!leaveAlone_)
            return std::nullopt;
        // An empty reason means the entry is renamed; a reason makes it skipped, never failed.
        QString reason = leaveAlone_(entry);
        if (reason.isEmpty())
            return std::nullopt;
        return LeftAlone{std::move(reason), false};
    }

    bool Rename(int entry, journal::Recorder& journal, const QString& from, const QString& to) override
    {
        // The same check HandOut runs before journalling, so both loops refuse a temporary name in
        // the same way; journal.Rename's result is the moved flag.
        CheckBeforeRename(entry, from, to);
        return journal.Rename(entry, from, to);
    }

    bool SideBySide() const override { return true; }

    void CheckBeforeRename(int, const QString& from, const QString&) override
    {
        // The name is taken after the last '/'. With no '/', lastIndexOf gives -1, so the whole
        // path is tested.
        if (IsProgramTemporaryName(QStringView(from).mid(from.lastIndexOf(u'/') + 1)))
            throw PlatformError(ErrNo::PathFileAccess,
                QStringLiteral("This is the temporary name of a file left half renamed; it is put right before the next change of names."));
    }

private:
    const FileList& files_;
    const quillfern::LeaveAlone& leaveAlone_;
};

} // namespace

int RenameListedFiles(const FileList& files, NarrowFs& fs, Trap& trap, RenameObserver* observer,
    const LeaveAlone& leaveAlone)
{
    int n = 0;
    // If Count throws, n stays 0 and the loop has no entries to rename.
    trap.Do(RunStep::kCountAndOpenJournal, [&] { n = files.Count(); });
    ListedEntries entries(files, leaveAlone);
    const EntrySteps steps{RunStep::kCountAndOpenJournal, RunStep::kRename, RunStep::kEndJournal};
    return RenameEntries(n, entries, fs, trap, steps, LoopJournal{journal::ChangeKind::Run, 0, false}, observer).failed;
}

} // namespace quillfern
