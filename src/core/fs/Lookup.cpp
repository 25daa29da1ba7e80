#include "core/fs/NarrowFsImpl.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace quillfern {

// The path in host bytes with doubled and trailing separators removed; throws 52 for a path
// the code page cannot carry and 53 for an empty one.
const QByteArray& NarrowFs::Impl::Checked(const Path& path) const
{
    if (path.IsEmpty())
        throw Missing(ErrNo::FileNotFound);
    // Every code page the narrow form uses carries plain ASCII.
    if (!path.MayName() || (!path.IsAscii() && !cp->CanCarry(path.Text())))
        throw BadFileName();
    return path.Host();
}

QByteArray NarrowFs::Impl::Resolve(const Path& path, struct stat* st)
{
    return ResolveChecked(Checked(path), st);
}

// A folder to list; one that is missing, or is no folder, is "Path not found".
DIR* NarrowFs::Impl::OpenForListing(const Path& folder)
{
    QByteArray resolved;
    try {
        struct stat st;
        resolved = Resolve(folder, &st);
    } catch (const PlatformError& e) {
        if (e.number() == ErrNo::FileNotFound)
            throw PlatformError(ErrNo::PathNotFound, e.description());
        throw;
    }
    DIR* d = opendir(resolved.constData());
    if (!d) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            throw PlatformError(ErrNo::PathNotFound, HostText(err));
        throw PlatformError::FromErrno(err);
    }
    return d;
}

// The same for a path that has passed Checked already.
QByteArray NarrowFs::Impl::ResolveChecked(const QByteArray& exact, struct stat* st)
{
    // An exact name wins; most queries are for names as they stand on disk.
    if (lstat(exact.constData(), st) == 0)
        return exact;
    int err = errno;
    if (err != ENOENT && err != ENOTDIR)
        throw PlatformError::FromErrno(err);
    if (const QByteArray held = FromHeldIndex(exact, st); !held.isEmpty())
        return held;

    // Common case: only the name differs in case from the one on disk.
    const qsizetype slash = exact.lastIndexOf('/');
    if (err == ENOENT) {
        const QByteArray folder = FolderOf(exact);
        struct stat folderSt;
        if (stat(folder.constData(), &folderSt) == 0 && S_ISDIR(folderSt.st_mode)) {
            const QByteArray found = UniqueMatch(folder, QFile::decodeName(exact.mid(slash + 1)), st);
            if (found.isEmpty())
                throw Missing(ErrNo::FileNotFound);
            return slash < 0 ? NameOf(found) : found;
        }
    }

    // Walk the components, each exactly or by its one case-insensitive match.
    const QList<QByteArray> parts = exact.split('/');
    QByteArray current = exact.startsWith('/') ? QByteArrayLiteral("/") : QByteArray();
    qsizetype last = parts.size() - 1;
    while (last > 0 && parts[last].isEmpty())
        --last;
    for (qsizetype i = 0; i <= last; ++i) {
        if (parts[i].isEmpty())
            continue;
        const int missing = i == last ? ErrNo::FileNotFound : ErrNo::PathNotFound;
        const QByteArray candidate = Join(current, parts[i]);
        if (lstat(candidate.constData(), st) == 0) {
            current = candidate;
            continue;
        }
        err = errno;
        if (err == ENOTDIR)
            throw Missing(ErrNo::PathNotFound);
        if (err != ENOENT)
            throw PlatformError::FromErrno(err);
        const QByteArray folder = current.isEmpty() ? QByteArrayLiteral(".") : current;
        const QByteArray found = UniqueMatch(folder, QFile::decodeName(parts[i]), st);
        if (found.isEmpty())
            throw Missing(missing);
        current = current.isEmpty() ? NameOf(found) : found;
    }
    return current;
}

// The attribute value of a resolved entry.
int NarrowFs::Impl::Attributes(const QByteArray& path, const struct stat& st)
{
    int attr = 0;
    struct stat target = st;
    if (S_ISLNK(st.st_mode)) {
        attr |= Attr::ReparsePoint;
        if (stat(path.constData(), &target) != 0) {
            // A dangling link is a file-like entry of its own, the way a file link is.
            target = st;
            attr |= Attr::Archive;
        } else if (!S_ISDIR(target.st_mode) && !S_ISREG(target.st_mode)) {
            throw NotAFile(target.st_mode);
        }
    } else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        throw NotAFile(st.st_mode);
    }
    if (S_ISDIR(target.st_mode))
        attr |= Attr::Directory;
    else if (S_ISREG(target.st_mode))
        attr |= Attr::Archive;
    if ((target.st_mode & 0222) == 0 && !S_ISLNK(target.st_mode))
        attr |= Attr::ReadOnly;
    const QByteArray name = NameOf(path);
    if (name.startsWith('.') && name != "." && name != "..")
        attr |= Attr::Hidden;
    return attr;
}

QString NarrowFs::Resolve(const Path& path)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    struct stat st;
    return QFile::decodeName(impl_->Resolve(path, &st));
}

int NarrowFs::GetAttr(const Path& path)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    struct stat st;
    const QByteArray resolved = impl_->Resolve(path, &st);
    return Impl::Attributes(resolved, st);
}

bool NarrowFs::OpenExisting(const Path& path) noexcept
{
    try {
        std::lock_guard<std::mutex> guard(impl_->lock);
        // Opening with no access (O_PATH) succeeds exactly where stat() does, so stat() answers
        // the same question in one call and never waits on a FIFO or a device. The exact name is
        // tried first; only a miss pays for the case-insensitive lookup.
        struct stat st;
        const QByteArray exact = impl_->Checked(path);
        if (stat(exact.constData(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            if (stat(impl_->Resolve(path, &st).constData(), &st) != 0)
                return false;
        }
        return S_ISREG(st.st_mode);
    } catch (...) {
        return false;
    }
}

QDateTime NarrowFs::FileDateTime(const Path& path)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    struct stat st;
    const QByteArray resolved = impl_->Resolve(path, &st);
    if (stat(resolved.constData(), &st) != 0)
        throw PlatformError::FromErrno(errno);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw Missing(ErrNo::FileNotFound);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000);
}

bool NarrowFs::IsRootFolder(const Path& folder)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    struct stat st;
    const QByteArray resolved = impl_->Resolve(folder, &st);
    struct stat self, parent;
    if (stat(resolved.constData(), &self) != 0)
        throw PlatformError::FromErrno(errno);
    if (stat(Join(resolved, "..").constData(), &parent) != 0)
        return false;
    return SameFile(self, parent);
}

} // namespace quillfern
