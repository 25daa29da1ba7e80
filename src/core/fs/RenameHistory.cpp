#include "core/fs/NarrowFsImpl.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace quillfern {

// The number of a folder among the records; 0 for a folder with none when `add` is false.
// Called with the records locked.
quint32 NarrowFs::Impl::RenamingFolder(QByteArrayView folder, bool add)
{
    RenameRecords& r = *records;
    if (r.lastNumber != 0 && folder == QByteArrayView(r.lastFolder))
        return r.lastNumber;
    QByteArray key = folder.toByteArray();
    auto it = r.folders.constFind(key);
    if (it == r.folders.cend()) {
        if (!add)
            return 0;
        it = r.folders.insert(key, quint32(r.folders.size() + 1));
    }
    r.lastFolder = std::move(key);
    r.lastNumber = *it;
    return r.lastNumber;
}

// A record never moves, and only the lane renaming in its folder changes it, so the pointer
// stays good for that lane after the lock is let go.
const Renaming* NarrowFs::Impl::FindRenaming(QByteArrayView folder, QByteArrayView name)
{
    std::lock_guard<std::recursive_mutex> guard(records->lock);
    LoadHistory();
    const quint32 number = RenamingFolder(folder, false);
    if (number == 0)
        return nullptr;
    const QString folded = FoldedName(name);
    const qint64 at = records->renamings.Find(number, folded, RenamingTable::HashOf(number, folded), records->store);
    return at < 0 ? nullptr : &records->store[std::size_t(at)];
}

void NarrowFs::Impl::ForgetRenamings()
{
    std::lock_guard<std::recursive_mutex> guard(records->lock);
    RenameRecords& r = *records;
    r.renamings.clear();
    r.store.clear();
    ++r.epoch;
    r.folders.clear();
    r.lastFolder.clear();
    r.lastNumber = 0;
    r.pending = nullptr;
}

void NarrowFs::Impl::LoadHistory()
{
    std::lock_guard<std::recursive_mutex> guard(records->lock);
    if (!records->pending) [[likely]]
        return;
    const auto load = std::move(records->pending);
    records->pending = nullptr;
    for (const NarrowFs::EarlierRename& r : load())
        RememberEarlier(r.folder, r.asked, r.from, r.to, r.dev, r.ino, r.size, r.mtimeNs);
}

void NarrowFs::Impl::RememberEarlier(const QByteArray& folder, const QByteArray& asked, const QByteArray& from, const QByteArray& to, quint64 dev,
    quint64 ino, qint64 size, qint64 mtimeNs)
{
    std::lock_guard<std::recursive_mutex> guard(records->lock);
    struct stat st{};
    st.st_dev = static_cast<dev_t>(dev);
    st.st_ino = static_cast<ino_t>(ino);
    Renaming& r = Remember(folder, asked, from, to, st);
    r.size = size;
    r.mtimeNs = mtimeNs;
}

// `foldedTo`, when given, is the folded form of `to` (the folder index's key for it), and
// `entry` that key's entry in the folder's index.
Renaming& NarrowFs::Impl::Remember(QByteArrayView folder, const QByteArray& asked, const QByteArray& from, const QByteArray& to,
    const struct stat& st, const QString& foldedTo, FoldedNames* entry)
{
    std::lock_guard<std::recursive_mutex> guard(records->lock);
    LoadHistory();
    RenameRecords& book = *records;
    Renaming* at = nullptr;
    if (entry && entry->renaming != 0 && entry->renamingEpoch == book.epoch) {
        at = &book.store[entry->renaming - 1];
    } else {
        const quint32 number = RenamingFolder(folder, true);
        const QString folded = foldedTo.isNull() ? FoldedName(to) : foldedTo;
        const quint32 hash = RenamingTable::HashOf(number, folded);
        qint64 place = book.renamings.Find(number, folded, hash, book.store);
        if (place < 0) {
            place = qint64(book.store.size());
            book.store.emplace_back();
            book.store[std::size_t(place)].folder = number;
            book.renamings.Insert(hash, quint32(place));
        }
        at = &book.store[std::size_t(place)];
        if (entry) {
            entry->renaming = quint32(place) + 1;
            entry->renamingEpoch = book.epoch;
        }
    }
    Renaming& r = *at;
    r.Moved(to, asked, from, r.Current() != QByteArrayView(from) || r.dev != st.st_dev || r.ino != st.st_ino);
    r.dev = st.st_dev;
    r.ino = st.st_ino;
    // Inode numbers are reused as soon as a file is gone: what the file was must hold too.
    r.size = st.st_size;
    r.mtimeNs = Nanoseconds(st.st_mtim);
    return r;
}

// The file a rename starts from. A name the file system does not know is followed only to
// where this program renamed that very file; another file that merely matches it without
// case is not the listed one. So a miss needs no listing of the folder.
QByteArray NarrowFs::Impl::RenameSource(const QByteArray& exact, struct stat* st)
{
    if (lstat(exact.constData(), st) == 0)
        return exact;
    const int err = errno;
    if (err == ENOTDIR)
        throw Missing(ErrNo::PathNotFound);
    if (err != ENOENT)
        throw PlatformError::FromErrno(err);
    const QByteArray asked = NameOf(exact);
    const QByteArray folder = FolderOf(exact);
    struct stat folderSt;
    // A missing folder is not looked for under another spelling either: this program never
    // renames folders, so a folder of that name in another case is some other folder.
    if (stat(folder.constData(), &folderSt) != 0 || !S_ISDIR(folderSt.st_mode))
        throw Missing(ErrNo::PathNotFound);
    const Renaming* it = FindRenaming(folder, asked);
    if (!it || !it->Had(asked))
        throw Missing(ErrNo::FileNotFound);
    const QByteArray current = exact.contains('/') ? Join(folder, it->CurrentName()) : it->CurrentName();
    if (lstat(current.constData(), st) != 0 || st->st_dev != it->dev || st->st_ino != it->ino)
        throw Missing(ErrNo::FileNotFound);
    if ((it->size >= 0 && st->st_size != it->size)
        || (it->mtimeNs >= 0 && Nanoseconds(st->st_mtim) != it->mtimeNs))
        throw Missing(ErrNo::FileNotFound);
    return current;
}

QString NarrowFs::Follow(const Path& path)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    struct stat st;
    return QFile::decodeName(impl_->RenameSource(impl_->Checked(path), &st));
}

void NarrowFs::RememberRename(const QByteArray& folder, const QByteArray& asked, const QByteArray& from, const QByteArray& to, quint64 dev,
    quint64 ino, qint64 size, qint64 mtimeNs)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->RememberEarlier(folder, asked, from, to, dev, ino, size, mtimeNs);
}

void NarrowFs::RecordNoSessionRenames()
{
    impl_->records->keepsSession = false;
}

void NarrowFs::RememberLater(std::function<std::vector<EarlierRename>()> load)
{
    std::lock_guard<std::recursive_mutex> guard(impl_->records->lock);
    impl_->records->pending = std::move(load);
}

} // namespace quillfern
