/*
 * Turns --undo, --redo and --history into work on the rename journal. ParseHistoryCommand accepts
 * such an option only when it comes before any "--" and stands alone. RunHistoryCommand first
 * marks the journal's maker as the command line, then either lists the kept changes or reads the
 * next reversal and replays it through ReverseReadChange, with a PrintRenames observer printing
 * each entry. It flushes both streams before returning the exit code: 0, or 1 when anything
 * failed, was refused or moved on, or there was nothing to turn back.
 */
#include "app/HistoryCommand.h"

#include "app/ConsoleOutput.h"

#include "core/journal/ChangeAbout.h"
#include "core/ErrorTrap.h"
#include "core/fs/NarrowFs.h"
#include "core/journal/RenameJournal.h"
#include "core/run/RenameRun.h"
#include "core/run/RunSteps.h"
#include "core/run/UndoChange.h"

#include <QDateTime>

#include <algorithm>

namespace quillfern {

namespace {

const QString UndoOption = QStringLiteral("--undo");
const QString RedoOption = QStringLiteral("--redo");
const QString HistoryOption = QStringLiteral("--history");

// Milliseconds since the epoch, shown in local time as day, short month, year and 24-hour time.
QString When(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("d MMM yyyy HH:mm"));
}


// Reading the next reversal may throw; that failure is printed with the program prefix and gives 1
// before anything is renamed.
int Reverse(ReverseWhat what, std::FILE* out, std::FILE* err)
{
    const bool undo = what == ReverseWhat::Undo;
    int failures = 0;
    std::optional<ReadReversal> read;
    try {
        read = ReadNextReversal(what);
    } catch (...) {
        Print(err, QStringLiteral("quillfern: ") + CurrentFailureDescription(std::current_exception()) + u'\n');
        return 1;
    }
    // No recorded change to turn back also exits with 1.
    if (!read) {
        Print(err, undo ? QStringLiteral("quillfern: nothing to undo\n") : QStringLiteral("quillfern: nothing to redo\n"));
        return 1;
    }
    const ReversalPlan* plan = &read->plan;
    // The heading reads "<reversal name>, made from <source>", then " on <time>" when the change's
    // make time is known and positive, then " (<folder>)" when the plan has a folder, and ends
    // with a colon.
    QString heading = ReversalName(what, *plan) + QStringLiteral(", made from ") + journal::WhereFrom(plan->about);
    if (plan->about && plan->about->madeMs > 0)
        heading += QStringLiteral(" on ") + When(plan->about->madeMs);
    if (!plan->folder.isEmpty())
        heading += QStringLiteral(" (") + plan->folder + u')';
    Print(out, heading + QStringLiteral(":\n"));

    PrintRenames printer(out, err);
    // An entry's own failures are printed with their path.
    Trap trap([&](const QString& description, int step) {
        // A failure outside an entry, or one reported after the current entry already printed its
        // outcome (so not the entry's own), is printed here and counted. An entry's own failure is
        // left to the printer, which prints it with its path.
        if (step != RunStep::kReverseEntry || printer.Told()) {
            Print(err, QStringLiteral("quillfern: ") + description + u'\n');
            ++failures;
        }
    });
    // Nothing follows a stale name after this process's renames (see RecordNoSessionRenames).
    NarrowFs::Host().RecordNoSessionRenames();
    // The change is moved out of `read`, which is not used afterwards.
    const Reversal reversal = ReverseReadChange(NarrowFs::Host(), trap, what, &printer, std::move(read->change));
    Print(out, ReversalOutcome(what, reversal) + u'\n');
    // Entries the plan held but did not rename; for example, a total of 5 with 3 renamed gives 2
    // refused, and the exit code is 1.
    const int refused = reversal.total - int(reversal.renamed.size());
    return failures + refused > 0 || reversal.movedOn || !reversal.found ? 1 : 0;
}

// Lists every kept change newest first, with a message and exit 0 when there are none.
int History(std::FILE* out)
{
    const std::vector<journal::Change> changes = journal::ReadAll();
    if (changes.empty()) {
        Print(out, QStringLiteral("No changes are kept.\n"));
        return 0;
    }
    const std::optional<quint64> nextUndo = journal::NextToUndo();
    const std::optional<quint64> nextRedo = journal::NextToRedo();
    Print(out, QStringLiteral("Kept changes, newest first:\n"));
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        const journal::Change& c = *it;
        const std::optional<journal::About> about = journal::AboutChange(c.number);
        std::vector<journal::Entry> renamed;
        // Only entries that were done and really changed a name are counted and used for the
        // common folder.
        for (const journal::Entry& e : c.entries)
            if (e.state == journal::Entry::State::Done && e.NameChanged())
                renamed.push_back(e);
        QString what;
        switch (c.kind) {
        case journal::ChangeKind::Run:
            what = journal::WhatOf(about);
            break;
        case journal::ChangeKind::Undo:
            what = QStringLiteral("undo of #%1 (%2)").arg(c.inverts).arg(journal::WhatOf(about));
            break;
        case journal::ChangeKind::Redo:
            what = QStringLiteral("redo of #%1 (%2)").arg(c.inverts).arg(journal::WhatOf(about));
            break;
        }
        const int n = int(renamed.size());
        // The line reads number, time, source, description, "of" and file count. The time comes
        // from the About record's make time when that is positive, otherwise from when the change
        // started. The source is "unknown" when no About record exists, and one file is written as
        // "1 file".
        QString line = QStringLiteral("#%1  %2  %3  %4 of %5")
                           .arg(c.number)
                           .arg(When(about && about->madeMs > 0 ? about->madeMs : c.startedMs))
                           .arg(about ? (about->source == journal::Source::CommandLine ? QStringLiteral("command line")
                                                                                        : QStringLiteral("window"))
                                      : QStringLiteral("unknown"))
                           .arg(what)
                           .arg(n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n));
        // The folder is added only when the renamed entries share a non-empty folder.
        const QString folder = journal::CommonFolder(renamed);
        if (!folder.isEmpty())
            line += QStringLiteral(" in ") + folder;
        if (!c.finished)
            line += QStringLiteral("  [unfinished]");
        // Marks let a reader see which change the next --undo or --redo would take.
        if (nextUndo && *nextUndo == c.number)
            line += QStringLiteral("  [next --undo]");
        if (nextRedo && *nextRedo == c.number)
            line += QStringLiteral("  [next --redo]");
        Print(out, line + u'\n');
    }
    return 0;
}

} // namespace

