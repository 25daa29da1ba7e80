#include "app/CommandLine.h"

#include "app/ConsoleOutput.h"

#include "BuildConfig.h"
#include "app/HistoryCommand.h"
#include "core/run/ConflictCheck.h"
#include "core/intake/DropIntake.h"
#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/intake/FolderScan.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PathStyle.h"
#include "core/fs/PlatformError.h"
#include "core/naming/Preview.h"
#include "core/journal/RenameJournal.h"
#include "core/run/RenameRun.h"
#include "core/run/RunSteps.h"
#include "core/Services.h"
#include "core/fs/TemporaryName.h"
#include "window/MainWindow.h"

#include <QDir>

#include <optional>

namespace quillfern {

namespace {

constexpr QChar Sep = QChar(Separator(HostPathStyle()));

const QString CaseOption = QStringLiteral("--case");
const QString ExtOption = QStringLiteral("--ext");
const QString DryRunOption = QStringLiteral("--dry-run");
const QString RecursiveOption = QStringLiteral("--recursive");
const QString HelpOption = QStringLiteral("--help");
const QString ScopeOption = QStringLiteral("--scope");
const QString VersionOption = QStringLiteral("--version");

// Qt's own options, which a window run takes out of the arguments itself.
bool IsToolkitOption(const QString& a)
{
    static const QLatin1StringView options[] = {QLatin1StringView("-platform"), QLatin1StringView("-platformpluginpath"),
        QLatin1StringView("-platformtheme"), QLatin1StringView("-plugin"), QLatin1StringView("-qwindowgeometry"),
        QLatin1StringView("-qwindowicon"), QLatin1StringView("-qwindowtitle"), QLatin1StringView("-reverse"),
        QLatin1StringView("-session"), QLatin1StringView("-style"), QLatin1StringView("-stylesheet"),
        QLatin1StringView("-widgetcount"), QLatin1StringView("-display"), QLatin1StringView("-geometry"),
        QLatin1StringView("-name"), QLatin1StringView("-title"), QLatin1StringView("-visual"),
        QLatin1StringView("-nograb"), QLatin1StringView("-dograb"), QLatin1StringView("-sync")};
    for (QLatin1StringView option : options)
        if (a == option || a.startsWith(option + u'='))
            return true;
    return false;
}

// "upper, lower, proper, sentence": the words of a table, for messages and the usage.
template <class Rows>
QString WordsOf(const Rows& rows, QStringView separator)
{
    QString words;
    for (const auto& row : rows) {
        if (!words.isEmpty())
            words += separator;
        words += row.name;
    }
    return words;
}

// Boxes of the code below (the folder scan's own trap) have no one to answer them: their text
// goes to the error stream, and they count as failures.
class ConsoleDialogs final : public Dialogs {
public:
    explicit ConsoleDialogs(std::FILE* err) : err_(err) {}

    Answer MsgBox(const QString& text, BoxStyle style, const QString&) override
    {
        ++shown;
        Print(err_, DisplayText(text) + u'\n');
        return style.buttons == BoxButtons::YesNo ? Answer::No : Answer::Ok;
    }
    QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
    QString ShowOpen(const FileDialogConfig&) override { return {}; }
    QString BrowseFolder(QWidget*, const QString&, const QString&) override { return {}; }

