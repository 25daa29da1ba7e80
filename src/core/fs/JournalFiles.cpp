/*
 * Wraps the POSIX calls the journal needs as plain functions over host-byte paths and raw
 * descriptors, reporting failure as false, -1 or an errno value instead of throwing. Look-ups copy
 * a stat record into Facts; descriptors from OpenFolder, OpenExisting and CreateNew belong to the
 * caller until Close.
 */
#include "core/fs/JournalFiles.h"

#include <QDir>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfern::journalfiles {

namespace {

Facts FactsOf(const struct stat& st)
{
    Facts f;
    f.dev = quint64(st.st_dev);
    f.ino = quint64(st.st_ino);
    f.nlink = quint64(st.st_nlink);
    f.size = qint64(st.st_size);
    // One nanosecond count per time: 3 s and 5 ns give 3'000'000'005.
    f.mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    f.ctimeNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    f.regular = S_ISREG(st.st_mode);
    return f;
}

} // namespace

bool LookAt(const QByteArray& path, Facts* facts)
{
    struct stat st;
    // On failure *facts is left untouched.
    if (::lstat(path.constData(), &st) != 0)
        return false;
    *facts = FactsOf(st);
    return true;
}

int OpenFolder(const QByteArray& path)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool LookAtIn(int folder, const char* name, Facts* facts)
{
    struct stat st;
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    *facts = FactsOf(st);
    return true;
}

bool LookThrough(const QByteArray& path, Facts* facts)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return false;
    *facts = FactsOf(st);
    return true;
}

int OpenExisting(const QByteArray& path, bool forAppend, qint64 maxBytes, bool* refused)
{
    *refused = false;
    const int flags = forAppend ? O_WRONLY | O_APPEND : O_RDONLY;
    // O_NONBLOCK keeps a FIFO from holding up the open; O_NOFOLLOW makes a final link fail with
    // ELOOP.
    const int fd = ::open(path.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *refused = errno == ELOOP || errno == ENXIO;
        return -1;
    }
    struct stat st;
    // Checked on the open descriptor, so the name cannot change between check and use.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        *refused = true;
        return -1;
    }
    return fd;
}

int CreateNew(const QByteArray& path, int* err)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    *err = fd < 0 ? errno : 0;
    return fd;
}

bool TryLock(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool Truncate(int fd, qint64 size)
{
    return ::ftruncate(fd, size) == 0;
}

bool AppendAll(int fd, const QByteArray& data, int* err)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    // A short write advances past the bytes taken, and an interrupted one is retried.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

int SyncData(int fd)
{
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

void Close(int fd)
{
    ::close(fd);
}

int MakeFolders(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const qsizetype slash = path.lastIndexOf('/');
    // Parents first, by recursion on the text before the last slash; for "/a/b" that makes "/a",
    // whose slash at 0 ends the recursion.
    if (slash > 0) {
        if (const int err = MakeFolders(path.left(slash)); err != 0)
            return err;
    }
    // EEXIST passes, as another process may make the folder meanwhile; the stat after it confirms
    // a folder stands there.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    if (::stat(path.constData(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

void SyncFolder(const QByteArray& folder)
{
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void TouchFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

QSet<QByteArray> NamesIn(const QByteArray& folder, bool* readable)
{
    QSet<QByteArray> names;
    DIR* d = ::opendir(folder.constData());
    *readable = d != nullptr;
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d))
        names.insert(QByteArray(e->d_name));
    ::closedir(d);
    return names;
}

QStringList Matching(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
}

bool Move(const QByteArray& from, const QByteArray& to)
{
    return ::rename(from.constData(), to.constData()) == 0;
}

bool Remove(const QByteArray& path)
{
    return ::unlink(path.constData()) == 0;
}

qint64 ThisProcess()
{
    return qint64(::getpid());
}

bool ProcessExists(qint64 pid)
{
    // Signal 0 only probes; EPERM means the process exists under another user. errno is read only
    // when kill failed.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace quillfern::journalfiles