bool IsHistoryOption(const QString& argument)
{
    return argument == UndoOption || argument == RedoOption || argument == HistoryOption;
}

std::optional<CommandLine> ParseHistoryCommand(const QStringList& arguments)
{
    // An option after "--" is a path, not a history option. When there is no "--", `end` is the
    // list's end and every found option lies before it.
    const auto given = std::find_if(arguments.begin(), arguments.end(), IsHistoryOption);
    const auto end = std::find(arguments.begin(), arguments.end(), QStringLiteral("--"));
    if (given == arguments.end() || given > end)
        return std::nullopt;
    CommandLine request;
    // Any other argument, "--" included, is bad usage; for example "--undo x" gives the error
    // "--undo takes no other argument".
    if (arguments.size() != 1) {
        request.mode = CommandLine::Mode::BadUsage;
        request.error = *given + QStringLiteral(" takes no other argument");
        return request;
    }
    request.mode = CommandLine::Mode::History;
    request.history = *given;
    return request;
}

int RunHistoryCommand(const CommandLine& request, std::FILE* out, std::FILE* err)
{
    // Set before the journal is read or written, so that a change this run records is marked as
    // the command line's.
    journal::SetMaker(journal::Source::CommandLine);
    int code = 0;
    if (request.history == HistoryOption)
        code = History(out);
    else
        code = Reverse(request.history == UndoOption ? ReverseWhat::Undo : ReverseWhat::Redo, out, err);
    std::fflush(out);
    std::fflush(err);
    return code;
}

void MarkCommandLineChanges(CaseMode mode, NameScope scope)
{
    // Both settings apply to changes recorded after this call, so it must run before the rename
    // run starts.
    journal::SetMaker(journal::Source::CommandLine);
    journal::SetNextWhat(journal::CaseWords(mode, scope));
}

QString HistoryUsage()
{
    // The option lines, to be placed inside the full usage text.
    return QStringLiteral(
        "  --undo         turn back the last change of names still in effect, as Ctrl+Z does in the\n"
        "                 window (also one made in the window); a file changed since is left alone\n"
        "  --redo         make the last change undone again, as Ctrl+Shift+Z does\n"
        "  --history      list the kept changes, newest first, and which one --undo and --redo take\n");
}

QString HistoryNotes()
{
    // Starts with a blank line, so that it follows the usage text as a separate paragraph.
    return QStringLiteral(
        "\n"
        "Every change of names is kept (the last 10 of the window and the last 10 of the command\n"
        "line). In the window, Edit > Undo (Ctrl+Z) and Edit > Redo (Ctrl+Shift+Z) name the change\n"
        "they turn back, and ask first when it was not made in that window. A preview row marked\n"
        "\u26a0 would take a name another file has or is listed twice; a rename never replaces\n"
        "another file. --undo and --redo exit with 1 when a file was refused (renamed, deleted or\n"
        "changed since), the work was stopped, or there was nothing to turn back.\n");
}

} // namespace quillfern
