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

void NarrowFs::Rename(const Path& from, const Path& to)
{
    Rename(from, to, nullptr);
}

namespace {

// Only files are renamed: folders (and links to them) are refused as an access error, and what
// is not a file at all (FIFO, socket, device) is not found.
void RequireFile(const QByteArray& src, const struct stat& srcSt)
{
    struct stat target = srcSt;
    if (S_ISLNK(srcSt.st_mode) && stat(src.constData(), &target) != 0)
        target = srcSt; // a dangling link moves as itself
    if (S_ISDIR(target.st_mode))
        throw PlatformError(ErrNo::PathFileAccess, HostText(EISDIR));
    if (!S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode))
        throw NotAFile(target.st_mode);
}

} // namespace

// The folder a rename's target lies in, as found on disk (empty for a bare name).
QByteArray NarrowFs::Impl::TargetFolder(const QByteArray& wanted, const QByteArray& src, const QByteArray& fromChecked)
{
    QByteArray folder;
    const qsizetype slash = wanted.lastIndexOf('/');
    struct stat folderSt;
    if (slash >= 0 && src.contains('/') && FolderOf(wanted) == FolderOf(fromChecked)) {
        // The usual case: only the name changes, so the target folder is the source's.
        folder = FolderOf(src);
    } else if (slash >= 0) {
        try {
            folder = Resolve(QFile::decodeName(slash == 0 ? QByteArrayLiteral("/") : wanted.left(slash)), &folderSt);
        } catch (const PlatformError& e) {
            if (e.number() == ErrNo::FileNotFound)
                throw PlatformError(ErrNo::PathNotFound, e.description());
            throw;
        }
        if (stat(folder.constData(), &folderSt) != 0 || !S_ISDIR(folderSt.st_mode))
            throw Missing(ErrNo::PathNotFound);
    }
    return folder;
}

// The target must not name another entry, exactly or case-insensitively. Entries the index
// knows are checked one by one; one it cannot know yet (made within the same clock tick) is
// still never replaced, as the moves refuse to replace anything. A second link to the same file
// is another entry too: renaming onto it would change nothing.
void NarrowFs::Impl::RefuseTaken(const RenamePlan& p, const struct stat* before)
{
    struct stat other;
    const QList<QByteArray>* matches = before ? MatchesAt(p.dstFolder, *before, QFile::decodeName(p.name)) : nullptr;
    if (!before) {
        if (lstat(p.dst.constData(), &other) == 0 && !SameFile(other, p.srcSt))
            throw PlatformError(ErrNo::FileAlreadyExists, HostText(EEXIST));
        matches = Matches(p.dstFolder, QFile::decodeName(p.name));
    }
    if (!matches)
        return;
    for (const QByteArray& match : *matches) {
        if (match == (p.oneFolder ? p.srcName : p.name))
            continue; // the source's own entry (or, across folders, the exact name checked above)
        if (lstat(Join(p.folder, match).constData(), &other) != 0)
            continue;
        throw SameFile(other, p.srcSt) ? AnotherLink() : PlatformError(ErrNo::FileAlreadyExists, HostText(EEXIST));
    }
}

// The move itself, by the road the mount's kind calls for; `moved` learns the file as it stands
// after it.
void NarrowFs::Impl::Move(const RenamePlan& p, FolderKind& kind, RenameNote* note, struct stat* moved)
{
    struct stat other;
    const bool caseOnly = p.oneFolder && QFile::decodeName(p.srcName).toCaseFolded() == QFile::decodeName(p.name).toCaseFolded();
    if (caseOnly && kind.mayIgnoreCase) {
        // File systems that compare names without case answer the new spelling with the file
        // itself, and some report success for a rename that keeps the old one: go round through
        // a name of its own, which both steps create afresh.
        ThroughTemporaryName(p.dstFolder, p.src, p.dst, kind, moved, note ? note->temporaryName : QByteArray());
        if (note)
            note->throughTemporary = true;
    } else if (const int err = MoveNoReplace(p.src, p.dst, kind); err == EEXIST && caseOnly && FolderSaysSame(p.dstFolder, p.srcName, p.dst)) {
        // A case-folding folder on a file system that otherwise keeps case.
        ThroughTemporaryName(p.dstFolder, p.src, p.dst, kind, moved, note ? note->temporaryName : QByteArray());
        if (note)
            note->throughTemporary = true;
    } else if (err == EEXIST) {
        throw lstat(p.dst.constData(), &other) == 0 && SameFile(other, p.srcSt) ? AnotherLink()
                                                                                 : PlatformError(ErrNo::FileAlreadyExists, HostText(EEXIST));
    } else if (err != 0) {
        throw PlatformError::FromErrno(err);
    } else if (kind.mayIgnoreCase && lstat(p.dst.constData(), &other) == 0 && SameFile(other, p.srcSt)) {
        *moved = other; // FAT stamps a file again when it is renamed
    }
}

