#include "core/fs/NarrowFs.h"

#include "core/fs/CodePage.h"
#include "core/fs/PlatformError.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <string_view>
#include <time.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quillfern {

namespace {

// How many folders keep a case-folded index; enough for a scan's working set, small in memory.
constexpr int kIndexedFolders = 64;
// File times advance in coarse clock ticks; an index verified within this span of the folder's
// last change might have missed a change made in the same tick.
constexpr long long kRacyNanoseconds = 20'000'000;

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtim{};
    timespec ctim{};

    static Stamp Of(const struct stat& st)
    {
        return {st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
    }
    bool operator==(const Stamp& o) const
    {
        return dev == o.dev && ino == o.ino && mtim.tv_sec == o.mtim.tv_sec && mtim.tv_nsec == o.mtim.tv_nsec
            && ctim.tv_sec == o.ctim.tv_sec && ctim.tv_nsec == o.ctim.tv_nsec;
    }
};

long long Nanoseconds(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

long long CoarseNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return Nanoseconds(now);
}

QString HostText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

PlatformError Missing(int number)
{
    return PlatformError(number, HostText(ENOENT));
}

// What is there but is no file (FIFO, socket, device) is not found as a file, and says what it is.
PlatformError NotAFile(mode_t mode)
{
    const char* what = S_ISFIFO(mode) ? "a FIFO" : S_ISSOCK(mode) ? "a socket" : (S_ISCHR(mode) || S_ISBLK(mode)) ? "a device" : nullptr;
    if (!what)
        return Missing(ErrNo::FileNotFound);
    return PlatformError(ErrNo::FileNotFound, QStringLiteral("Not a regular file (%1)").arg(QLatin1String(what)));
}

PlatformError BadFileName()
{
    return PlatformError(ErrNo::BadFileName, QStringLiteral("Bad file name"));
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

// The folder a resolved path lies in, as a path the host accepts ("." for a bare relative name).
QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray NameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Windows wildcards over case-folded text: '*' any run, '?' any one character.
bool WildcardMatch(const QString& pattern, const QString& name)
{
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// A character of the listing order's key: the character in upper case. Plain ASCII without
// the table: the same answer, as most names are.
char16_t ListingKeyChar(char16_t c)
{
    return c < 0x80 ? (c >= u'a' && c <= u'z' ? char16_t(c - 32) : c) : QChar(c).toUpper().unicode();
}

// Listing order: names compared in upper case (so "_x" follows "Z"), ties by the exact name.
bool ListingOrder(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = ListingKeyChar(a[i].unicode());
        const char16_t y = ListingKeyChar(b[i].unicode());
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// The listing order's key: each character in upper case, one for one.
QString ListingKey(const QString& name)
{
    QString key(name.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(key.data());
    const char16_t* in = reinterpret_cast<const char16_t*>(name.constData());
    for (qsizetype i = 0; i < name.size(); ++i)
        out[i] = ListingKeyChar(in[i]);
    return key;
}

// The target is a second link to the source: renaming onto it would change nothing.
PlatformError AnotherLink()
{
    return PlatformError(ErrNo::FileAlreadyExists,
        QStringLiteral("File exists (the new name is another link to the same file)"));
}

void CheckExpected(const struct stat& st, const RenameNote* note)
{
    if (!note || !note->expect)
        return;
    const RenameNote::Expected& e = *note->expect;
    const qint64 mtime = Nanoseconds(st.st_mtim);
    if (quint64(st.st_dev) != e.dev || quint64(st.st_ino) != e.ino || st.st_size != e.size || mtime != e.mtimeNs)
        throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("The file was replaced or changed after it was renamed"));
}

// What a file system has been seen to lack, so that later moves skip the calls that fail there.
struct MoveCaps {
    bool noReplaceFlag = true;
    bool hardLinks = true;
};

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

// Moves an entry to a name that must be free; 0 or the errno of the failure (EEXIST when the
// name is taken). Where the no-replace flag is missing, a hard link cannot replace anything
// either; where links are missing too, the name is reserved with a placeholder first. `mark`
// goes into that placeholder, so a repair can tell it for ours (empty: the target's name).
int MoveNoReplace(const QByteArray& from, const QByteArray& to, MoveCaps& caps, QByteArrayView mark = {})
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

// Whether a folder's listing holds `name` under any spelling; true when it cannot be read.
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

bool IsAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The case-folded form of a name in host bytes, as the folder index keys it, written into `key`
// (whose storage is used again when it is not shared); `capitals` tells whether folding changed
// it. Plain ASCII decodes one byte a character and folds A-Z alone: the answer of the general
// road, without its two conversions.
void FoldName(QByteArrayView bytes, QString& key, bool* capitals = nullptr)
{
    const qsizetype n = bytes.size();
    // A key kept by the index is made to its size; only storage used again may be larger.
    if (key.isDetached() && key.capacity() >= n)
        key.resize(n);
    else
        key = QString(n, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(key.data());
    bool changed = false;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            const QString name = QString::fromLocal8Bit(bytes);
            key = name.toCaseFolded();
            if (capitals)
                *capitals = key != name;
            return;
        }
        const bool upper = c >= 'A' && c <= 'Z';
        changed = changed || upper;
        out[i] = upper ? char16_t(c + 32) : char16_t(c);
    }
    if (capitals)
        *capitals = changed;
}

QString FoldedName(QByteArrayView bytes)
{
    QString key;
    FoldName(bytes, key);
    return key;
}

// A name this program renamed: the folder's number and the name case-folded (its text shared
// with the folder index's key).
struct RenamedName {
    quint32 folder = 0;
    QString name;
    bool operator==(const RenamedName& o) const { return folder == o.folder && name == o.name; }
};

size_t qHash(const RenamedName& key, size_t seed = 0)
{
    return qHashMulti(seed, key.folder, key.name);
}

QByteArray LowerCase(const QByteArray& name)
{
    return QFile::encodeName(QFile::decodeName(name).toLower());
}

// A fresh name for the middle step of a case-only rename; the caller checks that it is free.
QByteArray TemporaryName()
{
    return QByteArrayLiteral(".~QF") + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + QByteArrayLiteral(".tmp");
}

enum class Kind { File, Folder, Other, Missing };

// What an entry of an open folder is, links followed (a dangling link counts as a file, as the
// link itself is what a rename would move).
Kind KindAt(int dirFd, const dirent* entry)
{
    switch (entry->d_type) {
    case DT_REG:
        return Kind::File;
    case DT_DIR:
        return Kind::Folder;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return Kind::Other;
    }
    struct stat st;
    if (fstatat(dirFd, entry->d_name, &st, 0) != 0) {
        if (entry->d_type == DT_LNK || (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
            return Kind::File;
        return Kind::Missing;
    }
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

// The same for a path, as an entry whose type the listing did not tell.
Kind KindOfPath(const QByteArray& path)
{
    struct stat st;
    if (stat(path.constData(), &st) != 0)
        return lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode) ? Kind::File : Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

// The names of (listing key, name) pairs, sorted by key with ties by the exact name.
QStringList InListingOrder(std::vector<std::pair<QString, QString>>& found)
{
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const int byKey = QStringView(a.first).compare(QStringView(b.first), Qt::CaseSensitive);
        return byKey != 0 ? byKey < 0 : a.second < b.second;
    });
    QStringList names;
    names.reserve(qsizetype(found.size()));
    for (auto& entry : found)
        names.append(std::move(entry.second));
    return names;
}

// What a rename tells its caller: the names on disk and the file's identity, size and time.
void FillNote(RenameNote* note, const QByteArray& folder, const QByteArray& from, const QByteArray& to,
    const struct stat& st, bool stableIds)
{
    if (!note)
        return;
    note->folder = folder;
    note->fromName = from;
    note->toName = to;
    note->dev = st.st_dev;
    note->ino = st.st_ino;
    note->size = st.st_size;
    note->mtimeNs = Nanoseconds(st.st_mtim);
    note->stableIds = stableIds;
}

struct DirCloser {
    DIR* d;
    ~DirCloser()
    {
        if (d)
            closedir(d);
    }
};

} // namespace

// The names of one folder that fold to one key. A run renames into each key once, so the entry
// also keeps where this program's record of renames to that key is, sparing a second table
// lookup per file.
struct FoldedNames : QList<QByteArray> {
    quint32 renaming = 0; // 1 + its place in the record, when `renamingEpoch` is current
    quint32 renamingEpoch = 0;
};

// The case-folded names of one folder, as of the folder's stamp.
struct FolderIndex {
    Stamp stamp;
    long long verifiedAt = 0;
    QHash<QString, FoldedNames> names;
    // Only our own renames changed the folder since a listing no outside change could hide from.
    bool settled = false;
    // Some name shows a capital letter: the listing does not fold every name to lower case.
    bool showsCapitals = false;
    // Some name was left out, as the narrow form cannot reach it.
    bool leftOut = false;
    // The batch in which it was checked against the folder; renames of that batch keep it current.
    quint64 trustedIn = 0;

    bool Racy() const
    {
        return !settled && std::max(Nanoseconds(stamp.mtim), Nanoseconds(stamp.ctim)) + kRacyNanoseconds >= verifiedAt;
    }
};

struct NarrowFs::Impl {
    const CodePage* cp;
    std::mutex lock;
    std::list<QByteArray> recent; // most recently used first
    struct Slot {
        FolderIndex index;
        std::list<QByteArray>::iterator pos;
    };
    QHash<QByteArray, Slot> indexes;

    // What each folder's file system is, looked up once per folder (and again if its device changes).
    struct FolderKind : MoveCaps {
        dev_t dev = 0;
        bool mayIgnoreCase = false;
        bool verified = false; // a case-only rename there was seen in the folder's listing
        bool listsLowerCase = false; // the listing shows every name in lower case (NTFS ignore_case)
    };
    QHash<QByteArray, FolderKind> kinds;

    // Files this program renamed: where a stale name may be followed on a file system that keeps
    // case. Keyed by folder and case-folded name.
    // Kept small, as a run adds one per file: the folder is a number in the key, and the names
    // it had are almost always one (the spelling asked for is the one on disk).
    struct Renaming {
        QByteArray current;
        QByteArray former;
        QList<QByteArray> moreFormer;
        dev_t dev = 0;
        ino_t ino = 0;
        qint64 size = -1;    // checked when known (renames of earlier sessions)
        qint64 mtimeNs = -1;

        bool Had(QByteArrayView name) const
        {
            return QByteArrayView(former) == name
                || std::any_of(moreFormer.cbegin(), moreFormer.cend(), [&](const QByteArray& n) { return QByteArrayView(n) == name; });
        }
        void Add(const QByteArray& name)
        {
            if (Had(name))
                return;
            if (former.isEmpty())
                former = name;
            else
                moreFormer.append(name);
        }
        void ClearFormer()
        {
            former.clear();
            moreFormer.clear();
        }
    };
    // One table for every folder, so that a run over many small folders does not make a table
    // for each; a folder is a number in the key. The table holds each record's place in the
    // store below, so that a folder index entry may keep it too.
    QHash<RenamedName, quint32> renamings;
    // In blocks: a record never moves, and a run does not allocate one record at a time.
    struct RenamingStore {
        static constexpr size_t kBlock = 1024;
        std::vector<std::unique_ptr<Renaming[]>> blocks;
        size_t count = 0;
        Renaming& operator[](size_t i) { return blocks[i / kBlock][i % kBlock]; }
        size_t size() const { return count; }
        void emplace_back()
        {
            if (count % kBlock == 0)
                blocks.push_back(std::make_unique<Renaming[]>(kBlock));
            ++count;
        }
        void clear()
        {
            blocks.clear();
            count = 0;
        }
    } renamingStore;
    quint32 renamingEpoch = 1;
    QHash<QByteArray, quint32> renamingFolders;
    QByteArray lastRenamingFolder; // the folder looked up last, and its number
    quint32 lastRenamingNumber = 0;

    // The number of a folder in `renamings`; 0 for a folder with none when `add` is false.
    quint32 RenamingFolder(QByteArrayView folder, bool add)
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
    const Renaming* FindRenaming(QByteArrayView folder, QByteArrayView name)
    {
        const quint32 number = RenamingFolder(folder, false);
        if (number == 0)
            return nullptr;
        const auto it = renamings.constFind(RenamedName{number, FoldedName(name)});
        return it == renamings.cend() ? nullptr : &renamingStore[*it];
    }

    void ForgetRenamings()
    {
        renamings.clear();
        renamingStore.clear();
        ++renamingEpoch;
        renamingFolders.clear();
        lastRenamingFolder.clear();
        lastRenamingNumber = 0;
    }
    std::function<std::vector<NarrowFs::EarlierRename>()> pendingHistory;

    void LoadHistory()
    {
        if (!pendingHistory) [[likely]]
            return;
        const auto load = std::move(pendingHistory);
        pendingHistory = nullptr;
        for (const NarrowFs::EarlierRename& r : load())
            RememberEarlier(r.folder, r.asked, r.from, r.to, r.dev, r.ino, r.size, r.mtimeNs);
    }

    void RememberEarlier(const QByteArray& folder, const QByteArray& asked, const QByteArray& from, const QByteArray& to, quint64 dev,
        quint64 ino, qint64 size, qint64 mtimeNs)
    {
        struct stat st{};
        st.st_dev = static_cast<dev_t>(dev);
        st.st_ino = static_cast<ino_t>(ino);
        Renaming& r = Remember(folder, asked, from, to, st);
        r.size = size;
        r.mtimeNs = mtimeNs;
    }

    // The batch under way (0: none) and the folders open in it, each the one its index describes.
    int batchDepth = 0;
    bool expectChecked = false; // the fast road already held the source to RenameNote::expect
    quint64 batchNumber = 0;
    quint64 batchCounter = 0;
    struct OpenFolder {
        int fd = -1;
        dev_t dev = 0;
    };
    QHash<QByteArray, OpenFolder> openFolders;

    explicit Impl(const CodePage& page) : cp(&page) {}
    ~Impl() { CloseFolders(); }

    void CloseFolders()
    {
        for (const OpenFolder& f : std::as_const(openFolders))
            ::close(f.fd);
        openFolders.clear();
        ++tablesChanged;
    }

    // After a checked rename in a batch: the folder's index is now known good, so later renames
    // there may trust it.
    void Trust(const QByteArray& folder)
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
            if (openFolders.size() >= kIndexedFolders)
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

    // The rename of a file within a trusted folder of a case-keeping file system: one look at the
    // source (what it is, for the journal and for stale paths) and one renameat2 that replaces
    // nothing. False when this road does not apply or the folder answered otherwise than its
    // index said; the caller then takes the checked road, which looks at everything afresh.
    bool FastRename(const QByteArray& fromChecked, const QByteArray& wanted, RenameNote* note);

    // The folder the fast road renamed in last, with what it needs of it: its open descriptor,
    // index and kind. Valid while no entry was added to or taken from the tables it points into
    // (`tablesChanged` counts that) within the same batch.
    struct FastFolder {
        QByteArray folder;
        quint64 batch = 0;
        quint64 tables = 0;
        int fd = -1;
        dev_t dev = 0;
        Slot* slot = nullptr;
        FolderKind* kind = nullptr;
    };
    FastFolder fast;
    quint64 tablesChanged = 1;
    QString foldScratch; // the fast road's folded name, its storage used again
    QByteArray fromScratch, toScratch; // a rename's two paths in host bytes, likewise
    FastFolder* FastFolderFor(QByteArrayView folder);

    // --- paths -------------------------------------------------------------------------

    // The path in host bytes with doubled and trailing separators removed; throws 52 for a path
    // the code page cannot carry and 53 for an empty one.
    QByteArray Checked(const QString& path) const
    {
        QByteArray out;
        CheckedInto(path, out);
        return out;
    }

    // The same, written into `out`, whose storage is used again when it is not shared.
    void CheckedInto(const QString& path, QByteArray& out) const
    {
        if (path.isEmpty())
            throw Missing(ErrNo::FileNotFound);
        // One pass finds what the narrow form damages and whether separators need tidying.
        bool doubled = false;
        bool ascii = true;
        char16_t previous = 0;
        for (const QChar ch : path) {
            const char16_t c = ch.unicode();
            if (c == u'?' || c == 0)
                throw BadFileName();
            doubled = doubled || (c == u'/' && previous == u'/');
            ascii = ascii && c < 0x80;
            previous = c;
        }
        // Every code page the narrow form uses carries plain ASCII.
        if (!ascii && !cp->CanCarry(path))
            throw BadFileName();
        if (!doubled && (path.size() == 1 || previous != u'/')) {
            if (!ascii) {
                out = QFile::encodeName(path);
                return;
            }
            // Plain ASCII encodes one byte a character, as the host encoding would.
            const qsizetype n = path.size();
            out.resize(n);
            char* bytes = out.data();
            const char16_t* text = reinterpret_cast<const char16_t*>(path.constData());
            for (qsizetype i = 0; i < n; ++i)
                bytes[i] = char(text[i]);
            return;
        }
        QString clean;
        clean.reserve(path.size());
        for (const QChar c : path) {
            if (c == u'/' && clean.endsWith(u'/'))
                continue;
            clean.append(c);
        }
        while (clean.size() > 1 && clean.endsWith(u'/'))
            clean.chop(1);
        out = QFile::encodeName(clean);
    }

    // --- folder index --------------------------------------------------------------------

    FolderIndex* Build(const QByteArray& folder, const struct stat& folderSt)
    {
        const long long started = CoarseNow();
        DIR* d = opendir(folder.constData());
        if (!d)
            return nullptr;
        DirCloser closer{d};
        FolderIndex fresh;
        fresh.stamp = Stamp::Of(folderSt);
        fresh.verifiedAt = started;
        while (const dirent* e = readdir(d)) {
            if (IsDotOrDotDot(e->d_name))
                continue;
            const QByteArray bytes(e->d_name);
            QString key;
            bool capitals = false;
            if (IsAscii(bytes)) {
                // Every code page carries plain ASCII.
                FoldName(bytes, key, &capitals);
            } else {
                const QString name = QFile::decodeName(bytes);
                // A name the narrow form cannot reach is never the answer to a lookup.
                if (!cp->CanCarry(name)) {
                    fresh.leftOut = true;
                    continue;
                }
                key = name.toCaseFolded();
                capitals = key != name;
            }
            fresh.showsCapitals = fresh.showsCapitals || capitals;
            fresh.names[std::move(key)].append(bytes);
        }
        auto it = indexes.find(folder);
        if (it != indexes.end()) {
            it->index = std::move(fresh);
            recent.splice(recent.begin(), recent, it->pos);
            return &it->index;
        }
        if (indexes.size() >= kIndexedFolders) {
            indexes.remove(recent.back());
            ++tablesChanged;
            recent.pop_back();
        }
        recent.push_front(folder);
        it = indexes.insert(folder, Slot{std::move(fresh), recent.begin()});
        ++tablesChanged;
        return &it->index;
    }

    // The index of a folder, rebuilt when the folder changed since it was taken.
    FolderIndex* Index(const QByteArray& folder, bool* fresh)
    {
        struct stat st;
        if (stat(folder.constData(), &st) != 0)
            return nullptr;
        return IndexAt(folder, st, fresh);
    }

    // The same, for a folder whose stat the caller just took.
    FolderIndex* IndexAt(const QByteArray& folder, const struct stat& st, bool* fresh)
    {
        if (!S_ISDIR(st.st_mode))
            return nullptr;
        auto it = indexes.find(folder);
        if (it != indexes.end() && it->index.stamp == Stamp::Of(st)) {
            recent.splice(recent.begin(), recent, it->pos);
            *fresh = false;
            return &it->index;
        }
        *fresh = true;
        return Build(folder, st);
    }

    void Forget(const QByteArray& folder)
    {
        auto it = indexes.find(folder);
        if (it == indexes.end())
            return;
        recent.erase(it->pos);
        indexes.erase(it);
        ++tablesChanged;
    }

    // The names in a folder that equal `name` without regard to case (null for none); valid
    // until the index next changes.
    const QList<QByteArray>* Matches(const QByteArray& folder, const QString& name)
    {
        struct stat st;
        if (stat(folder.constData(), &st) != 0)
            return nullptr;
        return MatchesAt(folder, st, name);
    }

    const QList<QByteArray>* MatchesAt(const QByteArray& folder, const struct stat& folderSt, const QString& name)
    {
        const QString key = name.toCaseFolded();
        bool fresh = false;
        FolderIndex* index = IndexAt(folder, folderSt, &fresh);
        if (!index)
            return nullptr;
        auto found = index->names.constFind(key);
        if (found == index->names.cend() && !fresh && index->Racy()) {
            struct stat st;
            if (stat(folder.constData(), &st) != 0 || !(index = Build(folder, st)))
                return nullptr;
            found = index->names.constFind(key);
        }
        return found == index->names.cend() ? nullptr : &*found;
    }

    // The one entry of `folder` matching `name` case-insensitively, or empty.
    QByteArray UniqueMatch(const QByteArray& folder, const QString& name, struct stat* st)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QList<QByteArray>* found = Matches(folder, name);
            if (!found || found->size() != 1)
                return {};
            const QByteArray path = Join(folder == "." ? QByteArray() : folder, found->first());
            if (lstat(path.constData(), st) == 0)
                return path;
            // The index outlived an outside change made within one clock tick: take it anew.
            Forget(folder);
        }
        return {};
    }

    // Answers from a folder index we already hold, without a failing lookup of a stale name:
    // the exact name when the folder has it, else its one case-insensitive match. Empty when
    // the index cannot answer (not held, out of date, no match), so the caller looks it up.
    QByteArray FromHeldIndex(const QByteArray& path, struct stat* st)
    {
        const QByteArray folder = FolderOf(path);
        auto held = indexes.find(folder);
        if (held == indexes.end())
            return {};
        const QByteArray name = NameOf(path);
        if (name.isEmpty() || name == "." || name == "..")
            return {};
        struct stat folderSt;
        if (stat(folder.constData(), &folderSt) != 0 || !(held->index.stamp == Stamp::Of(folderSt)))
            return {};
        recent.splice(recent.begin(), recent, held->pos);
        auto found = held->index.names.constFind(QFile::decodeName(name).toCaseFolded());
        if (found == held->index.names.cend())
            return {};
        QByteArray chosen;
        if (found->contains(name))
            chosen = name;
        else if (found->size() == 1)
            chosen = found->first();
        else
            return {};
        const QByteArray resolved = path.contains('/') ? Join(folder, chosen) : chosen;
        if (lstat(resolved.constData(), st) != 0)
            return {};
        return resolved;
    }

    // A rename we made ourselves: keep the folder's index instead of listing the folder again.
    void Renamed(const QByteArray& folder, const Stamp& before, const QByteArray& from, const QByteArray& to)
    {
        auto it = indexes.find(folder);
        if (it == indexes.end())
            return;
        FolderIndex& index = it->index;
        struct stat st;
        if (!(index.stamp == before) || stat(folder.constData(), &st) != 0) {
            Forget(folder);
            return;
        }
        const QString fromKey = QFile::decodeName(from).toCaseFolded();
        auto old = index.names.find(fromKey);
        if (old != index.names.end()) {
            old->removeOne(from);
            if (old->isEmpty())
                index.names.erase(old);
        }
        const QString toName = QFile::decodeName(to);
        QString toKey = toName.toCaseFolded();
        index.showsCapitals = index.showsCapitals || toKey != toName;
        QList<QByteArray>& now = index.names[toKey];
        if (!now.contains(to))
            now.append(to);
        index.settled = !index.Racy();
        index.stamp = Stamp::Of(st);
        index.verifiedAt = CoarseNow();
    }

    // --- own renames and file-system kinds -------------------------------------------------

    FolderKind& KindOf(const QByteArray& folder, dev_t dev)
    {
        auto it = kinds.find(folder);
        if (it != kinds.end() && it->dev == dev)
            return *it;
        if (kinds.size() >= 4096)
            kinds.clear();
        ++tablesChanged;
        FolderKind kind;
        kind.dev = dev;
        struct statfs sf;
        kind.mayIgnoreCase = statfs(folder.constData(), &sf) != 0 || MayIgnoreCase(sf);
        return *kinds.insert(folder, kind);
    }

    // `foldedTo`, when given, is the folded form of `to` (the folder index's key for it), and
    // `entry` that key's entry in the folder's index.
    Renaming& Remember(QByteArrayView folder, const QByteArray& asked, const QByteArray& from, const QByteArray& to, const struct stat& st,
        const QString& foldedTo = {}, FoldedNames* entry = nullptr)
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
    QByteArray RenameSource(const QByteArray& exact, struct stat* st)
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

    // After the file system refused `dst` as taken: a fresh listing shows only the source under
    // any spelling of it, so the file system itself took the new spelling for the file.
    bool FolderSaysSame(const QByteArray& folder, const QByteArray& srcName, const QByteArray& dst)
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
    void PutBack(const QByteArray& temp, const QByteArray& src, FolderKind& kind)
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
    void ThroughTemporaryName(const QByteArray& folder, const QByteArray& src, const QByteArray& dst, FolderKind& kind, struct stat* st,
        const QByteArray& chosen = {})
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
            // Some mounts show every name in lower case, whatever is stored: a name with capitals
            // of our own making tells.
            struct stat folderSt;
            FolderIndex* index = stat(folder.constData(), &folderSt) == 0 ? Build(folder, folderSt) : nullptr;
            const QByteArray name = NameOf(temp);
            if (index) {
                auto found = index->names.constFind(QFile::decodeName(name).toCaseFolded());
                kind.listsLowerCase = found != index->names.cend() && !found->contains(name) && found->contains(LowerCase(name));
            }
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
                seen = found != index->names.cend() && found->contains(kind.listsLowerCase ? LowerCase(name) : name);
            }
            if (!seen)
                throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("The file system kept the old spelling of the name"));
            kind.verified = true;
        }
    }

    // --- lookup --------------------------------------------------------------------------

    QByteArray Resolve(const QString& path, struct stat* st)
    {
        return ResolveChecked(Checked(path), st);
    }

    // A folder to list; one that is missing, or is no folder, is "Path not found".
    DIR* OpenForListing(const QString& folder)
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
    QByteArray ResolveChecked(const QByteArray& exact, struct stat* st)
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
    static int Attributes(const QByteArray& path, const struct stat& st)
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
};

