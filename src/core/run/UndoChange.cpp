#include "core/run/UndoChange.h"

#include "core/fs/HostFiles.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PathBytes.h"
#include "core/fs/PlatformError.h"
#include "core/journal/RenameJournal.h"
#include "core/run/RenameRun.h"
#include "core/ErrorTrap.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringBuilder>

#include <algorithm>
#include <cerrno>
#include <optional>


namespace quillfern {

namespace {

// A journal's folder and name as one path ("." stands for no folder).
QByteArray PathOf(const QByteArray& folder, const QByteArray& name)
{
    return Join(folder == "." ? QByteArray() : folder, name);
}

// PathOf's path as text. Plain ASCII decodes one byte a character, so it is widened in one step.
QString PathText(const QByteArray& folder, const QByteArray& name)
{
    if (!IsAscii(folder) || !IsAscii(name))
        return QFile::decodeName(PathOf(folder, name));
    if (folder.isEmpty() || folder == ".")
        return QLatin1StringView(name);
    if (folder.endsWith('/'))
        return QLatin1StringView(folder) % QLatin1StringView(name);
    return QLatin1StringView(folder) % u'/' % QLatin1StringView(name);
}

// The names of a folder exactly as listed (for file systems whose lookup ignores case).
const QSet<QByteArray>& Listing(QHash<QByteArray, QSet<QByteArray>>& cache, const QByteArray& folder)
{
    auto it = cache.find(folder);
    if (it != cache.end())
        return *it;
    QSet<QByteArray> names;
    FolderEntries entries(folder);
    while (const char* name = entries.Next())
        names.insert(QByteArray(name));
    return *cache.insert(folder, names);
}

// The file must still be the one the change left: same name, and where the file system keeps
// identities, the same file with the same size and time.
void CheckUnchanged(const journal::Entry& e, QHash<QByteArray, QSet<QByteArray>>& listings)
{
    const QByteArray path = PathOf(e.doneFolder, e.toName);
    EntryFacts st;
    if (const int err = LookAtEntry(path, &st))
        throw PlatformError::FromErrno(err);
    if (!e.stableIds && !Listing(listings, e.doneFolder).contains(e.toName)) {
        // Where names ignore case, the listing tells whether it still has that spelling (a mount
        // that lists every name in lower case cannot tell, and is taken at its word).
        const QSet<QByteArray>& names = Listing(listings, e.doneFolder);
        if (!names.contains(QFile::encodeName(QFile::decodeName(e.toName).toLower())))
            throw PlatformError::FromErrno(ENOENT);
    }
    const bool sameId = !e.stableIds || (st.dev == e.doneDev && st.ino == e.doneIno);
    if (!sameId || st.size != e.size || st.mtimeNs != e.mtimeNs)
        throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("The file was replaced or changed after it was renamed"));
}

// Why every file of a folder that is gone cannot be turned back, said once for the folder.
QString FolderGone(const QByteArray& folder)
{
    return QStringLiteral("The folder %1 is no longer where the change left it (moved or deleted), so its files cannot be turned back.")
        .arg(QFile::decodeName(folder));
}

bool FolderIsGone(const QByteArray& folder)
{
    EntryFacts st;
    const int err = LookAtEntry(folder.isEmpty() ? QByteArrayLiteral(".") : folder, &st, true);
    return err == ENOENT || err == ENOTDIR;
}

} // namespace

std::optional<ReversalPlan> PlanReversal(ReverseWhat what)
{
    const std::optional<journal::Reversible> change
        = journal::NextReversal(what == ReverseWhat::Undo ? journal::ChangeKind::Undo : journal::ChangeKind::Redo);
    if (!change)
        return std::nullopt;
    ReversalPlan plan;
    plan.inverts = change->inverts;
    plan.files = int(change->entries.size());
    plan.folder = journal::CommonFolder(change->entries);
    plan.about = journal::AboutChange(change->inverts);
    return plan;
}

QString ReversalName(ReverseWhat what, const ReversalPlan& plan)
{
    QString name = what == ReverseWhat::Undo ? QStringLiteral("Undo ") : QStringLiteral("Redo ");
    name += journal::WhatOf(plan.about) + QStringLiteral(" of ")
        + (plan.files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(plan.files));
    if (!plan.folder.isEmpty())
        name += QStringLiteral(" in ") + journal::ShortFolder(plan.folder);
    return name;
}

QString ReversalQuestion(ReverseWhat what, const ReversalPlan& plan)
{
    const bool undo = what == ReverseWhat::Undo;
    QString text = ReversalName(what, plan) + u'?';
    if (!plan.folder.isEmpty() && plan.folder != journal::ShortFolder(plan.folder))
        text += QStringLiteral("\r\n\r\nFolder: ") + plan.folder;
    text += QStringLiteral("\r\n\r\n") + (undo ? QStringLiteral("This change") : QStringLiteral("Its undo"))
        + QStringLiteral(" was not made in this window: it came from ") + journal::WhereFrom(plan.about);
    if (plan.about && plan.about->madeMs > 0)
        text += QDateTime::fromMSecsSinceEpoch(plan.about->madeMs).toString(QStringLiteral("' on 'd MMM yyyy' at 'HH:mm"));
    text += QStringLiteral(".\r\n\r\n")
        + (undo ? QStringLiteral("Give its files back the names they had before it?")
                : QStringLiteral("Give its files their new names again?"));
    return text;
}

