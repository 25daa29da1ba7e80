#include "platform/Services.h"

#include <QCoreApplication>
#include <QGuiApplication>

// Placeholder until the Qt dialogs land.
QString ComposeDialogFileName(const QStringList& paths, int) { return paths.value(0); }
QString ApplicationTitle() { return QGuiApplication::applicationDisplayName(); }
void SetApplicationTitle(const QString& title) { QGuiApplication::setApplicationDisplayName(title); }
int QtDialogs::MsgBox(const QString&, int, const QString&) { return MsgAnswer::Ok; }
QString QtDialogs::InputBox(const QString&, const QString&, const QString&) { return {}; }
QString QtDialogs::ShowOpen(const FileDialogConfig&) { return {}; }
QString QtDialogs::BrowseFolder(QWidget*, const QString&, const QString&) { return {}; }
bool DesktopOpener::OpenUrl(const QUrl&) { return false; }
void QtRandom::Randomize(double) {}
double QtRandom::Rnd() { return 0.5; }
QPoint ScreenPointer::CursorPos() { return {}; }
QString DisplayText(const QString& text) { return text; }
