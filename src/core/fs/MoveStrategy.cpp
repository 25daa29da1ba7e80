#include "core/fs/MoveStrategy.h"

#include "core/fs/NarrowFsImpl.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quillfern {

namespace {

void BeforeMoveCall(const char* call, const QByteArray& from, const QByteArray& to)
{
    if (NarrowFs::beforeMoveCallForTest) [[unlikely]]
        NarrowFs::beforeMoveCallForTest(call, from, to);
}

QByteArray PlaceholderText(QByteArrayView mark)
{
    return QByteArrayLiteral("Quillfern placeholder ") + mark.toByteArray() + '\n';
}

// The name `to` taken with an exclusive create of a placeholder holding `mark`, then the move
// onto it: nothing but that placeholder of ours can be replaced, for no other program can create
// the name meanwhile. 0 or the errno.
int MoveOverPlaceholder(const QByteArray& from, const QByteArray& to, QByteArrayView mark)
{
    const QByteArray text = PlaceholderText(mark);
    BeforeMoveCall("reserve", from, to);
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const int writeErr = errno;
    ::close(fd);
    if (!written) {
        ::unlink(to.constData());
        return writeErr ? writeErr : EIO;
    }
    BeforeMoveCall("rename", from, to);
    if (!NarrowFs::IsPlaceholder(to, mark.toByteArray()))
        return EEXIST; // someone else's now: never replaced
    if (::rename(from.constData(), to.constData()) != 0) {
        const int err = errno;
        if (NarrowFs::IsPlaceholder(to, mark.toByteArray()))
            ::unlink(to.constData());
        return err;
    }
    return 0;
}

// File systems that may compare names without case, or report a case-only rename they did not
// make: the FAT family, NTFS, network shares and every FUSE mount (whose answers we cannot know).
bool MayIgnoreCase(const struct statfs& sf)
{
    switch (static_cast<unsigned long>(sf.f_type)) {
    case 0x65735546UL: // FUSE
    case 0x4d44UL:     // FAT
    case 0x2011bab0UL: // exFAT
    case 0x5346544eUL: // NTFS
    case 0x7366746eUL: // ntfs3
    case 0x517bUL:     // SMB
    case 0xff534d42UL: // CIFS
    case 0xfe534d42UL: // SMB2
    case 0x482bUL:     // HFS+
    case 0x786f4256UL: // VirtualBox shared folder
    case 0x01021997UL: // 9p
        return true;
    default:
        return false;
    }
}

} // namespace

int MoveNoReplace(const QByteArray& from, const QByteArray& to, MoveCaps& caps, QByteArrayView mark)
{
    int err = 0;
    if (caps.noReplaceFlag) {
        BeforeMoveCall("rename", from, to);
        if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return 0;
        err = errno;
        if (err != EINVAL && err != ENOSYS)
            return err;
        caps.noReplaceFlag = false;
    }
    if (caps.hardLinks) {
        BeforeMoveCall("link", from, to);
        if (link(from.constData(), to.constData()) == 0) {
            BeforeMoveCall("unlink", from, to);
            if (unlink(from.constData()) != 0) {
                err = errno;
                unlink(to.constData());
                return err;
            }
            return 0;
        }
        err = errno;
        if (err != EPERM && err != EOPNOTSUPP && err != EMLINK && err != ENOSYS)
            return err;
        caps.hardLinks = false;
    }
    return MoveOverPlaceholder(from, to, mark.isEmpty() ? QByteArrayView(to).sliced(to.lastIndexOf('/') + 1) : mark);
}

bool ListedUnderAnySpelling(const QByteArray& folder, const QByteArray& name)
{
    DIR* d = opendir(folder.constData());
    if (!d)
        return true;
    const QString wanted = QFile::decodeName(name).toCaseFolded();
    bool listed = false;
    while (const dirent* e = readdir(d)) {
        if (QFile::decodeName(e->d_name).toCaseFolded() == wanted) {
            listed = true;
            break;
        }
    }
    closedir(d);
    return listed;
}

bool FolderMayIgnoreCase(const QByteArray& folder)
{
    struct statfs sf;
    return statfs(folder.constData(), &sf) != 0 || MayIgnoreCase(sf);
}

QByteArray TemporaryName()
{
    return QByteArrayLiteral(".~QF") + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + QByteArrayLiteral(".tmp");
}

