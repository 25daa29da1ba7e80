#include "support/WindowFixture.h"

#include "window/MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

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
    form->SetUnloadAction([this] { ++unloads; });
    if (load)
        form->RunStartUp();
    return *form;
}

void WindowTest::InstallResource(const QString& relative)
{
    const QString from = BuiltProgramFolder() + u'/' + relative;
    const QString to = install(relative);
    QFileInfo info(from);
    if (info.isDir()) {
        QDir().mkpath(to);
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