NarrowFs::Impl::FastFolder* NarrowFs::Impl::FastFolderFor(QByteArrayView folder)
{
    if (fast.tables == tablesChanged && fast.batch == batchNumber && folder == QByteArrayView(fast.folder))
        return &fast;
    fast = FastFolder();
    QByteArray key = folder.toByteArray();
    const auto open = openFolders.constFind(key);
    if (open == openFolders.cend())
        return nullptr;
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
        LoadHistory();
        const Renaming* it = FindRenaming(f->folder, asked);
        if (!it || !it->Had(asked) || fstatat(fd, it->current.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || st.st_dev != it->dev || st.st_ino != it->ino || (it->size >= 0 && st.st_size != it->size)
            || (it->mtimeNs >= 0 && Nanoseconds(st.st_mtim) != it->mtimeNs))
            return false;
        followed = it;
    }
    const QByteArrayView srcView = followed ? QByteArrayView(followed->current) : asked;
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
    const QByteArray* held = nullptr;
    qsizetype heldAt = -1;
    if (found != index.names.end()) {
        for (qsizetype i = 0; i < found->size(); ++i) {
            const QByteArray& match = found->at(i);
            if (QByteArrayView(match) == srcView) {
                held = &match;
                heldAt = i;
                continue;
            }
            struct stat other;
            if (fstatat(fd, match.constData(), &other, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            throw SameFile(other, st) ? AnotherLink() : PlatformError(ErrNo::FileAlreadyExists, HostText(EEXIST));
        }
    }
    const QByteArray srcName = followed ? followed->current : held ? *held : srcView.toByteArray();
    const QByteArray askedName = followed ? asked.toByteArray() : srcName;
    const QByteArray name = nameView.toByteArray();
    if (beforeRenameForTest) [[unlikely]]
        beforeRenameForTest(Join(f->folder, name));
    if (renameat2(fd, srcName.constData(), fd, name.constData(), RENAME_NOREPLACE) != 0) {
        // The folder is not what its index said (or refuses): look at everything afresh.
        Forget(QByteArray(f->folder));
        return false;
    }

    // What the rename told: the old name is gone and the new one is there.
    // The key as the index holds it, so that what is remembered shares its text.
    const QString* key = &toKey;
    FoldedNames* entry = nullptr;
    if (held) {
        // A case-only change: both names fold to the one key (the index files each name under its
        // own folded form), so the one entry found above is updated in place.
        if (found->contains(name))
            found->removeAt(heldAt);
        else
            (*found)[heldAt] = name;
        key = &found.key();
        entry = &*found;
    } else {
        if (auto old = index.names.find(FoldedName(srcName)); old != index.names.end()) {
            old->removeOne(srcName);
            if (old->isEmpty())
                index.names.erase(old);
        }
        auto now = index.names.find(toKey);
        if (now == index.names.end())
            now = index.names.insert(toKey, {});
        if (!now->contains(name))
            now->append(name);
        key = &now.key();
        entry = &*now;
    }
    index.showsCapitals = index.showsCapitals || toCapitals;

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
    if (renames > impl.renamings.size())
        impl.renamings.reserve(renames);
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
    impl.batchNumber = 0;
}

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

QString NarrowFs::Resolve(const QString& path)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    struct stat st;
    return QFile::decodeName(impl_->Resolve(path, &st));
}

int NarrowFs::GetAttr(const QString& path)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    struct stat st;
    const QByteArray resolved = impl_->Resolve(path, &st);
    return Impl::Attributes(resolved, st);
}

