#pragma once

#include <QString>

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
    std::vector<std::pair<QString, QString>> renamed;
};

enum class ReverseWhat { Undo, Redo };

// Turns back the last change of names still in effect (undo), or the last one undone (redo):
// every file it renamed goes back, in reverse order, with the guarantees of a run (nothing
// replaced; case-only changes work where names ignore case). A file changed since (renamed again,
// deleted, replaced) is reported in the trap's box and left alone; the rest goes on. The undo is
// journalled itself, so it can be redone, also after a restart; one that was stopped or had
// failures records what it left, and the next one goes on with that. Runs steps 100, 104, 106
// and 108.
// The observer, as for a run, hears of each entry (paths as on disk) and may stop it between entries.
Reversal ReverseLastChange(NarrowFs& fs, Trap& trap, ReverseWhat what, RenameObserver* observer = nullptr);

} // namespace quillfern
