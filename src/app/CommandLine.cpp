#include "app/CommandLine.h"

#include "app/HistoryCommand.h"

#include "core/DropIntake.h"
#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/FolderScan.h"
#include "core/NarrowFs.h"
#include "core/PathStyle.h"
#include "core/PlatformError.h"
#include "core/Preview.h"
#include "core/RenameRun.h"
#include "core/Services.h"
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

void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

std::optional<CaseMode> CaseModeNamed(const QString& name)
{
    if (name == QLatin1String("upper"))
        return CaseMode::UpperCase;
    if (name == QLatin1String("lower"))
        return CaseMode::LowerCase;
    if (name == QLatin1String("proper"))
        return CaseMode::ProperCase;
    if (name == QLatin1String("sentence"))
        return CaseMode::SentenceCase;
    return std::nullopt;
}

// Boxes of the code below (the folder scan's own trap) have no one to answer them: their text
// goes to the error stream, and they count as failures.
class ConsoleDialogs final : public Dialogs {
public:
    explicit ConsoleDialogs(std::FILE* err) : err_(err) {}

    int MsgBox(const QString& text, int style, const QString&) override
    {
        ++shown;
        Print(err_, DisplayText(text) + u'\n');
        return (style & 0xF) == MsgStyle::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
    }
    QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
    QString ShowOpen(const FileDialogConfig&) override { return {}; }
    QString BrowseFolder(QWidget*, const QString&, const QString&) override { return {}; }

    int shown = 0;

private:
    std::FILE* err_;
};

QString RenameLine(const QString& path, const QString& newPath)
{
    return path + QStringLiteral(" \u2192 ") + newPath + u'\n';
}

// Each rename made goes to the output stream as the dry run shows it; each failure to the error
// stream with its path.
class PrintRenames final : public RenameObserver {
public:
    PrintRenames(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
    void Starting(int, int) override { told_ = false; }
    void Renamed(const QString& path, const QString& newPath) override
    {
        Print(out_, RenameLine(path, newPath));
        told_ = true;
    }
    void Failed(const QString& path, const QString&, const QString& description) override
    {
        Print(err_, path + QStringLiteral(": ") + description + u'\n');
        told_ = true;
    }
    // The current entry's outcome is printed: a failure reported now is not the entry's own.
    bool Told() const { return told_; }

private:
    std::FILE* out_;
    std::FILE* err_;
    bool told_ = false;
};

} // namespace

bool WantsCommandLineMode(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        if (a == QLatin1String("--"))
            return false;
        if (a == CaseOption || a.startsWith(CaseOption + u'=') || a == HelpOption || a == QLatin1String("-h")
            || a == DryRunOption || a == RecursiveOption || a == ExtOption || a.startsWith(ExtOption + u'=')
            || IsHistoryOption(a))
            return true;
    }
    return false;
}

