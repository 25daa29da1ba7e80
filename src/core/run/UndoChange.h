#pragma once

#include "core/journal/ChangeAbout.h"
#include "core/journal/RenameJournal.h"
#include "core/run/RenamedPaths.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quillfern {

class Dialogs;
class NarrowFs;
class RenameObserver;
class Trap;

// What an undo or redo renamed, full paths before and after, in the order it renamed them.
struct Reversal {
    bool found = false; // there was a change to turn back
    bool movedOn = false; // the history moved on since the plan: nothing was turned back
    RenamedPaths renamed;
    int total = 0;      // the files it was to turn back
    int notReached = 0; // left when it was stopped
};

enum class ReverseWhat { Undo, Redo };

// What the next undo (or redo) would turn back, told before it starts.
struct ReversalPlan {
    quint64 inverts = 0;
    int files = 0;
    QString folder; // the one folder that holds them all ("" when none does)
    std::optional<journal::About> about; // of the change it turns back
};
std::optional<ReversalPlan> PlanReversal(ReverseWhat what);
// Keeps the plans a finished run leaves (its undo, and no redo), from what it renamed.
void KeepPlanOfRun(const journal::Recorder::Renamed& run);
// The action's name: "Undo lower case of 162 files in Photos/2023 Holiday".
QString ReversalName(ReverseWhat what, const ReversalPlan& plan);
// The question asked before turning back a change made elsewhere: what, how many files, which
// folder, from where and when.
QString ReversalQuestion(ReverseWhat what, const ReversalPlan& plan);

// Turns back the last change of names still in effect (undo), or the last one undone (redo):
// every file it renamed goes back, in reverse order, with the guarantees of a run (nothing
// replaced; case-only changes work where names ignore case). A file changed since (renamed again,
// deleted, replaced) is reported in the trap's box and left alone; the rest goes on. The undo is
// journalled itself, so it can be redone, also after a restart; one that was stopped or had
// failures records what it left, and the next one goes on with that. Runs under the steps
// RunStep::kFindChange, kOpenReverseJournal, kReverseEntry and kEndReverseJournal.
// The observer, as for a run, hears of each entry (paths as on disk) and may stop it between entries.
// With `planned`, nothing is turned back unless the change is still that one (see movedOn).
Reversal ReverseLastChange(NarrowFs& fs, Trap& trap, ReverseWhat what, RenameObserver* observer = nullptr,
    std::optional<quint64> planned = std::nullopt);

// For a process that plans and turns back at once (the command line): the next change is read
// once, for its plan and for the turning back, rather than once for each.
struct ReadReversal {
    ReversalPlan plan;
    journal::Reversible change;
};
std::optional<ReadReversal> ReadNextReversal(ReverseWhat what);
// ReverseLastChange over a change read with ReadNextReversal (no kFindChange step).
Reversal ReverseReadChange(NarrowFs& fs, Trap& trap, ReverseWhat what, RenameObserver* observer, journal::Reversible change);

// What an undo or redo did, in one sentence.
QString ReversalOutcome(ReverseWhat what, const Reversal& reversal);

} // namespace quillfern