QString ReversalOutcome(ReverseWhat what, const Reversal& reversal)
{
    const bool undo = what == ReverseWhat::Undo;
    auto files = [](int n) { return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n); };
    if (reversal.movedOn || !reversal.found)
        return undo ? QStringLiteral("Nothing was undone: the history of changes moved on meanwhile.")
                    : QStringLiteral("Nothing was redone: the history of changes moved on meanwhile.");
    const int done = int(reversal.renamed.size());
    const int skipped = reversal.total - done - reversal.notReached;
    const QString have = undo ? (done == 1 ? QStringLiteral(" has its name back") : QStringLiteral(" have their names back"))
                              : (done == 1 ? QStringLiteral(" has its new name again") : QStringLiteral(" have their new names again"));
    if (reversal.notReached > 0)
        return (undo ? QStringLiteral("Undo stopped: ") : QStringLiteral("Redo stopped: ")) + QStringLiteral("%1 of ").arg(done)
            + files(reversal.total) + (undo ? QStringLiteral(" have their names back; ") : QStringLiteral(" have their new names again; "))
            + files(reversal.notReached)
            + (reversal.notReached == 1 ? QStringLiteral(" waits") : QStringLiteral(" wait"))
            + (undo ? QStringLiteral(" for the next undo.") : QStringLiteral(" for the next redo."));
    if (skipped > 0)
        return (done == reversal.total ? files(done) : QStringLiteral("%1 of ").arg(done) + files(reversal.total)) + have
            + QStringLiteral("; ") + files(skipped)
            + (skipped == 1 ? QStringLiteral(" left alone, because it was renamed, deleted or changed since.")
                            : QStringLiteral(" left alone, because they were renamed, deleted or changed since."));
    return files(done) + have + u'.';
}

Reversal ReverseLastChange(NarrowFs& fs, Trap& trap, ReverseWhat what, RenameObserver* observer,
    std::optional<quint64> planned)
{
    Reversal result;
    std::optional<journal::Reversible> change;
    trap.Do(100, [&] { change = journal::NextReversal(what == ReverseWhat::Undo ? journal::ChangeKind::Undo : journal::ChangeKind::Redo); });
    if (!change)
        return result;
    result.found = true;
    if (planned && change->inverts != *planned) {
        result.movedOn = true;
        return result;
    }
    result.total = int(change->entries.size());

    std::vector<const journal::Entry*> entries;
    for (const journal::Entry& e : change->entries)
        entries.push_back(&e);
    std::reverse(entries.begin(), entries.end());
    // The journal asks for the paths of a batch of entries ahead of their renames; they are kept
    // until the rename of each takes them.
    std::vector<std::pair<QString, QString>> made(entries.size());
    auto pathsOf = [&](int index, QString* from, QString* to) {
        const journal::Entry& e = *entries[size_t(index - 1)];
        std::pair<QString, QString>& m = made[size_t(index - 1)];
        if (m.first.isNull()) {
            m.first = PathText(e.doneFolder, e.toName);
            m.second = PathText(e.doneFolder, e.fromName);
        }
        *from = m.first;
        *to = m.second;
        return true;
    };

    journal::Recorder recorder(fs, what == ReverseWhat::Undo ? journal::ChangeKind::Undo : journal::ChangeKind::Redo,
        change->inverts, pathsOf);
    trap.Do(104, [&] { recorder.Open(int(entries.size())); });
    QHash<QByteArray, QSet<QByteArray>> listings;
    const int n = int(entries.size());
    // What this one leaves goes on record, so the next undo (or redo) goes on from there.
    quint64 notReached = 0, failed = 0;
    QSet<QByteArray> goneFolders; // told once each
    for (int i = 1; i <= n; ++i) {
        if (observer) {
            if (observer->StopRequested()) {
                notReached = quint64(n - i + 1);
                break;
            }
            observer->Starting(i, n);
        }
        QString from, to;
        pathsOf(i, &from, &to);
        made[size_t(i - 1)] = {};
        bool renamed = false;
        QString failure;
        const journal::Entry& e = *entries[size_t(i - 1)];
        if (goneFolders.contains(e.doneFolder)) {
            recorder.Skip(i);
            ++failed;
            if (observer)
                observer->Failed(from, to, FolderGone(e.doneFolder));
            continue;
        }
        trap.Do(106, [&] {
            try {
                if (e.stableIds) {
                    // The rename itself checks the file's identity, with the one look it takes anyway.
                    const RenameNote::Expected expected{e.doneDev, e.doneIno, e.size, e.mtimeNs};
                    RenameNote check;
                    check.expect = &expected;
                    recorder.Rename(i, from, to, &check);
                } else {
                    try {
                        CheckUnchanged(e, listings);
                    } catch (...) {
                        recorder.Skip(i);
                        throw;
                    }
                    recorder.Rename(i, from, to);
                }
            } catch (...) {
                if (FolderIsGone(e.doneFolder)) {
                    goneFolders.insert(e.doneFolder);
                    failure = FolderGone(e.doneFolder);
                    throw PlatformError(ErrNo::PathNotFound, failure);
                }
                failure = CurrentFailureDescription(std::current_exception());
                throw;
            }
            renamed = true;
        });
        if (renamed)
            result.renamed.emplace_back(from, to);
        else
            ++failed;
        if (observer) {
            if (renamed)
                observer->Renamed(from, to);
            else
                observer->Failed(from, to, failure);
        }
        if (std::optional<PlatformError> lost = recorder.TakeJournalFailure())
            trap.Do(106, [&] { throw *lost; });
    }
    trap.Do(108, [&] { recorder.Finish(notReached, failed); });
    result.notReached = int(notReached);
    return result;
}

} // namespace quillfern
