#pragma once

#include "app/CommandLine.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace quillfern {

// The command line's way into the history of changes: --undo and --redo turn back what Ctrl+Z and
// Ctrl+Shift+Z in the window would (the same journal and the same checks of each file), and
// --history lists the kept changes.

// Whether the argument is one of --undo, --redo, --history.
bool IsHistoryOption(const QString& argument);

// The request when the arguments hold a history option; such an option stands alone.
std::optional<CommandLine> ParseHistoryCommand(const QStringList& arguments);

// Runs a History request: prints each rename "old → new", each file refused "path: reason" on the
// error stream, and one sentence on what was done. Returns 0, or 1 when anything was refused or
// there was nothing to turn back.
int RunHistoryCommand(const CommandLine& request, std::FILE* out, std::FILE* err);

// Marks the changes this process makes from now on as the command line's, changing to `mode`.
void MarkCommandLineChanges(CaseMode mode, NameScope scope);

// The usage lines of the history options, and the paragraph on undo and the window's marks.
QString HistoryUsage();
QString HistoryNotes();

} // namespace quillfern
