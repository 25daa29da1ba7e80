#pragma once

#include <QString>

namespace quillfern {

struct ActionContext;
struct ConflictReport;

// "Start Changing": renames every listed file to its preview row's path. With `marks` (the
// preview's marks of the lists as they are), rows marked as conflicts are left alone once the
// user agrees, and the summary lists them as skipped.
void StartChanging(ActionContext& context, const ConflictReport* marks = nullptr);

// The one question asked before a run over rows that cannot be renamed.
QString ConflictQuestion(int conflicts, int total);

} // namespace quillfern
