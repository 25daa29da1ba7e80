#include "BuildConfig.h"
#include "app/CommandLine.h"
#include "ui/Artwork.h"
#include "ui/QtServices.h"
#include "window/MainWindow.h"
#include "window/StartUp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace quillfern;

namespace {

QStringList ArgumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    return arguments;
}

// Without a window: no display is needed and no widget code runs.
int RunWithoutWindow(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProductName);
    const CommandLine request = ParseCommandLine(ArgumentsOf(argc, argv), QDir::currentPath());
    const int status = RunCommandLine(request, stdout, stderr);
    // The journal is finished and the output flushed; tearing down the caches of a run over a
    // large tree would only add to the time the shell waits.
    std::fflush(nullptr);
    std::_Exit(status);
}

// A benchmark aid: with QUILLFERN_EXIT_AFTER_SHOWN=1 the event loop ends once the main window has
// been painted for the first time, so a timer can measure start-up as a whole process.
class QuitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so the painted frame is flushed to the screen first.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    if (WantsCommandLineMode(ArgumentsOf(argc, argv)))
        return RunWithoutWindow(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(ProductName);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(BuildConfig::AppId));
    QApplication::setWindowIcon(AppIcon());

    // Qt has taken its own options out; what is left are paths to open.
    const CommandLine request = ParseCommandLine(QCoreApplication::arguments().mid(1), QDir::currentPath());
    if (request.mode != CommandLine::Mode::Window)
        return RunCommandLine(request, stdout, stderr);

    // Work that start-up will need begins now, beside the window's construction.
    PrepareStartUp(QCoreApplication::applicationDirPath());

    QtDialogs dialogs;
    DesktopOpener opener;
    QtRandom random;
    ScreenPointer pointer;
    Services services{dialogs, opener, random, pointer};

    MainWindow window(services, QCoreApplication::applicationDirPath());
    // Closing the window ends the process at once, even while a scan is yielding; only a sample
    // copy still being synced is let finish, so that no half-made copy is left behind.
    window.SetUnloadAction([] {
        FinishStartUp();
        std::_Exit(0);
    });
    StartWindow(window, request);
    if (QScreen* screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    QuitAfterFirstPaint quitAfterFirstPaint;
    if (qEnvironmentVariableIntValue("QUILLFERN_EXIT_AFTER_SHOWN") == 1)
        window.installEventFilter(&quitAfterFirstPaint);
    window.show();
    const int status = app.exec();
    FinishStartUp();
    return status;
}
