#include "core/Services.h"

#include "core/fs/PlatformError.h"

#include <QCoreApplication>

namespace quillfern {

bool Dialogs::EntryErrorBox(const QString& text, BoxStyle style, const QString& title, const QString&, bool)
{
    MsgBox(text, style, title);
    return false;
}

void Dialogs::RunSummary(const QString&, const QStringList&) {}

QString ComposeDialogFileName(const QStringList& selectedPaths, int capacity)
{
    QString result;
    if (selectedPaths.size() == 1) {
        result = selectedPaths.front();
    } else if (selectedPaths.size() > 1) {
        // The folder is the deepest one holding every selected file, and each name is the rest of
        // its path below it: a bare name when all lie in one folder, and still the exact file when
        // they do not (names typed with folders, or full paths from several folders).
        QString common = selectedPaths.front().left(selectedPaths.front().lastIndexOf(u'/') + 1);
        for (const QString& path : selectedPaths) {
            while (!common.isEmpty() && !path.startsWith(common))
                common.truncate(common.size() > 1 ? common.lastIndexOf(u'/', common.size() - 2) + 1 : 0);
        }
        if (common.isEmpty())
            throw PlatformError(ErrNo::BadFileName,
                QStringLiteral("The selected files share no folder; please add them one folder at a time."));
        result = common.size() > 1 ? common.left(common.size() - 1) : common;
        for (const QString& path : selectedPaths)
            result += QChar(u'\0') + path.mid(common.size());
    }
    // The buffer also holds the terminating NUL.
    if (result.size() + 1 > capacity)
        throw PlatformError(ErrNo::SelectionTooLarge,
            QStringLiteral("The FileName buffer is too small to store the selected file name(s)."));
    return result;
}

namespace {
// Kept here rather than as Qt's application display name: the X11 platform appends that name to
// every window title that does not already end with it, which would change every box's title.
QString& StoredTitle()
{
    static QString title;
    return title;
}
} // namespace

QString ApplicationTitle()
{
    const QString& title = StoredTitle();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

void SetApplicationTitle(const QString& title)
{
    StoredTitle() = title;
}

QString DisplayText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

} // namespace quillfern
