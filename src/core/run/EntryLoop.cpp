/*
 * Drives the renaming of a change's entries. RenameEntries builds a journal recorder that asks the
 * source for each entry's paths and expected file, opens it, and then renames either side by side
 * or in order. The side-by-side loop is used only when the source allows it and LanesFor gives
 * more than one lane; if no lane thread can start, the in-order loop runs instead. TellLeftAlone
 * and TellAttempt turn each entry's fate into one observer call and the failure count for both
 * loops.
 */
#include "core/run/EntryLoop.h"

#include "core/ErrorTrap.h"
#include "core/fs/PlatformError.h"
#include "core/run/RenameRun.h"
#include "core/run/UndoChange.h"

namespace quillfern {

namespace {

Attempt TryRename(int entry, EntrySource& source, journal::Recorder& journal, Trap& trap, int step, const QString& from,
    const QString& to)
{
    // The failure text is taken inside the catch, while the exception is still current, and the
    // exception is then rethrown so the trap reports it under `step`; `renamed` takes whatever
    // trap.Do returns.
    Attempt attempt;
    attempt.renamed = trap.Do(step, [&] {
        try {
            attempt.moved = source.Rename(entry, journal, from, to);
        } catch (...) {
            attempt.failure = CurrentFailureDescription(std::current_exception());
            throw;
        }
    });
    return attempt;
}

// One entry after the other on this thread.
LoopOutcome RenameInOrder(int count, EntrySource& source, journal::Recorder& journal, Trap& trap, const EntrySteps& steps,
    RenameObserver* observer)
{
    LoopOutcome outcome;
    // Entries are 1-based. A stop counts the entry it lands on and all after it as not reached:
    // with a count of 10 and a stop seen at i = 4, notReached is 7.
    for (int i = 1; i <= count; ++i) {
        if (observer) {
            if (observer->StopRequested()) {
                outcome.notReached = count - i + 1;
                break;
            }
            observer->Starting(i, count);
        }
        QString from, to;
        // An unreadable entry counts as failed, with no journal record and no observer call, so
        // nothing is renamed with paths left over from an earlier entry.
        if (!source.Read(i, trap, &from, &to)) {
            ++outcome.failed;
            continue;
        }
        // The journal marks a left-alone entry as skipped before the observer hears of it.
        if (std::optional<EntrySource::LeftAlone> left = source.LeaveAlone(i, from, to)) {
            journal.Skip(i);
            TellLeftAlone(observer, *left, from, to, outcome);
            continue;
        }
        TellAttempt(observer, TryRename(i, source, journal, trap, steps.rename, from, to), from, to, outcome);
        // Told once, after the entry's own outcome: the rename stands whether or not it was
        // journalled.
        if (std::optional<PlatformError> lost = journal.TakeJournalFailure())
            trap.Do(steps.rename, [&] { throw *lost; });
    }
    return outcome;
}

} // namespace

void TellLeftAlone(RenameObserver* observer, const EntrySource::LeftAlone& left, const QString& from, const QString& to,
    LoopOutcome& outcome)
{
    // The count is kept whether or not there is an observer.
    if (left.failed)
        ++outcome.failed;
    if (observer && left.failed)
        observer->Failed(from, to, left.reason);
    else if (observer)
        observer->Skipped(from, to, left.reason);
}

void TellAttempt(RenameObserver* observer, const Attempt& attempt, const QString& from, const QString& to, LoopOutcome& outcome)
{
    if (!attempt.renamed)
        ++outcome.failed;
    if (!observer)
        return;
    // Renamed but not moved means the file already had its new name.
    if (attempt.renamed && !attempt.moved)
        observer->Unchanged(from);
    else if (attempt.renamed)
        observer->Renamed(from, to);
    else
        observer->Failed(from, to, attempt.failure);
}

LoopOutcome RenameEntries(int count, EntrySource& source, NarrowFs& fs, Trap& trap, const EntrySteps& steps,
    const LoopJournal& kind, RenameObserver* observer)
{
    LoopOutcome outcome;
    // Every rename is journalled (crash repair, stale paths, undo); a journal that cannot be
    // written costs one report and the loop goes on without it.
    journal::Recorder journal(fs, kind.kind, kind.inverts,
        [&source](int entry, QString* from, QString* to) { return source.PathsAhead(entry, from, to); });
    journal.ExpectFrom([&source](int entry, RenameNote::Expected* expected) { return source.Expect(entry, expected); });
    trap.Do(steps.open, [&] { journal.Open(count); });
    bool done = false;
    // LanesUnavailable is thrown before any entry is handed out, so the in-order loop that follows
    // repeats nothing.
    if (const int lanes = source.SideBySide() ? LanesFor(count) : 1; lanes > 1) {
        try {
            outcome = RenameSideBySide(lanes, count, source, journal, fs, trap, steps, observer);
            done = true;
        } catch (const LanesUnavailable&) {
        }
    }
    if (!done)
        outcome = RenameInOrder(count, source, journal, trap, steps, observer);
    trap.Do(steps.end, [&] {
        // An undo or redo records what it left (not reached and failed) so the next one can go on
        // from there.
        if (kind.recordsWhatItLeft)
            journal.Finish(quint64(outcome.notReached), quint64(outcome.failed));
        else
            journal.Finish();
    });
    // Only a run keeps a plan, and only when the recorder reports what it renamed.
    if (kind.kind == journal::ChangeKind::Run) {
        if (const std::optional<journal::Recorder::Renamed> renamed = journal.WhatItRenamed())
            KeepPlanOfRun(*renamed);
    }
    return outcome;
}

} // namespace quillfern
