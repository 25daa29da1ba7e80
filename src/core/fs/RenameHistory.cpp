#include "core/fs/NarrowFsImpl.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace quillfern {

// The number of a folder in `renamings`; 0 for a folder with none when `add` is false.
quint32 NarrowFs::Impl::RenamingFolder(QByteArrayView folder, bool add)
{
    if (lastRenamingNumber != 0 && folder == QByteArrayView(lastRenamingFolder))
        return lastRenamingNumber;
    QByteArray key = folder.toByteArray();
    auto it = renamingFolders.constFind(key);
    if (it == renamingFolders.cend()) {
        if (!add)
            return 0;
        it = renamingFolders.insert(key, quint32(renamingFolders.size() + 1));
    }
    lastRenamingFolder = std::move(key);
    lastRenamingNumber = *it;
    return lastRenamingNumber;
}

// Valid until `renamings` next changes.
const Renaming* NarrowFs::Impl::FindRenaming(QByteArrayView folder, QByteArrayView name)
{
    const quint32 number = RenamingFolder(folder, false);
    if (number == 0)
        return nullptr;
    const auto it = renamings.constFind(RenamedName{number, FoldedName(name)});
    return it == renamings.cend() ? nullptr : &renamingStore[*it];
}

void NarrowFs::Impl::ForgetRenamings()
{
    renamings.clear();
    renamingStore.clear();
    ++renamingEpoch;
    renamingFolders.clear();
    lastRenamingFolder.clear();
    lastRenamingNumber = 0;
}

void NarrowFs::Impl::LoadHistory()
{
    if (!pendingHistory) [[likely]]
        return;
    const auto load = std::move(pendingHistory);
    pendingHistory = nullptr;
    for (const NarrowFs::EarlierRename& r : load())
        RememberEarlier(r.folder, r.asked, r.from, r.to, r.dev, r.ino, r.size, r.mtimeNs);
}

void NarrowFs::Impl::RememberEarlier(const QByteArray& folder, const QByteArray& asked, const QByteArray& from, const QByteArray& to, quint64 dev,
    quint64 ino, qint64 size, qint64 mtimeNs)
{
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
    LoadHistory();
    Renaming* at = nullptr;
    if (entry && entry->renaming != 0 && entry->renamingEpoch == renamingEpoch) {
        at = &renamingStore[entry->renaming - 1];
    } else {
        const RenamedName key{RenamingFolder(folder, true), foldedTo.isNull() ? FoldedName(to) : foldedTo};
        auto it = renamings.find(key);
        if (it == renamings.end()) {
            it = renamings.insert(key, quint32(renamingStore.size()));
            renamingStore.emplace_back();
        }
        at = &renamingStore[*it];
        if (entry) {
            entry->renaming = *it + 1;
            entry->renamingEpoch = renamingEpoch;
        }
    }
    Renaming& r = *at;
    if (r.current != from || r.dev != st.st_dev || r.ino != st.st_ino)
        r.ClearFormer();
    r.Add(asked);
    r.Add(from);
    r.current = to;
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
    LoadHistory();
    const Renaming* it = FindRenaming(folder, asked);
    if (!it || !it->Had(asked))
        throw Missing(ErrNo::FileNotFound);
    const QByteArray current = exact.contains('/') ? Join(folder, it->current) : it->current;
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

void NarrowFs::RememberLater(std::function<std::vector<EarlierRename>()> load)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->pendingHistory = std::move(load);
}

} // namespace quillfern
