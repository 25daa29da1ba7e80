#include "support/Fixtures.h"

#include "shell/window/Form1.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir()
{
    EXPECT_TRUE(dir_.isValid());
}

QString TempDir::write(const QString& relative, const QByteArray& contents)
{
    const QString full = (*this)(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << full.toStdString();
    f.write(contents);
    return full;
}

QString TempDir::mkdir(const QString& relative)
{
    const QString full = (*this)(relative);
    EXPECT_TRUE(QDir().mkpath(full)) << full.toStdString();
    return full;
}

QStringList FileNamesBelow(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

QByteArray ContentDigest(const QString& folder)
{
    QList<QByteArray> hashes;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            hashes << QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        else
            hashes << QByteArray("unreadable");
    }
    std::sort(hashes.begin(), hashes.end());
    QCryptographicHash all(QCryptographicHash::Sha256);
    for (const auto& h : hashes)
        all.addData(h);
    return all.result().toHex() + '/' + QByteArray::number(hashes.size());
}

TempSettings::TempSettings()
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
}

TempSettings::~TempSettings() = default;

QString TempSettings::iniPath() const
{
    return dir_.path() + QStringLiteral("/Morvellan.ini");
}

QString BuiltProgramFolder()
{
    // The tests are built next to the program and its resources.
    const QString configured = qEnvironmentVariable("QUILLFERN_BIN_DIR");
    return configured.isEmpty() ? QCoreApplication::applicationDirPath() : configured;
}

bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

int RunUnprivileged(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::geteuid() == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(125);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status) == 125 ? -1 : WEXITSTATUS(status);
}

TempDataHome::TempDataHome() : previous_(qgetenv("XDG_DATA_HOME")), hadPrevious_(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path()));
}

TempDataHome::~TempDataHome()
{
    if (hadPrevious_)
        qputenv("XDG_DATA_HOME", previous_);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString FormTest::UserSamples(const QString& relative) const
{
    const QString folder = dataHome.path() + u'/' + QCoreApplication::applicationName() + QStringLiteral("/Samples");
    return relative.isEmpty() ? folder : folder + u'/' + relative;
}

FormTest::FormTest() = default;
FormTest::~FormTest() = default;

Form1& FormTest::MakeForm(bool load)
{
    form = std::make_unique<Form1>(doubles.services, install.path());
    form->SetUnloadAction([this] { ++unloads; });
    if (load)
        form->Form_Load();
    return *form;
}

void FormTest::InstallResource(const QString& relative)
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