// Whether the file already has the name asked for on disk, so nothing needs to move.
bool NarrowFs::Impl::AlreadyNamed(RenamePlan& p, const FolderKind& kind, const struct stat* before)
{
    // Where the file system ignores case, the spelling asked for finds the file whatever its
    // name on disk; the listing tells that name.
    if (kind.mayIgnoreCase && before) {
        const QList<QByteArray>* own = MatchesAt(p.dstFolder, *before, QFile::decodeName(p.srcName));
        if (own && own->size() == 1 && !own->contains(p.srcName))
            p.srcName = own->first();
    }
    // A mount that shows every name in lower case, or one not yet seen to show case faithfully,
    // cannot tell that the file already has the new spelling: it is renamed anyway.
    return p.oneFolder ? p.srcName == p.name && ListingShowsCase(p.dstFolder, kind) : p.dst == p.src;
}

void NarrowFs::Rename(const Path& from, const Path& to, RenameNote* note)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    Impl& impl = *impl_;

    const QByteArray& fromChecked = impl.Checked(from);
    impl.expectChecked = false;
    if (impl.batchDepth > 0) {
        // A damaged target is reported by the checked road, after the source's own failures.
        const QByteArray* toChecked = nullptr;
        try {
            toChecked = &impl.Checked(to);
        } catch (const PlatformError&) {
        }
        if (toChecked && impl.FastRename(fromChecked, *toChecked, note))
            return;
    }
    if (note && note->expect && !impl.expectChecked) {
        struct stat st;
        if (lstat(fromChecked.constData(), &st) != 0)
            throw PlatformError::FromErrno(errno);
        CheckExpected(st, note);
    }
    impl.CheckedRename(fromChecked, to, note);
}

// The checked road: every name looked at afresh.
void NarrowFs::Impl::CheckedRename(const QByteArray& fromChecked, const Path& to, RenameNote* note)
{
    RenamePlan p;
    p.src = RenameSource(fromChecked, &p.srcSt);
    RequireFile(p.src, p.srcSt);

    const QByteArray wanted = Checked(to);
    p.name = NameOf(wanted);
    if (p.name.isEmpty() || p.name == "." || p.name == "..")
        throw BadFileName();
    p.folder = TargetFolder(wanted, p.src, fromChecked);
    p.dst = Join(p.folder, p.name);
    p.dstFolder = p.folder.isEmpty() ? QByteArrayLiteral(".") : p.folder;

    const QByteArray srcFolder = FolderOf(p.src);
    p.oneFolder = srcFolder == p.dstFolder;
    // One look at the folder both checks its index and stamps it for the update after the rename.
    struct stat beforeSt;
    const bool stamped = p.oneFolder && stat(p.dstFolder.constData(), &beforeSt) == 0;
    const struct stat* before = stamped ? &beforeSt : nullptr;
    FolderKind& kind = KindOf(srcFolder, p.srcSt.st_dev);
    if (batchDepth > 0 && stamped && !kind.mayIgnoreCase) {
        // The folder just looked at: the batch's later renames there may trust its index.
        bool fresh = false;
        if (IndexAt(p.dstFolder, beforeSt, &fresh))
            Trust(p.dstFolder);
    }

    p.srcName = NameOf(p.src);
    if (AlreadyNamed(p, kind, before)) {
        if (note)
            note->folder.clear(); // nothing moved
        return; // the name it already has on disk
    }
    RefuseTaken(p, before);

    if (beforeRenameForTest) [[unlikely]]
        beforeRenameForTest(p.dst);
    struct stat moved = p.srcSt; // a rename keeps the inode, except where it goes through a temporary name
    Move(p, kind, note, &moved);
    if (records->keepsSession.load(std::memory_order_relaxed))
        Remember(p.dstFolder, NameOf(fromChecked), p.srcName, p.name, moved);
    // The file as it stands after the move: FAT stamps a file again when it is renamed.
    FillNote(note, p.dstFolder, p.srcName, p.name, moved, !kind.mayIgnoreCase);

    if (stamped) {
        Renamed(p.dstFolder, Stamp::Of(beforeSt), p.srcName, p.name);
        if (!kind.mayIgnoreCase)
            Trust(p.dstFolder);
    } else {
        Forget(srcFolder);
        Forget(p.dstFolder);
    }
}

void NarrowFs::ResetForTest()
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->indexes.clear();
    impl_->indexedNames = 0;
    ++impl_->tablesChanged;
    impl_->recent.clear();
    impl_->kinds.clear();
    impl_->ForgetRenamings();
    impl_->CloseFolders();
    impl_->UnpinDevices();
    impl_->DropReadings();
}

quint64 NarrowFs::FolderReadsForTest() const
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->folderReads;
}
} // namespace quillfern
