// Starts the real built program on a private X server and looks at its window from outside.
#include "support/Fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>


namespace {

constexpr int StartTimeoutMs = 20000;

// A virtual X server on a free display, ended with the object.
class VirtualDisplay {
public:
    bool Start()
    {
        // -displayfd: the server picks a free display and tells us its number when it is ready.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                  QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-dpi"),
                                                  QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server_.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!server_.canReadLine() && timer.elapsed() < StartTimeoutMs)
            server_.waitForReadyRead(200);
        bool ok = false;
        const int number = QString::fromLatin1(server_.readLine()).trimmed().toInt(&ok);
        if (!ok)
            return false;
        name_ = QStringLiteral(":%1").arg(number);
        return true;
    }

    ~VirtualDisplay()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000))
                server_.kill();
            server_.waitForFinished(2000);
        }
    }

    const QString& name() const { return name_; }

    // The `xwininfo -root -tree` listing of the display.
    QString Windows() const
    {
        QProcess info;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        info.setProcessEnvironment(env);
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        info.waitForFinished(5000);
        return QString::fromLocal8Bit(info.readAllStandardOutput());
    }

private:
    QProcess server_;
    QString name_;
};

} // namespace

TEST(ProgramSmoke, StartsShowsItsFixedWindowAndEndsWhenClosed)
{
    for (const char* tool : {"Xvfb", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps --tools brings xwininfo; xvfb comes by default)";
    const QString program = BuiltProgramFolder() + QStringLiteral("/quillfern");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb did not start";

    // A private settings folder: the program writes nothing of the user's.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QProcess quillfern;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    quillfern.setProcessEnvironment(env);
    quillfern.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quillfern.start(program, {});
    ASSERT_TRUE(quillfern.waitForStarted(5000));

    // The main window: caption "Quillfern", class "quillfern", client area 536 x 425 at 96 dpi
    // below its menu bar.
    static const QRegularExpression mainWindow(
        QStringLiteral(R"re("Quillfern": \("quillfern" "Quillfern"\)\s+(\d+)x(\d+)\+)re"));
    QRegularExpressionMatch found;
    QElapsedTimer timer;
    timer.start();
    // The window exists (unmapped) from the skin step on, before start-up stores the sample list,
    // so wait for both.
    auto configWritten = [&] { return !QDir(config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(); };
    while (!((found = mainWindow.match(display.Windows())).hasMatch() && configWritten())
        && timer.elapsed() < StartTimeoutMs) {
        ASSERT_EQ(quillfern.state(), QProcess::Running) << "the program ended by itself";
        QThread::msleep(100);
    }
    ASSERT_TRUE(found.hasMatch()) << display.Windows().toStdString();
    EXPECT_EQ(found.captured(1).toInt(), 536);
    // The client area's 425, and the menu bar above it.
    EXPECT_GT(found.captured(2).toInt(), 425);
    EXPECT_LT(found.captured(2).toInt(), 425 + 48);

    // The first start stored its sample list, in the private folder and nowhere else.
    EXPECT_TRUE(configWritten());

    // There is no window manager to pass a close request on, so the program is asked to end.
    quillfern.terminate();
    ASSERT_TRUE(quillfern.waitForFinished(10000)) << "still running after the request to end";
    EXPECT_EQ(quillfern.state(), QProcess::NotRunning);
    EXPECT_FALSE(mainWindow.match(display.Windows()).hasMatch());
}
