#include "BuildConfig.h"
#include "platform/Services.h"
#include "shell/Appearance.h"
#include "shell/window/Form1.h"
#include "shell/window/StartUp.h"

#include <QApplication>
#include <QScreen>

#include <unistd.h>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ProductName);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(BuildConfig::AppId));
    QApplication::setWindowIcon(AppIcon());

    QtDialogs dialogs;
    DesktopOpener opener;
    QtRandom random;
    ScreenPointer pointer;
    Services services{dialogs, opener, random, pointer};

    Form1 form(services, QCoreApplication::applicationDirPath());
    // Closing the window ends the process at once, even while a scan is yielding.
    form.SetUnloadAction([] { ::_exit(0); });
    form.Form_Load();
    if (QScreen* screen = form.screen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    form.show();
    return app.exec();
}