bool NarrowFs::OpenExisting(const QString& path) noexcept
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

QDateTime NarrowFs::FileDateTime(const QString& path)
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

QStringList NarrowFs::Dir(const QString& folder, const QString& pattern, int mask)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    const CodePage& cp = *impl_->cp;
    QByteArray resolved;
    try {
        struct stat st;
        resolved = impl_->Resolve(folder, &st);
    } catch (const PlatformError&) {
        return {};
    }
    // The pattern passes the narrow form too: a character it lacks becomes a '?' wildcard.
    const QString narrowPattern = cp.FromNarrow(cp.ToNarrow(pattern.isEmpty() ? QStringLiteral("*") : pattern)).toCaseFolded();
    auto admitted = [&](Kind kind, QByteArrayView bytes) {
        if (kind == Kind::Other || kind == Kind::Missing)
            return false;
        if (kind == Kind::Folder && !(mask & Attr::Directory))
            return false;
        return bytes.front() != '.' || (mask & Attr::Hidden);
    };

    // A pattern without wildcards takes only the names that equal it without case: the folder's
    // index has exactly those, so a drop of n files of one folder does not read that folder n
    // times. (A listing with names the narrow form cannot reach still reads the folder, as such a
    // name is shown converted and the index leaves it out.)
    const bool literal = !narrowPattern.contains(u'*') && !narrowPattern.contains(u'?') && !narrowPattern.endsWith(u'.');
    for (int attempt = 0; literal && attempt < 2; ++attempt) {
        struct stat folderSt;
        if (stat(resolved.constData(), &folderSt) != 0)
            return {};
        bool fresh = false;
        const FolderIndex* index = impl_->IndexAt(resolved, folderSt, &fresh);
        if (!index || index->leftOut)
            break;
        const QList<QByteArray>* matches = impl_->MatchesAt(resolved, folderSt, narrowPattern);
        std::vector<std::pair<QString, QString>> found;
        bool gone = false;
        for (const QByteArray& bytes : matches ? *matches : QList<QByteArray>()) {
            const Kind kind = KindOfPath(Join(resolved, bytes));
            gone = gone || kind == Kind::Missing;
            if (!admitted(kind, bytes))
                continue;
            QString name = QFile::decodeName(bytes);
            found.emplace_back(ListingKey(name), std::move(name));
        }
        if (gone && attempt == 0) {
            // The index outlived a change made within one clock tick: take it anew.
            impl_->Forget(resolved);
            continue;
        }
        return InListingOrder(found);
    }

    DIR* d = opendir(resolved.constData());
    if (!d)
        return {};
    DirCloser closer{d};
    // "x.*" and "x." also take a name without any dot, so "*.*" lists every name and "*." the
    // names without an extension.
    const bool anyExtension = narrowPattern.endsWith(QLatin1String(".*"));
    const bool dotless = anyExtension || narrowPattern.endsWith(u'.');
    const QString stem = narrowPattern.left(narrowPattern.size() - (anyExtension ? 2 : 1));

    // "*" and "*.*" take every name: no matching needed.
    const bool everyName = narrowPattern == QLatin1String("*") || narrowPattern == QLatin1String("*.*");

    // Sorted by a key made once per name, not once per comparison.
    std::vector<std::pair<QString, QString>> found; // (upper-case key, name)
    while (const dirent* e = readdir(d)) {
        if (IsDotOrDotDot(e->d_name))
            continue;
        if (!admitted(KindAt(dirfd(d), e), QByteArrayView(e->d_name)))
            continue;
        QString name = QFile::decodeName(QByteArray(e->d_name));
        if (!cp.CanCarry(name))
            name = cp.FromNarrow(cp.ToNarrow(name));
        if (!everyName) {
            const QString folded = name.toCaseFolded();
            if (!WildcardMatch(narrowPattern, folded)
                && !(dotless && !folded.contains(u'.') && WildcardMatch(stem, folded)))
                continue;
        }
        found.emplace_back(ListingKey(name), std::move(name));
    }
    return InListingOrder(found);
}

