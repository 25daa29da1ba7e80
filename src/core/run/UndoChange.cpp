#include "core/run/UndoChange.h"

#include "core/fs/HostFiles.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PathBytes.h"
#include "core/fs/PlatformError.h"
#include "core/journal/RenameJournal.h"
#include "core/run/EntryLoop.h"
#include "core/run/RenameRun.h"
#include "core/run/RunSteps.h"
#include "core/ErrorTrap.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringBuilder>

#include <algorithm>
#include <mutex>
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
QString PathText(const QByteArray& folder, QByteArrayView name)
{
    if (!IsAscii(folder) || !IsAscii(name))
        return QFile::decodeName(PathOf(folder, name.toByteArray()));
    if (folder.isEmpty() || folder == ".")
        return QLatin1StringView(name);
    if (folder.endsWith('/'))
        return QLatin1StringView(folder) % QLatin1StringView(name);
    return QLatin1StringView(folder) % u'/' % QLatin1StringView(name);
}

// The file must still be the one the change left: same name, and where the file system keeps
// identities, the same file with the same size and time.
void CheckUnchanged(NarrowFs& fs, const journal::Entry& e)
{
    const QByteArray path = PathOf(e.doneFolder, e.ToName());
    EntryFacts st;
    if (const int err = LookAtEntry(path, &st))
        throw PlatformError::FromErrno(err);
    // Where names ignore case, the look above finds the file under any spelling; the listing
    // tells whether it still has the one the change gave it.
    if (!e.stableIds && !fs.ListsName(e.doneFolder, e.ToName()))
        throw PlatformError::FromErrno(ENOENT);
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

journal::ChangeKind KindOf(ReverseWhat what)
{
    return what == ReverseWhat::Undo ? journal::ChangeKind::Undo : journal::ChangeKind::Redo;
}

bool FolderIsGone(const QByteArray& folder)
{
    EntryFacts st;
    const int err = LookAtEntry(folder.isEmpty() ? QByteArrayLiteral(".") : folder, &st, true);
    return err == ENOENT || err == ENOTDIR;
}

} // namespace

namespace {

// The last plan of each kind, with the state of the journals it was read from: the menus name
// the undo each time they open, and reading a large change each time would stall them.
struct KeptPlan {
    QByteArray journals;
    std::optional<ReversalPlan> plan;
};
std::mutex keptPlansLock;
std::optional<KeptPlan> keptPlans[2];

} // namespace

namespace {

ReversalPlan PlanOf(const journal::Reversible& change)
{
    ReversalPlan plan;
    plan.inverts = change.inverts;
    plan.files = int(change.entries.size());
    plan.folder = journal::CommonFolder(change.entries);
    return plan;
}

} // namespace

std::optional<ReversalPlan> PlanReversal(ReverseWhat what)
{
    const QByteArray journals = journal::StateOfJournals();
    std::optional<KeptPlan>& kept = keptPlans[what == ReverseWhat::Undo ? 0 : 1];
    std::optional<ReversalPlan> plan;
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(keptPlansLock);
        if (kept && kept->journals == journals) {
            plan = kept->plan;
            known = true;
        }
    }
    if (!known) {
        if (const std::optional<journal::Reversible> change = journal::NextReversal(KindOf(what)))
            plan = PlanOf(*change);
        std::lock_guard<std::mutex> guard(keptPlansLock);
        kept = KeptPlan{journals, plan};
    }
    if (!plan)
        return std::nullopt;
    // The note of who made the change is small, and read afresh.
    plan->about = journal::AboutChange(plan->inverts);
    return plan;
}

