#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace quillfern {

// What a message box was answered with.
enum class Answer { Ok, Yes, No };

// The buttons of a message box.
enum class BoxButtons { OkOnly, YesNo };
// The icon beside a message box's text.
enum class BoxIcon { None, Question, Exclamation };

// How a message box looks: its buttons, its icon, and whether No (not Yes) answers Return. The
// error box is OK only with the warning icon.
struct BoxStyle {
    BoxButtons buttons = BoxButtons::OkOnly;
    BoxIcon icon = BoxIcon::None;
    bool noIsDefault = false;
    friend bool operator==(const BoxStyle&, const BoxStyle&) = default;
};

// Configuration of the file-open dialog, set before each use.
struct FileDialogConfig {
    QString FileName;
    QString DialogTitle;
    QString Filter;      // "Name|pattern|Name|pattern|"
};

// The modal dialogs: the only services that wait on a person. Tests script them.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a message box; an empty title means the application title.
    virtual Answer MsgBox(const QString& text, BoxStyle style = {}, const QString& title = {}) = 0;
    // Shows an input box; returns the answer, or "" when the user cancels.
    virtual QString InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) = 0;
    // Shows the file-open dialog; returns its FileName: "" (cancel), one path, or the folder and
    // the names joined by NUL characters. Throws PlatformError 20476 when the selection does not
    // fit the dialog's file-name buffer.
    virtual QString ShowOpen(const FileDialogConfig& config) = 0;
    // Shows the folder browser preselected on `initialFolder`; returns the folder or "" (cancel).
    virtual QString BrowseFolder(QWidget* owner, const QString& prompt, const QString& initialFolder) = 0;

    // The error box for one entry of a run: the text, title and style of MsgBox, plus the entry's
    // file and target behind "Show Details...", and, when `offerQuiet`, the check box
    // QuietErrorsText. Returns true when the user ticked it. Without a window of its own a
    // service shows the plain box.
    virtual bool EntryErrorBox(const QString& text, BoxStyle style, const QString& title, const QString& details,
        bool offerQuiet);
    // After a run that had failures: the counts ("N renamed, M failed") and one line per failure,
    // as selectable text the user can copy. Without a window of its own a service shows nothing.
    virtual void RunSummary(const QString& counts, const QStringList& failures);
};

inline const QString QuietErrorsText = QStringLiteral("Do not show further errors in this run");

// Opens a folder or a web address with the desktop's handler; never through a command line.
class Opener {
public:
    virtual ~Opener() = default;
    virtual bool OpenUrl(const QUrl& url) = 0;
};

// The pseudo-random generator (seeded from the timer) for the occasional home-page visit.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void SeedRandom(double seed) = 0;
    virtual double NextRandom() = 0; // in [0, 1)
};

// Where the mouse pointer is on the screen, in pixels.
class PointerSource {
public:
    virtual ~PointerSource() = default;
    virtual QPoint CursorPos() = 0;
};

struct Services {
    Dialogs& dialogs;
    Opener& opener;
    RandomSource& random;
    PointerSource& pointer;
};

// The dialog's file-name buffer holds this many characters; a larger selection is refused.
inline constexpr int FileDialogBufferChars = 32767;

// The FileName the file-open dialog returns for a selection of full paths: "" for none, the path
// for one, otherwise the deepest folder holding them all, then each file's path below that folder
// (its bare name when all share one folder), NUL-separated; joining the folder, "/" and a name
// always gives that file's full path. Throws 20476 when the result (with its terminating NUL)
// does not fit `capacity` characters.
QString ComposeDialogFileName(const QStringList& selectedPaths, int capacity = FileDialogBufferChars);

// The application title: the caption of message boxes that name none of their own (the
// application name until one is set).
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// A message-box text with each "\r\n", "\r" or "\n" shown as one line break.
QString DisplayText(const QString& text);

} // namespace quillfern
