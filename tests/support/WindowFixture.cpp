/*
 * Builds the main window for WindowTest against the test doubles and the temporary installation
 * folder, and copies built resources into that folder. It also provides two free test aids: a
 * search for an on-screen progress dialog, and SlowWork, which slows the work loop through
 * WorkProgress's step hook for as long as the object lives.
 */
#include "support/WindowFixture.h"

#include "window/MainWindow.h"
#include "window/WorkProgress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>

#include <thread>

using namespace quillfern;

QString WindowTest::UserSamples(const QString& relative) const
{
    const QString folder = dataHome.path() + u'/' + QCoreApplication::applicationName() + QStringLiteral("/Samples");
    return relative.isEmpty() ? folder : folder + u'/' + relative;
}

WindowTest::WindowTest() = default;
WindowTest::~WindowTest() = default;

MainWindow& WindowTest::MakeForm(bool load)
{
    form = std::make_unique<MainWindow>(doubles.services, install.path());
    // Each call of the window's unload action bumps unloads, so tests can count how often the
    // window unloaded without quitting anything.
    form->SetUnloadAction([this] { ++unloads; });
    if (load) {
        form->RunStartUp();
        // What the start-up repair tells is part of the start-up the tests look at.
        form->WaitForStartUpRepair();
    }
    return *form;
}

void WindowTest::InstallResource(const QString& relative)
{
    const QString from = BuiltProgramFolder() + u'/' + relative;
    const QString to = install(relative);
    QFileInfo info(from);
    if (info.isDir()) {
        QDir().mkpath(to);
        // Walks every file beneath the folder, hidden ones included, and creates each target's
        // parent folder first, because QFile::copy does not create folders.
        QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            const QString target = to + u'/' + QDir(from).relativeFilePath(f);
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(f, target);
        }
    } else {
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    }
}

QProgressDialog* VisibleProgress()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

SlowWork::SlowWork(std::chrono::milliseconds each, std::function<void()> also)
{
    // each and also are captured by value, so the hook stays valid after the constructor returns;
    // also runs only when it was given.
    WorkProgress::SetStepHook([each, also = std::move(also)] {
        std::this_thread::sleep_for(each);
        if (also)
            also();
    });
}

SlowWork::~SlowWork()
{
    // Passing an empty function replaces the hook when the object goes, and any hook set earlier
    // is not put back.
    WorkProgress::SetStepHook({});
}
