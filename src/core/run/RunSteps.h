#pragma once

namespace quillfern {

// The steps under which a rename run and an undo or redo report their failures: the number
// after "at line" in the error box, which users quote. Code that sorts failures compares
// against these, never against the numbers.
namespace RunStep {
// Counting the entries; opening the journal (the run goes on unjournalled).
inline constexpr int kCountAndOpenJournal = 110;
inline constexpr int kReadEntry = 112;
inline constexpr int kReadPreviewRow = 114;
// Renaming the entry; also the journal that cannot be written on after it (the entry is renamed
// all the same).
inline constexpr int kRename = 116;
inline constexpr int kEndJournal = 120;

// An undo or redo: finding the change to turn back; starting its own journal; renaming one entry
// back (also the journal lost after it); ending the journal.
inline constexpr int kFindChange = 100;
inline constexpr int kOpenReverseJournal = 104;
inline constexpr int kReverseEntry = 106;
inline constexpr int kEndReverseJournal = 108;

// The steps of one entry of a run: reading it, reading its preview row, renaming it.
constexpr bool IsEntryStep(int step)
{
    return step >= kReadEntry && step <= kRename;
}
} // namespace RunStep

} // namespace quillfern
