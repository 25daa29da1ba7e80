#include "core/fs/NarrowFsImpl.h"

#include <QFile>

#include <cerrno>

#include <stdio.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace quillfern {

// After the file system refused `dst` as taken: a fresh listing shows only the source under
// any spelling of it, so the file system itself took the new spelling for the file.
bool NarrowFs::Impl::FolderSaysSame(const QByteArray& folder, const QByteArray& srcName, const QByteArray& dst)
{
    struct stat st;
    if (lstat(dst.constData(), &st) != 0)
        return false;
    Forget(folder);
    const QList<QByteArray>* found = Matches(folder, QFile::decodeName(NameOf(dst)));
    return found && found->size() == 1 && found->first() == srcName;
}

// A file that went to its temporary name goes back under its old name. Where another file
// took that name meanwhile (where names ignore case, the old name and the new are one), it
// takes a free name made from the old one, never staying hidden: the error says which.
void NarrowFs::Impl::PutBack(const QByteArray& temp, const QByteArray& src, FolderKind& kind)
{
    const int err = MoveNoReplace(temp, src, kind, NameOf(temp));
    if (err != EEXIST)
        return;
    const QByteArray name = NameOf(src);
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray stem = dot > 0 ? name.left(dot) : name;
    const QByteArray extension = dot > 0 ? name.mid(dot) : QByteArray();
    for (int n = 2; n < 100; ++n) {
        const QByteArray other = Join(src.contains('/') ? FolderOf(src) : QByteArray(),
            stem + " (" + QByteArray::number(n) + ')' + extension);
        const int moved = MoveNoReplace(temp, other, kind, NameOf(temp));
        if (moved == 0)
            throw PlatformError(ErrNo::FileAlreadyExists,
                QStringLiteral("Another file took the name meanwhile; the file is now %1").arg(QFile::decodeName(other)));
        if (moved != EEXIST)
            return;
    }
}

// A case-only rename as two moves through a free name of the same folder. The old spelling
// must be gone after the first and the new one there after the second; the first such rename
// in a folder is also checked against the folder's listing.
void NarrowFs::Impl::ThroughTemporaryName(const QByteArray& folder, const QByteArray& src, const QByteArray& dst, FolderKind& kind,
    struct stat* st, const QByteArray& chosen)
{
    const QByteArray base = folder == "." ? QByteArray() : folder;
    QByteArray temp;
    int err = EEXIST;
    // A name the journal recorded beforehand is the only one tried: a crash must find the file there.
    for (int attempt = 0; attempt < (chosen.isEmpty() ? 8 : 1) && err == EEXIST; ++attempt) {
        temp = Join(base, chosen.isEmpty() ? TemporaryName() : chosen);
        err = MoveNoReplace(src, temp, kind, NameOf(temp));
    }
    if (err != 0)
        throw PlatformError::FromErrno(err);
    if (!kind.verified) {
        // The temporary name, of our own making, shows how this mount lists names.
        struct stat folderSt;
        FolderIndex* index = stat(folder.constData(), &folderSt) == 0 ? Build(folder, folderSt) : nullptr;
        const QByteArray name = NameOf(temp);
        if (index)
            kind.LearnListing(name, index->names.value(QFile::decodeName(name).toCaseFolded()));
    }
    if (lstat(src.constData(), st) == 0) {
        PutBack(temp, src, kind);
        throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("The file system did not rename the file"));
    }
    err = MoveNoReplace(temp, dst, kind, NameOf(temp));
    if (err == EEXIST && !ListedUnderAnySpelling(folder, NameOf(dst))) {
        // The new spelling looked up shortly before (by anyone) stays known to the kernel on a
        // FUSE mount that ignores case, after the file went to its temporary name, so the
        // check before a plain rename finds it taken. The folder does not list it, and the
        // rename itself asks the file system again.
        err = ::rename(temp.constData(), dst.constData()) == 0 ? 0 : errno;
    }
    if (err != 0) {
        PutBack(temp, src, kind);
        throw err == EEXIST ? PlatformError(ErrNo::FileAlreadyExists, HostText(EEXIST)) : PlatformError::FromErrno(err);
    }
    if (lstat(dst.constData(), st) != 0)
        throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("The file system lost the new name of the file"));
    if (!kind.verified) {
        struct stat folderSt;
        FolderIndex* index = stat(folder.constData(), &folderSt) == 0 ? Build(folder, folderSt) : nullptr;
        const QByteArray name = NameOf(dst);
        bool seen = false;
        if (index) {
            auto found = index->names.constFind(QFile::decodeName(name).toCaseFolded());
            seen = found != index->names.cend() && found->contains(kind.ListedSpelling(name));
        }
        if (!seen)
            throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("The file system kept the old spelling of the name"));
        kind.verified = true;
    }
}

} // namespace quillfern