FolderKind& NarrowFs::Impl::KindOf(const QByteArray& folder, dev_t dev)
{
    auto it = kinds.find(folder);
    if (it != kinds.end() && it->dev == dev)
        return *it;
    if (kinds.size() >= 4096)
        kinds.clear();
    ++tablesChanged;
    FolderKind kind;
    kind.dev = dev;
    kind.mayIgnoreCase = DeviceMayIgnoreCase(folder, dev);
    return *kinds.insert(folder, kind);
}

// A device holds one file system, so within a batch its kind is asked once, of the first folder
// met there, and that folder is held open so that the device stays the same file system.
bool NarrowFs::Impl::DeviceMayIgnoreCase(const QByteArray& folder, dev_t dev)
{
    constexpr qsizetype kPinnedDevices = 64;
    if (batchDepth == 0)
        return FolderMayIgnoreCase(folder);
    if (auto it = batchDevices.constFind(dev); it != batchDevices.cend())
        return it->mayIgnoreCase;
    const int pin = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (pin < 0)
        return FolderMayIgnoreCase(folder);
    struct statfs sf;
    struct stat st;
    if (fstatfs(pin, &sf) != 0 || fstat(pin, &st) != 0) {
        ::close(pin);
        return true;
    }
    const bool ignores = MayIgnoreCase(sf);
    // A folder on another device than the one asked about (a file mounted over its name) answers
    // for itself only.
    if (st.st_dev != dev || batchDevices.size() >= kPinnedDevices)
        ::close(pin);
    else
        batchDevices.insert(dev, DeviceKind{ignores, pin});
    return ignores;
}

void NarrowFs::Impl::UnpinDevices()
{
    for (const DeviceKind& device : std::as_const(batchDevices))
        ::close(device.pin);
    batchDevices.clear();
}

namespace {

// How a mount that lists every name in lower case shows a name.
QByteArray LowerCase(const QByteArray& name)
{
    return QFile::encodeName(QFile::decodeName(name).toLower());
}

} // namespace

void FolderKind::LearnListing(const QByteArray& stored, const QList<QByteArray>& listed)
{
    // Some mounts show every name in lower case, whatever is stored: a name with capitals of our
    // own making tells.
    listsLowerCase = !listed.contains(stored) && listed.contains(LowerCase(stored));
}

QByteArray FolderKind::ListedSpelling(const QByteArray& stored) const
{
    return listsLowerCase ? LowerCase(stored) : stored;
}

// A mount that lists every name in lower case (NTFS mounted to ignore case) does not show names
// as stored; one that may ignore case is taken to be such a mount until a case-only rename there,
// or a capital letter in its listing, shows otherwise.
bool FolderKind::ListingShowsCase(bool showsCapitals) const
{
    if (!mayIgnoreCase || verified)
        return !mayIgnoreCase || !listsLowerCase;
    return showsCapitals;
}

QList<QByteArray> FolderKind::SpellingsListed(const QByteArray& stored, bool showsCapitals) const
{
    QList<QByteArray> spellings{stored};
    if (!ListingShowsCase(showsCapitals))
        spellings.append(LowerCase(stored));
    return spellings;
}

bool NarrowFs::Impl::ListingShowsCase(const QByteArray& folder, const FolderKind& kind) const
{
    auto held = indexes.constFind(folder);
    return kind.ListingShowsCase(held != indexes.cend() && held->index.showsCapitals);
}

int NarrowFs::MoveReplacingNothing(const QByteArray& from, const QByteArray& to, const QByteArray& mark)
{
    MoveCaps caps;
    return MoveNoReplace(from, to, caps, mark);
}

bool NarrowFs::IsPlaceholder(const QByteArray& path, const QByteArray& mark)
{
    const QByteArray text = PlaceholderText(mark);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    QByteArray held(text.size() + 1, Qt::Uninitialized);
    const bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == text.size()
        && ::read(fd, held.data(), size_t(held.size())) == text.size() && held.left(text.size()) == text;
    ::close(fd);
    return ours;
}

FolderTraits NarrowFs::Traits(const QByteArray& folder)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    struct stat st;
    const QByteArray at = folder.isEmpty() ? QByteArrayLiteral(".") : folder;
    if (stat(at.constData(), &st) != 0)
        return {true, true, false}; // unknown: expect the worst
    const Impl::FolderKind& kind = impl_->KindOf(at, st.st_dev);
    return {kind.mayIgnoreCase, kind.mayIgnoreCase || !kind.noReplaceFlag, !kind.mayIgnoreCase};
}

} // namespace quillfern
