#include "core/fs/NarrowFsImpl.h"

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfern {

void NarrowFs::Impl::CloseFolders()
{
    for (const OpenFolder& f : std::as_const(openFolders))
        ::close(f.fd);
    openFolders.clear();
    ++tablesChanged;
}

// After a checked rename in a batch: the folder's index is now known good, so later renames
// there may trust it.
void NarrowFs::Impl::Trust(const QByteArray& folder)
{
    if (batchDepth == 0)
        return;
    auto it = indexes.find(folder);
    if (it == indexes.end())
        return;
    // The open folder must be the one the index was taken of (the path may name another now).
    struct stat st;
    if (auto open = openFolders.find(folder); open != openFolders.end()) {
        if (fstat(open->fd, &st) != 0 || st.st_dev != it->index.stamp.dev || st.st_ino != it->index.stamp.ino) {
            ::close(open->fd);
            openFolders.erase(open);
            ++tablesChanged;
        }
    }
    if (!openFolders.contains(folder)) {
        if (openFolders.size() >= kOpenFolders)
            CloseFolders();
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        if (fstat(fd, &st) != 0 || st.st_dev != it->index.stamp.dev || st.st_ino != it->index.stamp.ino) {
            ::close(fd);
            return;
        }
        openFolders.insert(folder, OpenFolder{fd, st.st_dev});
        ++tablesChanged;
    }
    it->index.trustedIn = batchNumber;
}

// The first rename of the batch in a folder: the folder is opened and its index trusted at once
// when what is known of it (a scan's reading of every name, or an index already held) describes
// the very folder now open, unchanged since. Otherwise the checked road looks at it.
bool NarrowFs::Impl::OpenTrusted(const QByteArray& folder)
{
    if (!indexes.contains(folder) && !scanReadings.contains(folder) && !TakeMainReading(folder))
        return false;
    // Where case may be ignored every rename takes the checked road: no need to look again.
    if (auto kind = kinds.constFind(folder); kind != kinds.cend() && kind->mayIgnoreCase)
        return false;
    if (openFolders.size() >= kOpenFolders)
        CloseFolders();
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    FolderIndex* index = nullptr;
    // Only folders whose file system keeps case take the fast road.
    if (fstat(fd, &st) == 0 && !KindOf(folder, st.st_dev).mayIgnoreCase) {
        auto held = indexes.find(folder);
        if (held != indexes.end() && held->index.stamp == Stamp::Of(st)) {
            DropReading(folder);
            index = &held->index;
        } else {
            index = FromReading(folder, st);
        }
    }
    if (!index || index->Racy()) {
        ::close(fd);
        return false;
    }
    openFolders.insert(folder, OpenFolder{fd, st.st_dev});
    ++tablesChanged;
    index->trustedIn = batchNumber;
    return true;
}

NarrowFs::Impl::FastFolder* NarrowFs::Impl::FastFolderFor(QByteArrayView folder)
{
    if (fast.tables == tablesChanged && fast.batch == batchNumber && folder == QByteArrayView(fast.folder))
        return &fast;
    fast = FastFolder();
    QByteArray key = folder.toByteArray();
    auto open = openFolders.constFind(key);
    if (open == openFolders.cend()) {
        if (!OpenTrusted(key))
            return nullptr;
        open = openFolders.constFind(key);
    }
    const auto held = indexes.find(key);
    if (held == indexes.end())
        return nullptr;
    const OpenFolder opened = *open;
    Slot* slot = &*held;
    // The kind of the folder's file system as the source's own device would find it: the fast
    // road goes on only when the source is on the open folder's device.
    FolderKind* kind = &KindOf(key, opened.dev);
    // KindOf may have added to its table; the pointers above are into other tables.
    fast.folder = std::move(key);
    fast.batch = batchNumber;
    fast.tables = tablesChanged;
    fast.fd = opened.fd;
    fast.dev = opened.dev;
    fast.slot = slot;
    fast.kind = kind;
    return &fast;
}

namespace {

// What a fast rename told: the old name is gone and the new one is there. `heldAt` is where the
// new name's entry `found` holds the source's name (a case-only change), or -1. Gives the entry
// of the new name, and in `key` its key as the index holds it, so that what is remembered shares
// its text.
FoldedNames* RecordRename(FolderIndex& index, QHash<QString, FoldedNames>::iterator found, qsizetype heldAt, const QByteArray& srcName,
    const QByteArray& name, const QString** key)
{
    if (heldAt >= 0) {
        // A case-only change: both names fold to the one key (the index files each name under its
        // own folded form), so the one entry found above is updated in place.
        if (found->contains(name))
            found->removeAt(heldAt);
        else
            (*found)[heldAt] = name;
        *key = &found.key();
        return &*found;
    }
    if (auto old = index.names.find(FoldedName(srcName)); old != index.names.end()) {
        old->removeOne(srcName);
        if (old->isEmpty())
            index.names.erase(old);
    }
    auto now = index.names.find(**key);
    if (now == index.names.end())
        now = index.names.insert(**key, {});
    if (!now->contains(name))
        now->append(name);
    *key = &now.key();
    return &*now;
}

// Where the entry of the new name holds the source's own name (-1: nowhere); throws when it
// names another entry of the open folder `fd`.
qsizetype SourceAmongMatches(const FoldedNames& matches, int fd, QByteArrayView srcView, const struct stat& st)
{
    qsizetype heldAt = -1;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const QByteArray& match = matches.at(i);
        if (QByteArrayView(match) == srcView) {
            heldAt = i;
            continue;
        }
        struct stat other;
        if (fstatat(fd, match.constData(), &other, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        throw SameFile(other, st) ? AnotherLink() : PlatformError(ErrNo::FileAlreadyExists, HostText(EEXIST));
    }
    return heldAt;
}

} // namespace

bool NarrowFs::Impl::FastRename(const QByteArray& fromChecked, const QByteArray& wanted, RenameNote* note)
{
    const qsizetype slash = fromChecked.lastIndexOf('/');
    if (slash <= 0 || wanted.lastIndexOf('/') != slash || !wanted.startsWith(QByteArrayView(fromChecked.constData(), slash + 1)))
        return false;
    const QByteArrayView asked = QByteArrayView(fromChecked).sliced(slash + 1);
    const QByteArrayView nameView = QByteArrayView(wanted).sliced(slash + 1);
    auto badName = [](QByteArrayView n) { return n.isEmpty() || n == "." || n == ".."; };
    if (badName(asked) || badName(nameView))
        return false;
    FastFolder* const f = FastFolderFor(QByteArrayView(fromChecked.constData(), slash));
    if (!f || f->slot->index.trustedIn != batchNumber)
        return false;
    const int fd = f->fd;
    // The source's name on disk: the one asked for (the tail of the path, so it ends in a zero),
    // or where this program's own renames took the file.
    const Renaming* followed = nullptr;
    struct stat st;
    if (fstatat(fd, asked.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A stale name is followed here only along this program's own renames of that very
        // file; every other miss takes the checked road.
        if (note && note->expect)
            throw PlatformError::FromErrno(errno);
        if (errno != ENOENT)
            return false;
        const Renaming* it = FindRenaming(f->folder, asked);
        if (!it || !it->Had(asked) || fstatat(fd, it->CurrentText(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || st.st_dev != it->dev || st.st_ino != it->ino || (it->size >= 0 && st.st_size != it->size)
            || (it->mtimeNs >= 0 && Nanoseconds(st.st_mtim) != it->mtimeNs))
            return false;
        followed = it;
    }
    const QByteArrayView srcView = followed ? followed->Current() : asked;
    // Links, folders and what is not a file take the checked road, which tells each apart.
    CheckExpected(st, note);
    expectChecked = true;
    if (!S_ISREG(st.st_mode) || st.st_dev != f->dev)
        return false;
    if (f->kind->mayIgnoreCase || !f->kind->noReplaceFlag)
        return false;
    Slot& slot = *f->slot;
    if (recent.begin() != slot.pos)
        recent.splice(recent.begin(), recent, slot.pos);
    if (srcView == nameView) {
        if (note)
            note->folder.clear(); // nothing moved
        return true;
    }

    FolderIndex& index = slot.index;
    bool toCapitals = false;
    QString& toKey = foldScratch;
    FoldName(nameView, toKey, &toCapitals);
    auto found = index.names.find(toKey);
    // The index's own copy of the source's name, when the new name's entry holds it (a case-only
    // change), so that the names remembered below share its bytes.
    const qsizetype heldAt = found != index.names.end() ? SourceAmongMatches(*found, fd, srcView, st) : -1;
    const QByteArray* held = heldAt >= 0 ? &found->at(heldAt) : nullptr;
    const QByteArray srcName = followed ? followed->CurrentName() : held ? *held : srcView.toByteArray();
    const QByteArray askedName = followed ? asked.toByteArray() : srcName;
    const QByteArray name = nameView.toByteArray();
    if (beforeRenameForTest) [[unlikely]]
        beforeRenameForTest(Join(f->folder, name));
    if (renameat2(fd, srcName.constData(), fd, name.constData(), RENAME_NOREPLACE) != 0) {
        // The folder is not what its index said (or refuses): look at everything afresh.
        Forget(QByteArray(f->folder));
        return false;
    }

    const QString* key = &toKey;
    FoldedNames* entry = RecordRename(index, found, heldAt, srcName, name, &key);
    index.showsCapitals = index.showsCapitals || toCapitals;

    if (records->keepsSession.load(std::memory_order_relaxed))
        Remember(f->folder, askedName, srcName, name, st, *key, entry);
    FillNote(note, f->folder, srcName, name, st, true);
    return true;
}

NarrowFs::Batch::Batch(NarrowFs& fs, qsizetype renames) : fs_(fs)
{
    std::lock_guard<std::mutex> guard(fs_.impl_->lock);
    Impl& impl = *fs_.impl_;
    if (impl.batchDepth++ == 0)
        impl.batchNumber = ++impl.batchCounter;
    // A first run over many files would otherwise grow the table of renames step by step.
    std::lock_guard<std::recursive_mutex> records(impl.records->lock);
    if (renames > impl.records->renamings.size())
        impl.records->renamings.reserve(renames);
}

NarrowFs::Batch::~Batch()
{
    std::lock_guard<std::mutex> guard(fs_.impl_->lock);
    Impl& impl = *fs_.impl_;
    if (--impl.batchDepth > 0)
        return;
    // The folders changed only by the batch's own renames: their indexes hold, stamped anew.
    for (auto it = impl.openFolders.cbegin(); it != impl.openFolders.cend(); ++it) {
        auto held = impl.indexes.find(it.key());
        if (held == impl.indexes.end() || held->index.trustedIn != impl.batchNumber)
            continue;
        FolderIndex& index = held->index;
        struct stat st;
        if (fstat(it->fd, &st) != 0 || st.st_dev != index.stamp.dev || st.st_ino != index.stamp.ino) {
            impl.Forget(it.key());
            continue;
        }
        index.settled = !index.Racy();
        index.stamp = Stamp::Of(st);
        index.verifiedAt = CoarseNow();
        index.trustedIn = 0;
    }
    impl.CloseFolders();
    impl.UnpinDevices();
    impl.DropReadings();
    impl.batchNumber = 0;
}

} // namespace quillfern
