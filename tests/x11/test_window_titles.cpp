// Runs on a real X server (registered under xvfb-run): the titles of the program's boxes and
// dialogs and the main window's size limits as the window system reports them, after the real
// start-up has run.
#include "core/intake/FolderScan.h"
#include "core/Services.h"
#include "core/ErrorTrap.h"
#include "window/MainWindow.h"
#include "support/WindowFixture.h"
#include "ui/ListView.h"
#include "ui/QtServices.h"
#include "window/AddFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>

namespace {

// The title properties of a window as the X server holds them: WM_NAME and _NET_WM_NAME.
struct WindowNames {
    QString wmName;
    QString netWmName;
};

// Finds the line `NAME(TYPE) = "value"` in xprop output and returns the text between the quotes.
// For example, `WM_NAME(STRING) = "Quillfern"` gives Quillfern. If no line matches, it returns
// "<absent>".
QString Property(const QString& xpropOutput, const QString& name)
{
    // The name is escaped and anchored at the start of a line, with MultilineOption letting ^ and
    // $ match on each line. Because of the anchor, asking for WM_NAME cannot match the
    // _NET_WM_NAME line.
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(name)
            + QStringLiteral(R"re(\([A-Z0-9_]+\) = "(.*)"$)re"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(xpropOutput);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<absent>");
}

// Runs xprop repeatedly for up to about five seconds, 50 ms apart, until WM_NAME shows up, then
// returns the last reading. _NET_WM_NAME is not waited for and may still read "<absent>".
WindowNames NamesOf(WId window)
{
    WindowNames names;
    QElapsedTimer timer;
    timer.start();
    do {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_NAME"),
                                                QStringLiteral("_NET_WM_NAME")});
        // The output is read whether or not xprop finished within the five seconds. A hung run
        // simply yields "<absent>" values and another try.
        xprop.waitForFinished(5000);
        const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
        names = {Property(out, QStringLiteral("WM_NAME")), Property(out, QStringLiteral("_NET_WM_NAME"))};
        if (names.wmName != QLatin1String("<absent>"))
            break;
        QThread::msleep(50);
    } while (timer.elapsed() < 5000);
    return names;
}

// Reads the names of the next modal window once it is up, then closes it.
void WhenShown(std::function<void(QWidget*)> close, WindowNames& seen)
{
    // The timer lives on the heap so it outlives this call. It is polled from inside the modal
    // event loop that the caller's show step enters, and it deletes itself after its one
    // successful run.
    auto* timer = new QTimer;
    timer->setInterval(20);
    // `seen` is captured by reference, so the caller's variable must still exist when the modal
    // window appears.
    QObject::connect(timer, &QTimer::timeout, [timer, close, &seen] {
        QWidget* modal = QApplication::activeModalWidget();
        // Ticks before the modal window exists or is visible do nothing, so polling continues
        // every 20 ms.
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        // Lets pending window events run before asking the X server, so the window has been
        // created there and titled.
        QCoreApplication::processEvents();
        seen = NamesOf(modal->winId());
        // Closing the modal window ends its event loop, which lets the caller's blocking show step
        // return.
        close(modal);
    });
    timer->start();
}

} // namespace

class WindowTitles : public WindowTest {};

TEST_F(WindowTitles, BoxesAndDialogsCarryExactlyTheirTitlesOnTheXServer)
{
    // Skips the test unless Qt runs on the X11 platform, because the titles are read with xprop
    // from the X server.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (this test is run under xvfb-run), platform is "
                     << QGuiApplication::platformName().toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xprop is not installed (scripts/install-deps brings x11-utils)";

    // The real services and the real start-up, which sets the application title.
    QtDialogs dialogs;
    RecordingOpener opener;
    FixedRandom random;
    FixedPointer pointer;
    Services services{dialogs, opener, random, pointer};
    MainWindow window(services, install.path());
    window.SetUnloadAction([] {});
    window.RunStartUp();
    window.show();
    // The window must be exposed before winId() names a window that xprop can query.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const WindowNames main = NamesOf(window.winId());
    EXPECT_EQ(main.wmName, QStringLiteral("Quillfern"));
    EXPECT_EQ(main.netWmName, QStringLiteral("Quillfern"));

    // Assumes the modal widget is a QMessageBox that has an Ok button.
    auto clickOk = [](QWidget* w) { static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); };
    const struct {
        const char* what;
        std::function<void()> show;
        std::function<void(QWidget*)> close;
        QString title;
    } cases[] = {
        {"error box", [&] { ErrorBox(dialogs, QStringLiteral("File exists"), ErrorLocation::StartChanging, 116); },
            clickOk, QStringLiteral("Application Error")},
        {"box without a title of its own", [&] { dialogs.MsgBox(QStringLiteral("Done."), BoxStyle{}, {}); },
            clickOk, QStringLiteral("Quillfern")},
        {"folder browser", [&] { dialogs.BrowseFolder(&window, FolderPrompt, files.path()); },
            [](QWidget* w) { static_cast<QDialog*>(w)->reject(); }, QStringLiteral("Please select folder:")},
    };
    // Each case arms WhenShown before calling show, because show blocks in a modal loop until the
    // window is closed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These placeholders stay in place if the modal window never appears, which makes that
        // failure clear.
        WindowNames seen{QStringLiteral("<never shown>"), QStringLiteral("<never shown>")};
        WhenShown(c.close, seen);
        c.show();
        EXPECT_EQ(seen.wmName, c.title);
        EXPECT_EQ(seen.netWmName, c.title);
    }
}

class WindowHints : public WindowTest {};

TEST_F(WindowHints, TheSkinnedWindowMayGrowButNeverShrinkBelowItsLayout)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (this test is run under xvfb-run), platform is "
                     << QGuiApplication::platformName().toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xprop is not installed (scripts/install-deps brings x11-utils)";

    // With the skin, whose rules once fixed the window at its first size.
    InstallResource(QStringLiteral("x/o.cjs"));
    QtDialogs dialogs;
    RecordingOpener opener;
    FixedRandom random;
    FixedPointer pointer;
    Services services{dialogs, opener, random, pointer};
    MainWindow window(services, install.path());
    window.SetUnloadAction([] {});
    window.RunStartUp();
    // If the skin did not load, the hint checks below would test the plain window instead.
    ASSERT_TRUE(window.Skin().Loaded()) << "the skin was not applied";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // WM_NORMAL_HINTS carries the size limits the program gives the window manager.
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("WM_NORMAL_HINTS")});
    ASSERT_TRUE(xprop.waitForFinished(5000));
    const QString hints = QString::fromUtf8(xprop.readAllStandardOutput());
    const QSize size = window.size();
    // The minimum size must equal the size after start-up, while the maximum must not equal it, so
    // the window can grow.
    EXPECT_TRUE(hints.contains(QStringLiteral("program specified minimum size: %1 by %2").arg(size.width()).arg(size.height())))
        << hints.toStdString();
    EXPECT_FALSE(hints.contains(QStringLiteral("program specified maximum size: %1 by %2").arg(size.width()).arg(size.height())))
        << "the window must not be fixed at its size: " << hints.toStdString();

    window.resize(size + QSize(200, 100));
    // Resizing happens asynchronously on X, so the new size is waited for rather than checked at
    // once.
    QTRY_COMPARE(window.size(), size + QSize(200, 100));
    // After growing by 200 pixels, the file view and the start-changing button must end up the
    // same width.
    EXPECT_EQ(window.FileView().width() - window.StartChangingButton().width(), 0) << "the lists and buttons widen alike";
}
