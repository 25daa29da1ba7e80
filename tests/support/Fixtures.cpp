/*
 * Fixtures over real files and the process: temporary folders, settings and data homes redirected
 * for an object's lifetime, tree listings and digests, and helpers that fork a child to run
 * without root. The listing and digest helpers first wait for FUSE's leftover names to go, so they
 * see a settled tree; the fork helpers wait until the process has a single thread before forking.
 */
#include "support/Fixtures.h"

#include "support/Mounts.h"

#include "core/fs/PlatformError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir()
{
    EXPECT_TRUE(dir_.isValid());
}

QString TempDir::write(const QString& relative, const QByteArray& contents)
{
    // Parent folders are made first, so a nested path such as a/b/c.txt works in one call.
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
    AwaitFuseReleases(folder);
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

QByteArray ContentDigest(const QString& folder)
{
    AwaitFuseReleases(folder);
    QList<QByteArray> hashes;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            hashes << QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        else
            hashes << QByteArray("unreadable");
    }
    // Sorting the per-file hashes makes the digest independent of names and walk order; an
    // unreadable file still counts, as a fixed marker.
    std::sort(hashes.begin(), hashes.end());
    QCryptographicHash all(QCryptographicHash::Sha256);
    for (const auto& h : hashes)
        all.addData(h);
    // The file count is appended: two files give the hex digest followed by /2.
    return all.result().toHex() + '/' + QByteArray::number(hashes.size());
}

TempSettings::TempSettings()
{
    // Every user-scope INI store this process opens afterwards is written below the temporary
    // folder.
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
    // An empty or unset variable falls back to the test binary's own folder.
    return configured.isEmpty() ? QCoreApplication::applicationDirPath() : configured;
}

bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

namespace {

int ThreadCount()
{
    QDir tasks(QStringLiteral("/proc/self/task"));
    // Each entry in /proc/self/task is one thread of this process.
    return int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

pid_t ForkWhenAlone()
{
    QDeadlineTimer deadline(10'000);
    // Polls every 5 ms; after ten seconds it forks anyway, with the other threads still running.
    while (ThreadCount() > 1 && !deadline.hasExpired())
        QThread::msleep(5);
    return ::fork();
}

int RunUnprivileged(const std::function<int()>& body)
{
    const pid_t pid = ForkWhenAlone();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::geteuid() == 0) {
            // Group first: once the user id is dropped the process may no longer change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(125);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    // 125 is reserved for a failed drop, so a body that returns 125 also reads as -1; a crash or
    // signal gives -1 too.
    return WEXITSTATUS(status) == 125 ? -1 : WEXITSTATUS(status);
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

void Chmod(const QString& path, mode_t mode)
{
    // ASSERT_EQ fails the test and returns from Chmod only; the caller carries on.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

QString HostText(int err)
{
    return quillfern::PlatformError::FromErrno(err).description();
}

QStringList Numbered(int n, const QString& stem)
{
    QStringList texts;
    for (int i = 1; i <= n; ++i)
        texts << stem.arg(i);
    return texts;
}

int IndexErrorOf(const std::function<void()>& action)
{
    // Only PlatformError is caught; any other exception reaches the caller.
    try {
        action();
    } catch (const quillfern::PlatformError& e) {
        EXPECT_EQ(e.description(), QStringLiteral("Index out of bounds"));
        return e.number();
    }
    return 0;
}

TempDataHome::TempDataHome() : previous_(qgetenv("XDG_DATA_HOME")), hadPrevious_(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path()));
}

TempDataHome::~TempDataHome()
{
    // Restores the variable exactly: set again when it existed before, even if empty, and unset
    // when it did not.
    if (hadPrevious_)
        qputenv("XDG_DATA_HOME", previous_);
    else
        qunsetenv("XDG_DATA_HOME");
}
