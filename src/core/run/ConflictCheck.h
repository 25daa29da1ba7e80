#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace quillfern {

class CodePage;

// What the preview shows about one row before a run: the rename would change the name, would
// leave it as it is, or would fail or clash for a reason the user can see beforehand.
enum class RowMark : std::uint8_t {
    Changes,
    Unchanged,
    ListedTwice,   // the same file stands more than once in the list
    SameTarget,    // another row would end with the same path
    HeldOnDisk,    // another file or folder already has the target name
    CannotCarry,   // the target has a character the code page cannot carry
    Done,          // the file already has the new name: this program renamed it since it was listed
};

inline bool IsConflict(RowMark mark)
{
    return mark != RowMark::Changes && mark != RowMark::Unchanged && mark != RowMark::Done;
}

struct ConflictReport {
    std::vector<RowMark> marks; // one per row, in list order
    int changes = 0;
    int conflicts = 0;
    int unchanged = 0;
    int done = 0;
};

// Marks every row of a list (`sources[i]` would become `targets[i]`). Paths name the same file
// when they are equal, or equal without regard to case on a case-insensitive file system; what
// holds a target on disk is read by listing each folder of the list once. Never throws for a
// missing or unreadable folder (it then holds nothing).
ConflictReport CheckConflicts(const QStringList& sources, const QStringList& targets, const CodePage& codePage,
    bool caseInsensitive = true);

// The same for rows whose texts are made as the check asks for them (`target` null: only the
// source is wanted), so that a long list is never held as texts whole: only the rows of one
// folder at a time. A row's texts must be the same each time they are asked for.
using RowTexts = std::function<void(qsizetype row, QString* source, QString* target)>;
ConflictReport CheckConflicts(qsizetype count, const RowTexts& texts, const CodePage& codePage, bool caseInsensitive = true);

// Rows whose file this program has renamed since it was listed (`moved[i]`: row i's file is no
// longer at its listed path), checked where each file is now: those that already have the new
// name are marked done instead of unchanged; the counts follow.
void MarkDone(ConflictReport& report, const std::vector<bool>& moved);

// The tooltip text of a mark ("" for a row that simply changes).
QString MarkReason(RowMark mark);

} // namespace quillfern