QStringList NarrowFs::SubFolderNames(const QString& folder)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    DIR* d = impl_->OpenForListing(folder);
    DirCloser closer{d};
    QStringList names;
    errno = 0;
    while (const dirent* e = readdir(d)) {
        if (!IsDotOrDotDot(e->d_name) && KindAt(dirfd(d), e) == Kind::Folder)
            names.append(QFile::decodeName(QByteArray(e->d_name)));
        errno = 0;
    }
    if (errno != 0)
        throw PlatformError::FromErrno(errno);
    std::stable_sort(names.begin(), names.end(), ListingOrder);
    return names;
}

namespace {

QByteArray StampBytes(const struct stat& st)
{
    const qint64 values[] = {qint64(st.st_dev), qint64(st.st_ino), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
    return QByteArray(reinterpret_cast<const char*>(values), sizeof values);
}

} // namespace

NarrowFs::ScanListing NarrowFs::ListForScan(const QString& folder, const QString& pattern)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    const CodePage& cp = *impl_->cp;
    // The exact path first: where it opens, the lookup would have answered with that same path
    // (an existing exact name always wins), so only a miss pays for the lookup.
    DIR* d = nullptr;
    try {
        d = opendir(impl_->Checked(folder).constData());
    } catch (...) {
    }
    if (!d)
        d = impl_->OpenForListing(folder);
    DirCloser closer{d};
    ScanListing listing;
    struct stat folderSt;
    const bool folderKnown = fstat(dirfd(d), &folderSt) == 0;
    {
        // A folder changed within a clock tick of this reading could change again unseen: no
        // stamp, so it is read again when its files are wanted.
        const long long started = CoarseNow();
        if (folderKnown
            && std::max(Nanoseconds(folderSt.st_mtim), Nanoseconds(folderSt.st_ctim)) + kRacyNanoseconds < started)
            listing.stamp = StampBytes(folderSt);
    }

