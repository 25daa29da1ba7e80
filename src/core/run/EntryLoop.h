#pragma once

// Inside the run room only: the one loop by which a run, an undo and a redo rename their entries.

#include "core/fs/NarrowFs.h"
#include "core/journal/RenameJournal.h"

#include <QString>

#include <atomic>
#include <exception>
#include <optional>

namespace quillfern {

class NarrowFs;
class RenameObserver;
class Trap;

// Where the entries of a change come from, and how each one is renamed. Entries are 1-based.
class EntrySource {
public:
    virtual ~EntrySource() = default;

    // The paths of an entry, asked by the journal ahead of its rename; false when they cannot be
    // read.
    virtual bool PathsAhead(int entry, QString* from, QString* to) = 0;
    // Reads the entry on its turn; false when it cannot be read (it fails, untold and
    // unjournalled: nothing is renamed with a value left over from another entry).
    virtual bool Read(int entry, Trap& trap, QString* from, QString* to) = 0;

    // Why an entry is not even tried. `failed`: it counts and is told as a failure; otherwise it
    // is told as skipped.
    struct LeftAlone {
        QString reason;
        bool failed = false;
    };
    virtual std::optional<LeftAlone> LeaveAlone(int entry, const QString& from, const QString& to) = 0;

    // Renames the entry through the journal; throws what fails (its description is the one told).
    // False when the file already had its new name and nothing moved.
    virtual bool Rename(int entry, journal::Recorder& journal, const QString& from, const QString& to) = 0;

    // Whether the entries may be renamed side by side, each folder's by one lane (see
    // NarrowFs::Lane): a plain rename of `from` to `to`, with nothing to hold the file to but
    // CheckBeforeRename, which throws what Rename would throw before touching the journal.
    virtual bool SideBySide() const { return false; }
    virtual void CheckBeforeRename(int /*entry*/, const QString& /*from*/, const QString& /*to*/) {}
    // The file the entry's rename must find (see RenameNote::Expected), for its intent in the
    // journal and, side by side, for its lane; false when any file will do.
    virtual bool Expect(int /*entry*/, RenameNote::Expected* /*expected*/) { return false; }
    // Side by side, on the loop's thread at the entry's turn: its lane renamed it (`moved`: the
    // name changed on disk). Returns whether it is told as renamed rather than as unchanged.
    virtual bool LaneRenamed(int /*entry*/, const QString& /*from*/, const QString& /*to*/, bool moved) { return moved; }
    // Side by side, at the entry's turn: its lane failed. The source may put its own reading of
    // the failure in its place, or return why the entry is told as left alone instead (the loop
    // in order would not have tried it, knowing what the entries before it showed).
    virtual std::optional<LeftAlone> LaneFailed(int /*entry*/, std::exception_ptr& /*failure*/) { return std::nullopt; }
};

// The steps under which the loop reports: opening the journal, each entry's rename (and the
// journal lost after it), the end of the journal.
struct EntrySteps {
    int open = 0;
    int rename = 0;
    int end = 0;
};

// The journal a loop writes. An undo or redo records at its end what it left, so the next one
// goes on from there; a run records no such thing.
struct LoopJournal {
    journal::ChangeKind kind = journal::ChangeKind::Run;
    quint64 inverts = 0;
    bool recordsWhatItLeft = false;
};

struct LoopOutcome {
    int failed = 0;     // entries not renamed, those left alone as skipped apart
    int notReached = 0; // entries after a stop
};

// Renames `count` entries in order, each journalled, under the observer's eye: a failing entry
// is reported under `steps.rename` and the loop goes on; a stop ends it between two entries.
// A source that may go side by side does, when the run is long enough and the machine has more
// than one core: what the observer and the trap are told stays the same, in the same order, and
// a box holds every lane while it is open, and a stop ends the run at one place in the list.
LoopOutcome RenameEntries(int count, EntrySource& source, NarrowFs& fs, Trap& trap, const EntrySteps& steps,
    const LoopJournal& kind, RenameObserver* observer);

// What became of one entry that was tried.
struct Attempt {
    bool renamed = false;
    bool moved = false;
    QString failure;
};
// What both loops tell of an entry, and count: one left alone, one tried.
void TellLeftAlone(RenameObserver* observer, const EntrySource::LeftAlone& left, const QString& from, const QString& to,
    LoopOutcome& outcome);
void TellAttempt(RenameObserver* observer, const Attempt& attempt, const QString& from, const QString& to, LoopOutcome& outcome);

// How many lanes a run of `count` entries takes (1: it is renamed in order on the caller's
// thread). QUILLFERN_SIDE_BY_SIDE_FROM sets the least count that goes side by side (0: never).
int LanesFor(int count);
// Tests only: the least count that goes side by side, in place of the one set (-1: as set).
inline std::atomic<int> sideBySideFromForTest{-1};
// Tests only: how many lane threads may start before the next one fails to (-1: no limit).
inline std::atomic<int> laneThreadsForTest{-1};

// The side-by-side loop itself (SideBySide.cpp), on `lanes` lanes. Throws LanesUnavailable,
// before any entry, when no thread can be started for a lane.
struct LanesUnavailable {};
LoopOutcome RenameSideBySide(int lanes, int count, EntrySource& source, journal::Recorder& journal, NarrowFs& fs,
    Trap& trap, const EntrySteps& steps, RenameObserver* observer);

} // namespace quillfern