CommandLine ParseCommandLine(const QStringList& arguments, const QString& workingFolder)
{
    if (std::optional<CommandLine> history = ParseHistoryCommand(arguments))
        return *history;
    CommandLine request;
    auto bad = [&request](const QString& error) {
        request.mode = CommandLine::Mode::BadUsage;
        request.error = error;
        return request;
    };
    bool caseGiven = false;
    bool extGiven = false;
    bool optionsEnded = false;
    const QDir here(workingFolder);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (optionsEnded || !a.startsWith(u'-') || a == QLatin1String("-")) {
            request.paths.append(QDir::cleanPath(here.absoluteFilePath(a)));
            continue;
        }
        auto value = [&](const QString& option, QString& into) {
            if (a.startsWith(option + u'=')) {
                into = a.mid(option.size() + 1);
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            into = arguments.at(++i);
            return true;
        };
        if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == HelpOption || a == QLatin1String("-h")) {
            request.mode = CommandLine::Mode::Help;
            return request;
        } else if (a == CaseOption || a.startsWith(CaseOption + u'=')) {
            QString name;
            if (!value(CaseOption, name))
                return bad(QStringLiteral("--case needs one of upper, lower, proper, sentence"));
            const std::optional<CaseMode> mode = CaseModeNamed(name);
            if (!mode)
                return bad(QStringLiteral("unknown case \"") + name + QStringLiteral("\" (upper, lower, proper, sentence)"));
            request.caseMode = *mode;
            caseGiven = true;
        } else if (a == DryRunOption) {
            request.dryRun = true;
        } else if (a == RecursiveOption) {
            request.recursive = true;
        } else if (a == ExtOption || a.startsWith(ExtOption + u'=')) {
            if (!value(ExtOption, request.extension) || request.extension.isEmpty())
                return bad(QStringLiteral("--ext needs an extension (txt, or * for every file)"));
            extGiven = true;
        } else {
            return bad(QStringLiteral("unknown option ") + a);
        }
    }

    if (!caseGiven) {
        if (request.dryRun || request.recursive || extGiven)
            return bad(QStringLiteral("--dry-run, --recursive and --ext need --case"));
        request.mode = CommandLine::Mode::Window;
        return request;
    }
    if (request.recursive != extGiven)
        return bad(QStringLiteral("--recursive and --ext go together"));
    if (request.paths.isEmpty())
        return bad(QStringLiteral("no path given"));
    request.mode = CommandLine::Mode::Rename;
    return request;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: quillfern [PATH...]\n"
        "       quillfern --case upper|lower|proper|sentence [--dry-run] [--recursive --ext EXT] PATH...\n"
        "       quillfern --undo | --redo | --history\n"
        "\n"
        "Without --case, opens the window with the files at PATH listed, as if dropped on it.\n"
        "\n"
        "  --case MODE    change the case of the file names to MODE, without a window\n"
        "  --dry-run      print \"old \u2192 new\" for each file and rename nothing\n"
        "  --recursive    take every file with extension EXT in the folder trees at PATH\n"
        "  --ext EXT      the extension for --recursive (txt, or * for every file)\n"
        "  --help         print this text\n")
        + HistoryUsage() + QStringLiteral(
        "\n"
        "A file is taken as dropping it on the window would take it; a folder gives every file below\n"
        "it. Only the name part changes, and a rename never replaces another file. Each rename is\n"
        "printed as \"old \u2192 new\", each failure as \"path: reason\" on the error stream.\n"
        "Exit status: 0 all done, 1 something failed, 2 bad usage.\n")
        + HistoryNotes();
}

void StartWindow(MainWindow& window, const CommandLine& request)
{
    window.RunStartUp();
    if (!request.paths.isEmpty())
        window.DropFiles(request.paths);
}

int RunCommandLine(const CommandLine& request, std::FILE* out, std::FILE* err)
{
    switch (request.mode) {
    case CommandLine::Mode::Help:
        Print(out, UsageText());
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

    NarrowFs& fs = NarrowFs::Host();
    ConsoleDialogs dialogs(err);
    FileList files;
    FileList preview;
    int failures = 0;

    // A path that cannot be queried is a failure here, where a drop would leave it out quietly.
    QStringList admitted;
    for (const QString& path : request.paths) {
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

    if (request.recursive) {
        for (const QString& folder : std::as_const(admitted)) {
            Trap trap([&](const QString& description, int) {
                Print(err, folder + QStringLiteral(": ") + description + u'\n');
                ++failures;
            });
            QStringList folders{folder == QString(Sep) ? folder : folder + Sep};
            FolderListings listings(QStringLiteral("*.") + ExtensionOfAnswer(request.extension));
            CollectSubFolders(folders, true, dialogs, &listings);
            AddFolderFiles(folders, listings.Pattern(), files, fs, trap, WhenUnsure::Take, &listings);
        }
    } else {
        AdmitDroppedPaths(admitted, files, fs, dialogs);
    }
    failures += dialogs.shown;

    RefreshPreview(files, preview, request.caseMode);

    if (request.dryRun) {
        const int n = files.Count();
        for (int i = 1; i <= n; ++i)
            Print(out, RenameLine(files.Text(i), preview.Text(i)));
    } else {
        // Failures of the rename itself are printed with their path; anything else (the journal
        // too) on its own.
        MarkCommandLineChanges(request.caseMode);
        PrintRenames printer(out, err);
        Trap trap([&](const QString& description, int step) {
            if (step != 116 || printer.Told())
                Print(err, QStringLiteral("quillfern: ") + description + u'\n');
        });
        failures += RenameListedFiles(files, preview, fs, trap, &printer);
    }
    std::fflush(out);
    std::fflush(err);
    return failures == 0 ? 0 : 1;
}

} // namespace quillfern