    // The pattern as Dir reads it.
    const QString narrowPattern = cp.FromNarrow(cp.ToNarrow(pattern.isEmpty() ? QStringLiteral("*") : pattern)).toCaseFolded();
    const bool anyExtension = narrowPattern.endsWith(QLatin1String(".*"));
    const bool dotless = anyExtension || narrowPattern.endsWith(u'.');
    const QString stem = narrowPattern.left(narrowPattern.size() - (anyExtension ? 2 : 1));
    const bool everyName = narrowPattern == QLatin1String("*") || narrowPattern == QLatin1String("*.*");
    const QString shownPrefix = folder.endsWith(u'/') ? folder : folder + u'/';

    // Each file's name goes into one buffer and its sort key (the name in upper case, one for
    // one) into a second at the same place, so a name costs no allocation of its own; sorted as
    // Dir sorts: by key, ties by the exact name.
    NameList& files = listing.files;
    // Room for a typical folder, so the buffers seldom grow while it is read (trimmed at the
    // end: a scan keeps every folder's listing until its files are taken).
    files.text.reserve(2048);
    files.spans.reserve(64);
    std::vector<char16_t> keys;
    keys.reserve(2048);
    auto keyFrom = [&](std::size_t at) {
        keys.resize(files.text.size());
        const char16_t* in = files.text.data() + at;
        char16_t* out = keys.data() + at;
        const std::size_t n = files.text.size() - at;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = ListingKeyChar(in[i]);
        files.spans.emplace_back(quint32(at), quint32(n));
    };
    auto take = [&](const QString& name) {
        const std::size_t at = files.text.size();
        files.text.insert(files.text.end(), reinterpret_cast<const char16_t*>(name.constData()),
            reinterpret_cast<const char16_t*>(name.constData()) + name.size());
        keyFrom(at);
    };
    auto takeAscii = [&](const char* raw, std::size_t length) {
        const std::size_t at = files.text.size();
        files.text.resize(at + length);
        char16_t* out = files.text.data() + at;
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>(raw[i]);
        keyFrom(at);
    };
    struct SubFolder {
        QString name;
        std::pair<quint64, quint64> id;
    };
    std::vector<SubFolder> subFolders;
    QStringList doubtful;
    auto leftOut = [&](const QString& name) {
        const QString folded = name.toCaseFolded();
        if (everyName || WildcardMatch(narrowPattern, folded) || (dotless && !folded.contains(u'.') && WildcardMatch(stem, folded)))
            listing.uncarried.append(name);
    };
    errno = 0;
    while (const dirent* e = readdir(d)) {
        if (IsDotOrDotDot(e->d_name)) {
            errno = 0;
            continue;
        }
        // The entry's type answers for a plain file or folder. Only a link or an entry of
        // unknown type needs a query, and that one query (links followed) answers both the
        // listing's kind and the open-existing test: a link to a file is a file that opens, a
        // dangling link is listed by Dir but never opens, so it is left out here.
        bool isFile = false;
        bool isFolder = false;
        struct stat st;
        bool statted = false;
        switch (e->d_type) {
        case DT_REG:
            isFile = true;
            break;
        case DT_DIR:
            isFolder = true;
            break;
        case DT_LNK:
        case DT_UNKNOWN: {
            if (fstatat(dirfd(d), e->d_name, &st, 0) == 0) {
                statted = true;
                isFile = S_ISREG(st.st_mode);
                isFolder = S_ISDIR(st.st_mode);
            }
            break;
        }
        default:
            break;
        }
        if (isFolder) {
            const QByteArray bytes(e->d_name);
            QString name = QFile::decodeName(bytes);
            // The scan asks for each sub-folder's identity by its path (stat, links followed).
            // Where the path names this very entry (it comes back to the entry's bytes and the
            // narrow form carries it), asking the open folder for the entry answers the same,
            // without walking the path again.
            std::pair<quint64, quint64> id{0, 0};
            if (folderKnown && QFile::encodeName(name) == bytes && cp.CanCarry(name)
                && (statted || fstatat(dirfd(d), e->d_name, &st, 0) == 0))
                id = {quint64(st.st_dev), quint64(st.st_ino)};
            subFolders.push_back(SubFolder{std::move(name), id});
        } else if (isFile) {
            const char* raw = e->d_name;
            const std::size_t length = std::strlen(raw);
            bool ascii = true;
            for (std::size_t i = 0; i < length; ++i)
                ascii = ascii && static_cast<unsigned char>(raw[i]) < 0x80;
            // Plain ASCII decodes one byte a character, comes back to its own bytes and is
            // carried by every code page: the answers of the general path below, without it.
            // A '?' of its own never opens, so such a name is left out.
            if (ascii) {
                if (std::memchr(raw, '?', length)) {
                    leftOut(QString::fromLatin1(raw, qsizetype(length)));
                    errno = 0;
                    continue;
                }
                if (everyName) {
                    takeAscii(raw, length);
                    errno = 0;
                    continue;
                }
            }
            const QByteArray bytes = ascii ? QByteArray() : QByteArray(raw, qsizetype(length));
            QString name = ascii ? QString::fromLatin1(raw, qsizetype(length)) : QFile::decodeName(bytes);
            // A name the code page cannot carry is listed by Dir in its narrow form, with a '?',
            // and such a path never opens; a '?' of its own never opens either.
            if (!ascii && (name.contains(u'?') || !cp.CanCarry(name))) {
                leftOut(name);
                errno = 0;
                continue;
            }
            bool matches = everyName;
            if (!matches) {
                const QString folded = name.toCaseFolded();
                matches = WildcardMatch(narrowPattern, folded)
                    || (dotless && !folded.contains(u'.') && WildcardMatch(stem, folded));
            }
            // A name that does not come back to its own bytes opens only through the lookup,
            // which is asked once the listing is done.
            if (matches && !ascii && QFile::encodeName(name) != bytes) {
                doubtful.append(std::move(name));
                errno = 0;
                continue;
            }
            if (matches)
                take(name);
        }
        errno = 0;
    }
    if (errno != 0)
        throw PlatformError::FromErrno(errno);
    // OpenExisting's own test, for the few names that need it.
    for (QString& name : doubtful) {
        try {
            const QString path = shownPrefix + name;
            struct stat st;
            const QByteArray exact = impl_->Checked(path);
            if (stat(exact.constData(), &st) != 0
                && (errno != ENOENT || stat(impl_->Resolve(path, &st).constData(), &st) != 0))
                continue;
            if (S_ISREG(st.st_mode))
                take(name);
        } catch (...) {
        }
    }
    std::stable_sort(subFolders.begin(), subFolders.end(),
        [](const SubFolder& a, const SubFolder& b) { return ListingOrder(a.name, b.name); });
    listing.subFolders.reserve(qsizetype(subFolders.size()));
    listing.subFolderIds.reserve(subFolders.size());
    for (SubFolder& sub : subFolders) {
        listing.subFolders.append(std::move(sub.name));
        listing.subFolderIds.push_back(sub.id);
    }
    const char16_t* keyText = keys.data();
    const char16_t* nameText = files.text.data();
    std::sort(files.spans.begin(), files.spans.end(), [keyText, nameText](const auto& a, const auto& b) {
        const int byKey = std::u16string_view(keyText + a.first, a.second).compare(std::u16string_view(keyText + b.first, b.second));
        if (byKey != 0)
            return byKey < 0;
        return std::u16string_view(nameText + a.first, a.second) < std::u16string_view(nameText + b.first, b.second);
    });
    files.text.shrink_to_fit();
    files.spans.shrink_to_fit();
    return listing;
}

QStringList NarrowFs::NameList::ToStringList() const
{
    QStringList names;
    names.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        names.append(at(i).toString());
    return names;
}

QByteArray NarrowFs::FolderStamp(const QString& folder) noexcept
{
    struct stat st;
    if (stat(QFile::encodeName(folder).constData(), &st) != 0) {
        // A folder spelled otherwise than on disk is found as the scan's listing found it.
        try {
            NarrowFs& host = Host();
            std::lock_guard<std::mutex> guard(host.impl_->lock);
            if (stat(host.impl_->Resolve(folder, &st).constData(), &st) != 0)
                return {};
        } catch (...) {
            return {};
        }
    }
    if (!S_ISDIR(st.st_mode))
        return {};
    return StampBytes(st);
}

bool NarrowFs::IsRootFolder(const QString& folder)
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

QString NarrowFs::Follow(const QString& path)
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
