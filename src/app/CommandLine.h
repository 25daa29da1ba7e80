#pragma once

#include "core/naming/CaseRules.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace quillfern {

class MainWindow;

// What the program's arguments ask for.
struct CommandLine {
    enum class Mode {
        Window,   // the window, with the paths (if any) added as a drop of them would add them
        Rename,   // change the case of the paths' names without a window
        Help,     // print the usage
        Version,  // print the program's name and version
        BadUsage, // print the error and the usage; exit 2
        History,  // --undo, --redo or --history (see HistoryCommand.h)
    };
    Mode mode = Mode::Window;
    CaseMode caseMode = CaseMode::UpperCase;
    NameScope scope = NameScope::Whole;
    bool dryRun = false;
    bool recursive = false;
    QString extension;
    QStringList paths; // absolute, cleaned
    QString error;     // for BadUsage
    QString history;   // for History: the option given
};

// True when the arguments (without the program name) ask for the command-line mode, which runs
// without a display; decided before any window-system code is initialised.
bool WantsCommandLineMode(const QStringList& arguments);

// Parses the arguments (without the program name). Relative paths are taken from `workingFolder`.
CommandLine ParseCommandLine(const QStringList& arguments, const QString& workingFolder);

// The short usage text.
QString UsageText();

// Runs the window's start-up, then, once the event loop runs, adds the paths of a Window request
// exactly as a drop of those paths would add them (the desktop's "Open with" passes files this way).
void StartWindow(MainWindow& window, const CommandLine& request);

// Puts right what interrupted changes of names left half done, as the window's start-up does,
// and prints on `err` what it put right or could not. Run before every command-line change.
void RepairBeforeCommandLineChange(std::FILE* err);

// Runs the command-line mode (Rename, Help, Version or BadUsage): lists the paths by the same
// rules as a drop (or the folder scan with --recursive), previews the new names and renames, with
// the rename run's guarantees. Prints "old → new" on `out` for each rename made and, in a dry run,
// each file that would change; a dry run prints each row the preview marks as a conflict as
// "old → new: reason" on `err`. Each failure goes to `err` as "path: reason", and so does each
// entry a scan skips. Returns the exit code: 0 when everything succeeded (or would), 1 when
// anything failed or was skipped (or would fail), 2 on bad usage. Needs a QCoreApplication, no more.
int RunCommandLine(const CommandLine& request, std::FILE* out, std::FILE* err);

} // namespace quillfern