void KeepPlanOfRun(const journal::Recorder::Renamed& run)
{
    // Told from the run's own outcomes, the plan spares the menus a reading of the whole change
    // (hundreds of megabytes at a million files). It is kept only for the journals as they were
    // when it was known to be the next undo.
    const QByteArray journals = journal::StateOfJournals();
    if (!journal::NextUndoIsThatRunAlone(run.number) || journal::StateOfJournals() != journals)
        return;
    ReversalPlan plan;
    plan.inverts = run.number;
    plan.files = int(run.files);
    plan.folder = QFile::decodeName(run.folder);
    std::lock_guard<std::mutex> guard(keptPlansLock);
    keptPlans[0] = KeptPlan{journals, plan};
    keptPlans[1] = KeptPlan{journals, std::nullopt};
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

namespace {

// The entries of a change, last first, each from its new name back to its old one (or, for a
// redo, the other way round).
class ReversedEntries final : public EntrySource {
public:
    ReversedEntries(NarrowFs& fs, const journal::Reversible& change, Reversal& result) : fs_(fs), result_(result)
    {
        for (const journal::Entry& e : change.entries)
            entries_.push_back(&e);
        std::reverse(entries_.begin(), entries_.end());
        // A lane holds a file to the one the change left by its identity; without identities
        // the check reads the folder's listing, which is this thread's alone. A change in one
        // folder would give one lane all the work: it gains nothing and costs more time of the
        // processor, so it goes in order.
        sideBySide_ = !entries_.empty()
            && std::all_of(entries_.cbegin(), entries_.cend(), [](const journal::Entry* e) { return e->stableIds; })
            && std::any_of(entries_.cbegin(), entries_.cend(),
                [first = entries_.front()](const journal::Entry* e) { return e->doneFolder != first->doneFolder; });
    }

    int Count() const { return int(entries_.size()); }

    // The journal asks for the paths of a batch of entries ahead of their renames; they are kept
    // until the rename of each takes them, so only a batch is ever held, not a pair an entry.
    bool PathsAhead(int entry, QString* from, QString* to) override
    {
        auto m = made_.find(entry);
        if (m == made_.end()) {
            const journal::Entry& e = At(entry);
            m = made_.insert(entry, {PathText(e.doneFolder, e.ToNameView()), PathText(e.doneFolder, e.FromNameView())});
        }
        *from = m->first;
        *to = m->second;
        return true;
    }

    bool Read(int entry, Trap&, QString* from, QString* to) override
    {
        if (const auto m = made_.constFind(entry); m != made_.cend()) {
            *from = m->first;
            *to = m->second;
            made_.erase(m);
            return true;
        }
        const journal::Entry& e = At(entry);
        *from = PathText(e.doneFolder, e.ToNameView());
        *to = PathText(e.doneFolder, e.FromNameView());
        return true;
    }

    // A folder found gone is told once, then each of its files fails without a try.
    std::optional<LeftAlone> LeaveAlone(int entry, const QString&, const QString&) override
    {
        const QByteArray& folder = At(entry).doneFolder;
        if (!goneFolders_.contains(folder))
            return std::nullopt;
        return LeftAlone{FolderGone(folder), true};
    }

    // Every entry turned back counts as renamed, its name on disk already right or not.
    bool Rename(int entry, journal::Recorder& journal, const QString& from, const QString& to) override
    {
        const journal::Entry& e = At(entry);
        try {
            RenameBack(entry, e, journal, from, to);
        } catch (...) {
            if (NoteIfFolderGone(e.doneFolder))
                throw PlatformError(ErrNo::PathNotFound, FolderGone(e.doneFolder));
            throw;
        }
        result_.renamed.Add(from, to);
        return true;
    }

    bool SideBySide() const override { return sideBySide_; }

    bool Expect(int entry, RenameNote::Expected* expected) override
    {
        const journal::Entry& e = At(entry);
        if (!e.stableIds)
            return false;
        *expected = RenameNote::Expected{e.doneDev, e.doneIno, e.size, e.mtimeNs};
        return true;
    }

    bool LaneRenamed(int, const QString& from, const QString& to, bool) override
    {
        result_.renamed.Add(from, to);
        return true;
    }

    // An entry handed to its lane before its folder was found gone is told as the loop in order
    // tells it, without a box of its own.
    std::optional<LeftAlone> LaneFailed(int entry, std::exception_ptr& failure) override
    {
        const QByteArray& folder = At(entry).doneFolder;
        if (goneFolders_.contains(folder))
            return LeftAlone{FolderGone(folder), true};
        if (NoteIfFolderGone(folder))
            failure = std::make_exception_ptr(PlatformError(ErrNo::PathNotFound, FolderGone(folder)));
        return std::nullopt;
    }

private:
    bool NoteIfFolderGone(const QByteArray& folder)
    {
        if (!FolderIsGone(folder))
            return false;
        goneFolders_.insert(folder);
        return true;
    }

    const journal::Entry& At(int entry) const { return *entries_[size_t(entry - 1)]; }

    void RenameBack(int entry, const journal::Entry& e, journal::Recorder& journal, const QString& from, const QString& to)
    {
        if (e.stableIds) {
            // The rename itself checks the file's identity, with the one look it takes anyway.
            const RenameNote::Expected expected{e.doneDev, e.doneIno, e.size, e.mtimeNs};
            RenameNote check;
            check.expect = &expected;
            journal.Rename(entry, from, to, &check);
            return;
        }
        try {
            CheckUnchanged(fs_, e);
        } catch (...) {
            journal.Skip(entry);
            throw;
        }
        journal.Rename(entry, from, to);
    }

    NarrowFs& fs_;
    Reversal& result_;
    std::vector<const journal::Entry*> entries_;
    QHash<int, std::pair<QString, QString>> made_;
    QSet<QByteArray> goneFolders_;
    bool sideBySide_ = false;
};

} // namespace

Reversal ReverseLastChange(NarrowFs& fs, Trap& trap, ReverseWhat what, RenameObserver* observer,
    std::optional<quint64> planned)
{
    Reversal result;
    std::optional<journal::Reversible> change;
    trap.Do(RunStep::kFindChange, [&] { change = journal::NextReversal(KindOf(what)); });
    if (!change)
        return result;
    result.found = true;
    if (planned && change->inverts != *planned) {
        result.movedOn = true;
        return result;
    }
    return ReverseReadChange(fs, trap, what, observer, std::move(*change));
}

std::optional<ReadReversal> ReadNextReversal(ReverseWhat what)
{
    std::optional<journal::Reversible> change = journal::NextReversal(KindOf(what));
    if (!change)
        return std::nullopt;
    ReadReversal read{PlanOf(*change), std::move(*change)};
    read.plan.about = journal::AboutChange(read.plan.inverts);
    return read;
}

Reversal ReverseReadChange(NarrowFs& fs, Trap& trap, ReverseWhat what, RenameObserver* observer, journal::Reversible change)
{
    Reversal result;
    result.found = true;
    result.total = int(change.entries.size());
    ReversedEntries entries(fs, change, result);
    // A folder is read afresh for its first check, whatever the folder's times tell.
    NarrowFs::FreshListings freshListings(fs);
    const EntrySteps steps{RunStep::kOpenReverseJournal, RunStep::kReverseEntry, RunStep::kEndReverseJournal};
    result.notReached = RenameEntries(entries.Count(), entries, fs, trap, steps, LoopJournal{KindOf(what), change.inverts, true}, observer)
                            .notReached;
    return result;
}

} // namespace quillfern
