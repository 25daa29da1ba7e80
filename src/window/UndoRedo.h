#pragma once

namespace quillfern {

struct ActionContext;

// Undo Last Change and Redo Last Change (Ctrl+Z, Ctrl+Shift+Z, the lists' context menu): the last
// change of names still in effect is turned back, or the last one undone is made again, with a
// run's busy pointer, progress, Stop and failure reports. A change this window did not make (the
// command line, another window, an earlier session) is turned back only after a Yes to a question
// that names it. Afterwards the file list names its files as they now stand on disk (in slices,
// the window served between them), those rows have their new names, and one sentence tells what
// was done. Nothing happens when there is nothing to turn
// back.
void UndoLastChange(ActionContext& context);
void RedoLastChange(ActionContext& context);

// Whether there is a change to undo. Cheap enough for every opening of a menu: only the
// head and the end of each kept journal are read.
bool CanUndo();

// Works out, on the calling thread, what the next undo and redo would turn back, for the menus
// to find kept: called on the work's thread once a change is through, so that the first opening
// of a menu afterwards does not read the change on the window's thread.
void PlanUndoAndRedoAhead();

// Tests only: how many rows an undo or redo sets at a time on the window's thread (0: as built).
inline int followSliceForTest = 0;

} // namespace quillfern
