#include "core/fs/NarrowFs.h"

#include "core/fs/NarrowFsImpl.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace quillfern {

NarrowFs& NarrowFs::Host()
{
    static NarrowFs fs(CodePage::Host());
    return fs;
}

NarrowFs::NarrowFs(const CodePage& codePage) : impl_(std::make_unique<Impl>(codePage)) {}

NarrowFs::~NarrowFs() = default;

const CodePage& NarrowFs::codePage() const noexcept
{
    return *impl_->cp;
}

void NarrowFs::Rename(const QString& from, const QString& to)
{
    Rename(from, to, nullptr);
}

void NarrowFs::Rename(const QString& from, const QString& to, RenameNote* note)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    Impl& impl = *impl_;

    // Both paths go into storage kept for them; the copies here share it only for this call.
    impl.CheckedInto(from, impl.fromScratch);
    const QByteArray fromChecked = impl.fromScratch;
    impl.expectChecked = false;
    if (impl.batchDepth > 0) {
        // A damaged target is reported by the checked road, after the source's own failures.
        bool targetChecked = false;
        try {
            impl.CheckedInto(to, impl.toScratch);
            targetChecked = true;
        } catch (const PlatformError&) {
        }
        if (targetChecked && impl.FastRename(fromChecked, impl.toScratch, note))
            return;
    }
    if (note && note->expect && !impl.expectChecked) {
        struct stat st;
        if (lstat(fromChecked.constData(), &st) != 0)
            throw PlatformError::FromErrno(errno);
        CheckExpected(st, note);
    }
    struct stat srcSt;
    const QByteArray src = impl.RenameSource(fromChecked, &srcSt);
    // Only files are renamed: folders (and links to them) are refused as an access error, and
    // what is not a file at all (FIFO, socket, device) is not found.
    {
        struct stat target = srcSt;
        if (S_ISLNK(srcSt.st_mode) && stat(src.constData(), &target) != 0)
            target = srcSt; // a dangling link moves as itself
        if (S_ISDIR(target.st_mode))
            throw PlatformError(ErrNo::PathFileAccess, HostText(EISDIR));
        if (!S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode))
            throw NotAFile(target.st_mode);
    }

    const QByteArray wanted = impl.Checked(to);
    const QByteArray name = NameOf(wanted);
    if (name.isEmpty() || name == "." || name == "..")
        throw BadFileName();
    QByteArray folder;
    {
        const qsizetype slash = wanted.lastIndexOf('/');
        struct stat folderSt;
        if (slash >= 0 && src.contains('/') && FolderOf(wanted) == FolderOf(fromChecked)) {
            // The usual case: only the name changes, so the target folder is the source's.
            folder = FolderOf(src);
        } else if (slash >= 0) {
            try {
                folder = impl.Resolve(QFile::decodeName(slash == 0 ? QByteArrayLiteral("/") : wanted.left(slash)), &folderSt);
            } catch (const PlatformError& e) {
                if (e.number() == ErrNo::FileNotFound)
                    throw PlatformError(ErrNo::PathNotFound, e.description());
                throw;
            }
            if (stat(folder.constData(), &folderSt) != 0 || !S_ISDIR(folderSt.st_mode))
                throw Missing(ErrNo::PathNotFound);
        }
    }
    const QByteArray dst = Join(folder, name);
    const QByteArray dstFolder = folder.isEmpty() ? QByteArrayLiteral(".") : folder;

    const QByteArray srcFolder = FolderOf(src);
    const bool oneFolder = srcFolder == dstFolder;
    // One look at the folder both checks its index and stamps it for the update after the rename.
    struct stat before;
    const bool stamped = oneFolder && stat(dstFolder.constData(), &before) == 0;
    Impl::FolderKind& kind = impl.KindOf(srcFolder, srcSt.st_dev);
    if (impl.batchDepth > 0 && stamped && !kind.mayIgnoreCase) {
        // The folder just looked at: the batch's later renames there may trust its index.
        bool fresh = false;
        if (impl.IndexAt(dstFolder, before, &fresh))
            impl.Trust(dstFolder);
    }

    // Where the file system ignores case, the spelling asked for finds the file whatever its
    // name on disk; the listing tells that name.
    QByteArray srcName = NameOf(src);
    if (kind.mayIgnoreCase && stamped) {
        const QList<QByteArray>* own = impl.MatchesAt(dstFolder, before, QFile::decodeName(srcName));
        if (own && own->size() == 1 && !own->contains(srcName))
            srcName = own->first();
    }
    // A mount that shows every name in lower case, or one not yet seen to show case faithfully,
    // cannot tell that the file already has the new spelling: it is renamed anyway.
    bool listingShowsCase = !kind.mayIgnoreCase || (kind.verified && !kind.listsLowerCase);
    if (!listingShowsCase && !kind.verified && stamped) {
        auto held = impl.indexes.constFind(dstFolder);
        listingShowsCase = held != impl.indexes.cend() && held->index.showsCapitals;
    }
    if (oneFolder ? srcName == name && listingShowsCase : dst == src) {
        if (note)
            note->folder.clear(); // nothing moved
        return; // the name it already has on disk
    }

    // The target must not name another entry, exactly or case-insensitively. Entries the index
    // knows are checked one by one; one it cannot know yet (made within the same clock tick) is
    // still never replaced, as the moves below refuse to replace anything. A second link to the
    // same file is another entry too: renaming onto it would change nothing.
    struct stat other;
    const QList<QByteArray>* matches =
        stamped ? impl.MatchesAt(dstFolder, before, QFile::decodeName(name)) : nullptr;
    if (!stamped) {
        if (lstat(dst.constData(), &other) == 0 && !SameFile(other, srcSt))
            throw PlatformError(ErrNo::FileAlreadyExists, HostText(EEXIST));
        matches = impl.Matches(dstFolder, QFile::decodeName(name));
    }
    if (matches) {
        for (const QByteArray& match : *matches) {
            if (match == (oneFolder ? srcName : name))
                continue; // the source's own entry (or, across folders, the exact name checked above)
            if (lstat(Join(folder, match).constData(), &other) != 0)
                continue;
            throw SameFile(other, srcSt) ? AnotherLink() : PlatformError(ErrNo::FileAlreadyExists, HostText(EEXIST));
        }
    }

    if (beforeRenameForTest) [[unlikely]]
        beforeRenameForTest(dst);
    const bool caseOnly = oneFolder && QFile::decodeName(srcName).toCaseFolded() == QFile::decodeName(name).toCaseFolded();
    struct stat moved = srcSt; // a rename keeps the inode, except where it goes through a temporary name
    if (caseOnly && kind.mayIgnoreCase) {
        // File systems that compare names without case answer the new spelling with the file
        // itself, and some report success for a rename that keeps the old one: go round through
        // a name of its own, which both steps create afresh.
        impl.ThroughTemporaryName(dstFolder, src, dst, kind, &moved, note ? note->temporaryName : QByteArray());
        if (note)
            note->throughTemporary = true;
    } else if (const int err = MoveNoReplace(src, dst, kind); err == EEXIST && caseOnly && impl.FolderSaysSame(dstFolder, srcName, dst)) {
        // A case-folding folder on a file system that otherwise keeps case.
        impl.ThroughTemporaryName(dstFolder, src, dst, kind, &moved, note ? note->temporaryName : QByteArray());
        if (note)
            note->throughTemporary = true;
    } else if (err == EEXIST) {
        throw lstat(dst.constData(), &other) == 0 && SameFile(other, srcSt) ? AnotherLink()
                                                                             : PlatformError(ErrNo::FileAlreadyExists, HostText(EEXIST));
    } else if (err != 0) {
        throw PlatformError::FromErrno(err);
    } else if (kind.mayIgnoreCase && lstat(dst.constData(), &other) == 0 && SameFile(other, srcSt)) {
        moved = other; // FAT stamps a file again when it is renamed
    }
    impl.Remember(dstFolder, NameOf(fromChecked), srcName, name, moved);
    // The file as it stands after the move: FAT stamps a file again when it is renamed.
    FillNote(note, dstFolder, srcName, name, moved, !kind.mayIgnoreCase);

    if (stamped) {
        impl.Renamed(dstFolder, Stamp::Of(before), srcName, name);
        if (!kind.mayIgnoreCase)
            impl.Trust(dstFolder);
    } else {
        impl.Forget(srcFolder);
        impl.Forget(dstFolder);
    }
}

void NarrowFs::ResetForTest()
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->indexes.clear();
    ++impl_->tablesChanged;
    impl_->recent.clear();
    impl_->kinds.clear();
    impl_->ForgetRenamings();
    impl_->pendingHistory = nullptr;
    impl_->CloseFolders();
}
} // namespace quillfern