    int shown = 0;

private:
    std::FILE* err_;
};

// Each entry a scan left out, on its own line; returns how many.
int PrintSkipped(std::FILE* err, const std::vector<ScanSkip>& skipped)
{
    for (const ScanSkip& s : skipped)
        Print(err, s.path + QStringLiteral(": skipped because ") + s.reason + u'\n');
    return int(skipped.size());
}

QString JournalLossLine(const QString& description)
{
    return QStringLiteral("quillfern: the journal could not be written (") + description
        + QStringLiteral("), so these renames cannot be undone\n");
}


} // namespace

bool WantsCommandLineMode(const QStringList& arguments)
{
    // Any option of ours, known or not, is answered without a window, so that bad usage is told
    // on a machine without a display too; only the toolkit's own options go to the window.
    for (const QString& a : arguments) {
        if (a == QLatin1String("--"))
            return false;
        if (a.startsWith(u'-') && a != QLatin1String("-") && !IsToolkitOption(a))
            return true;
    }
    return false;
}

namespace {

// What the options read so far asked for.
struct ParsedOptions {
    CommandLine request;
    bool caseGiven = false;
    bool extGiven = false;
    bool scopeGiven = false;
    bool finished = false; // --help or --version: nothing after it counts
};

// The value of the option at `i`: after its '=', or the next argument (then taken). False when
// there is none.
bool OptionValue(const QStringList& arguments, qsizetype& i, const QString& option, QString& into)
{
    const QString& a = arguments.at(i);
    if (a.startsWith(option + u'=')) {
        into = a.mid(option.size() + 1);
        return true;
    }
    if (i + 1 >= arguments.size())
        return false;
    into = arguments.at(++i);
    return true;
}

// The word after an option that names a row of a table (--case, --scope); "" or what is wrong.
template <class Rows, class Named, class Value>
QString TableWord(const QStringList& arguments, qsizetype& i, const QString& option, const QString& what, const Rows& rows,
    Named named, Value& into)
{
    QString name;
    if (!OptionValue(arguments, i, option, name))
        return option + QStringLiteral(" needs one of ") + WordsOf(rows, u", ");
    if (const auto found = named(name)) {
        into = *found;
        return QString();
    }
    return QStringLiteral("unknown ") + what + QStringLiteral(" \"") + name + QStringLiteral("\" (") + WordsOf(rows, u", ")
        + u')';
}

bool IsOption(const QString& a, const QString& option)
{
    return a == option || a.startsWith(option + u'=');
}

// Reads the option at `i` (its value may take the next argument); "" or what is wrong with it.
QString ReadOption(const QStringList& arguments, qsizetype& i, ParsedOptions& parsed)
{
    const QString& a = arguments.at(i);
    CommandLine& request = parsed.request;
    if (a == HelpOption || a == QLatin1String("-h")) {
        request.mode = CommandLine::Mode::Help;
        parsed.finished = true;
    } else if (a == VersionOption) {
        request.mode = CommandLine::Mode::Version;
        parsed.finished = true;
    } else if (IsOption(a, ScopeOption)) {
        parsed.scopeGiven = true;
        return TableWord(arguments, i, ScopeOption, QStringLiteral("scope"), NameScopes, NameScopeNamed, request.scope);
    } else if (IsOption(a, CaseOption)) {
        parsed.caseGiven = true;
        return TableWord(arguments, i, CaseOption, QStringLiteral("case"), CaseModes, CaseModeNamed, request.caseMode);
    } else if (a == DryRunOption) {
        request.dryRun = true;
    } else if (a == RecursiveOption) {
        request.recursive = true;
    } else if (IsOption(a, ExtOption)) {
        if (!OptionValue(arguments, i, ExtOption, request.extension) || request.extension.isEmpty())
            return QStringLiteral("--ext needs an extension (txt, or * for every file)");
        parsed.extGiven = true;
    } else {
        return QStringLiteral("unknown option ") + a;
    }
    return QString();
}

// What the options make together: a rename, or the window when no case was asked for; "" or
// what is wrong with them.
QString SettleMode(ParsedOptions& parsed)
{
    CommandLine& request = parsed.request;
    if (!parsed.caseGiven) {
        if (request.dryRun || request.recursive || parsed.extGiven || parsed.scopeGiven)
            return QStringLiteral("--dry-run, --recursive, --ext and --scope need --case");
        request.mode = CommandLine::Mode::Window;
        return QString();
    }
    if (request.recursive != parsed.extGiven)
        return QStringLiteral("--recursive and --ext go together");
    if (request.paths.isEmpty())
        return QStringLiteral("no path given");
    request.mode = CommandLine::Mode::Rename;
    return QString();
}

CommandLine BadUsage(CommandLine request, const QString& error)
{
    request.mode = CommandLine::Mode::BadUsage;
    request.error = error;
    return request;
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments, const QString& workingFolder)
{
    if (std::optional<CommandLine> history = ParseHistoryCommand(arguments))
        return *history;
    ParsedOptions parsed;
    bool optionsEnded = false;
    const QDir here(workingFolder);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (optionsEnded || !a.startsWith(u'-') || a == QLatin1String("-")) {
            // An empty argument would name the working folder itself.
            if (a.isEmpty())
                return BadUsage(parsed.request, QStringLiteral("an empty path names no file"));
            parsed.request.paths.append(QDir::cleanPath(here.absoluteFilePath(a)));
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (const QString error = ReadOption(arguments, i, parsed); !error.isEmpty()) {
            return BadUsage(parsed.request, error);
        } else if (parsed.finished) {
            return parsed.request;
        }
    }
    if (const QString error = SettleMode(parsed); !error.isEmpty())
        return BadUsage(parsed.request, error);
    return parsed.request;
}

QString UsageText()
{
    const QString modes = WordsOf(CaseModes, u"|");
    const QString scopes = WordsOf(NameScopes, u"|");
    QString scopeLines;
    for (const NameScopeRow& row : NameScopes)
        scopeLines += QStringLiteral("                   ") + row.name + QStringLiteral(": ") + row.optionText.toLower()
            + (row.scope == NameScope::Whole ? QStringLiteral(" (the default)\n") : QStringLiteral("\n"));
    return QStringLiteral("Usage: quillfern [PATH...]\n"
                          "       quillfern --case ")
        + modes + QStringLiteral(" [--scope ") + scopes + QStringLiteral("] [--dry-run]\n"
                                 "                 [--recursive --ext EXT[;EXT...]] PATH...\n"
                                 "       quillfern --undo | --redo | --history\n"
                                 "       quillfern --help | --version\n"
                                 "\n"
                                 "Without --case, opens the window with the files at PATH listed, as if dropped on it.\n"
                                 "\n"
                                 "  --case MODE      change the case of the file names to MODE, without a window\n"
                                 "  --scope PART     the part of each name that changes:\n")
        + scopeLines
        + QStringLiteral(
            "                   (the extension is the part after the last dot; \".profile\" has none)\n"
            "  --dry-run        print \"old \u2192 new\" for each file that would change and rename nothing;\n"
            "                   a file that could not be renamed is printed with its reason on the\n"
            "                   error stream, and the exit status is then 1\n"
            "  --recursive      take every file with extension EXT in the folder trees at PATH\n"
            "  --ext EXT        the extensions for --recursive (txt, jpg;jpeg, or * for every file)\n"
            "  --help           print this text\n"
            "  --version        print the program's version\n")
        + HistoryUsage()
        + QStringLiteral(
            "\n"
            "A file is taken as dropping it on the window would take it; a folder gives every file below\n"
            "it. Only the name part changes, and a rename never replaces another file. Each rename is\n"
            "printed as \"old \u2192 new\", each failure as \"path: reason\" on the error stream.\n"
            "Exit status: 0 all done, 1 something failed (or would fail), 2 bad usage.\n")
        + HistoryNotes();
}

void StartWindow(MainWindow& window, const CommandLine& request)
{
    window.RunStartUp();
    if (!request.paths.isEmpty())
        window.OpenPaths(request.paths);
}

void RepairBeforeCommandLineChange(std::FILE* err)
{
    QStringList repairs;
    try {
        repairs = journal::RepairUnfinished(NarrowFs::Host());
    } catch (...) {
        // The journal is a help, never a reason not to run.
    }
    if (!repairs.isEmpty())
        Print(err, QStringLiteral("quillfern: ") + journal::RepairMessage(repairs).replace(QStringLiteral("\r\n"), QStringLiteral("\n  ")) + u'\n');
}

namespace {

// The paths that can be queried; each that cannot is printed with its reason and counted.
QStringList AdmitPaths(const CommandLine& request, NarrowFs& fs, std::FILE* err, int& failures)
{
    // A path that cannot be queried is a failure here, where a drop would leave it out quietly.
    QStringList admitted;
    for (const QString& path : request.paths) {
        if (IsProgramTemporaryName(QStringView(path).mid(path.lastIndexOf(Sep) + 1))) {
            Print(err, path + QStringLiteral(": skipped because it is the temporary name of a file left half renamed\n"));
            ++failures;
            continue;
        }
        try {
            const int attributes = fs.GetAttr(path);
            if (request.recursive && !(attributes & Attr::Directory))
                throw PlatformError(ErrNo::PathNotFound, QStringLiteral("Not a directory"));
            admitted.append(path);
        } catch (...) {
            Print(err, path + QStringLiteral(": ") + CurrentFailureDescription(std::current_exception()) + u'\n');
            ++failures;
        }
    }
    return admitted;
}

// Lists the files of the admitted paths: every file of the extensions asked for in each folder
// tree, or each path as a drop takes it. What is left out is printed and counted.
void ListFiles(const CommandLine& request, const QStringList& admitted, FileList& files, NarrowFs& fs, ConsoleDialogs& dialogs,
    std::FILE* err, int& failures)
{
    if (!request.recursive) {
        std::vector<ScanSkip> skipped;
        AdmitDroppedPaths(admitted, files, fs, dialogs, ErrorLocation::FolderScan, {}, &skipped);
        failures += PrintSkipped(err, skipped);
        return;
    }
    for (const QString& folder : admitted) {
        Trap trap([&](const QString& description, int) {
            Print(err, folder + QStringLiteral(": ") + description + u'\n');
            ++failures;
        });
        QStringList folders{folder == QString(Sep) ? folder : folder + Sep};
        const QStringList patterns = PatternsOfAnswer(request.extension);
        FolderListings listings(patterns.first());
        CollectSubFolders(folders, true, dialogs, ErrorLocation::FolderScan, &listings);
        for (const QString& sub : std::as_const(folders))
            for (const QString& pattern : patterns)
                AddFolderFiles(QStringList{sub}, pattern, files, fs, trap, WhenUnsure::Take,
                    pattern == listings.Pattern() ? &listings : nullptr);
        failures += PrintSkipped(err, listings.Skipped());
    }
}

// What the window's preview marks, told line by line: a file that would keep its name is not a
// rename, and a conflict is a rename that would fail. Returns the conflicts.
int PrintDryRun(const FileList& files, NarrowFs& fs, std::FILE* out, std::FILE* err)
{
    int failures = 0;
    const QStringList sources = files.Texts();
    const QStringList targets = files.NewPaths();
    const ConflictReport report = CheckConflicts(sources, targets, fs.codePage());
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const RowMark mark = report.marks[std::size_t(i)];
        if (mark == RowMark::Changes) {
            Print(out, RenameLine(sources[i], targets[i]));
        } else if (IsConflict(mark)) {
            Print(err, sources[i] + QStringLiteral(" \u2192 ") + targets[i] + QStringLiteral(": ") + MarkReason(mark) + u'\n');
            ++failures;
        }
    }
    return failures;
}

// Renames the listed files, each rename printed; returns the failures.
int RenameAndPrint(const CommandLine& request, const FileList& files, NarrowFs& fs, std::FILE* out,
    std::FILE* err)
{
    // Failures of the rename itself are printed with their path; anything else (the journal
    // too) on its own.
    MarkCommandLineChanges(request.caseMode, request.scope);
    PrintRenames printer(out, err);
    Trap trap([&](const QString& description, int step) {
        // Opening the journal, writing it on (after the entry's own outcome) and ending it
        // are the journal's steps.
        const bool rename = step == RunStep::kRename;
        if (step == RunStep::kCountAndOpenJournal || step == RunStep::kEndJournal || (rename && printer.Told()))
            Print(err, JournalLossLine(description));
        else if (!rename)
            Print(err, QStringLiteral("quillfern: ") + description + u'\n');
    });
    return RenameListedFiles(files, fs, trap, &printer);
}

} // namespace

int RunCommandLine(const CommandLine& request, std::FILE* out, std::FILE* err)
{
    switch (request.mode) {
    case CommandLine::Mode::Help:
        Print(out, UsageText());
        return 0;
    case CommandLine::Mode::Version:
        Print(out, QStringLiteral("quillfern ") + QString::fromLatin1(BuildConfig::Version) + u'\n');
        return 0;
    case CommandLine::Mode::BadUsage:
    case CommandLine::Mode::Window:
        Print(err, QStringLiteral("quillfern: ") + request.error + QStringLiteral("\n\n") + UsageText());
        return 2;
    case CommandLine::Mode::Rename:
        break;
    case CommandLine::Mode::History:
        return RunHistoryCommand(request, out, err);
    }

    if (!request.dryRun)
        RepairBeforeCommandLineChange(err);

    NarrowFs& fs = NarrowFs::Host();
    fs.RecordNoSessionRenames();
    ConsoleDialogs dialogs(err);
    FileList files;
    int failures = 0;
    const QStringList admitted = AdmitPaths(request, fs, err, failures);
    ListFiles(request, admitted, files, fs, dialogs, err, failures);
    failures += dialogs.shown;

    RefreshPreview(files, request.caseMode, request.scope);
    if (request.dryRun)
        failures += PrintDryRun(files, fs, out, err);
    else
        failures += RenameAndPrint(request, files, fs, out, err);
    std::fflush(out);
    std::fflush(err);
    return failures == 0 ? 0 : 1;
}

} // namespace quillfern
