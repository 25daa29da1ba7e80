#include "core/Services.h"

#include "core/PlatformError.h"

#include <QCoreApplication>

namespace quillfern {

bool Dialogs::EntryErrorBox(const QString& text, int style, const QString& title, const QString&, bool)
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
        const QString& first = selectedPaths.front();
        const qsizetype cut = first.lastIndexOf(u'/');
        result = cut > 0 ? first.left(cut) : QStringLiteral("/");
        for (const QString& path : selectedPaths)
            result += QChar(u'\0') + path.mid(path.lastIndexOf(u'/') + 1);
    }
    // The buffer also holds the terminating NUL.
    if (result.size() + 1 > capacity)
        throw PlatformError(ErrNo::SelectionTooLarge,
            QStringLiteral("The FileName buffer is too small to store the selected file name(s)."));
    return result;
}

namespace {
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
