#pragma once

#include "core/fs/Path.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct stat;

namespace quillfern {

// Windows attribute values, as the narrow file interface reports them.
namespace Attr {
inline constexpr int ReadOnly = 1;      // no write permission bit at all
inline constexpr int Hidden = 2;        // name starts with '.'
inline constexpr int System = 4;        // never on Linux
inline constexpr int Directory = 16;
inline constexpr int Archive = 32;      // every regular file
inline constexpr int ReparsePoint = 1024; // symbolic link
}

class CodePage;

// What the journal hands a rename and learns from it.
struct RenameNote {
    // In: the name of the middle step when the rename goes through a temporary name (empty: a
    // fresh random one). The journal chose it before the rename, so a crash finds it again.
    QByteArray temporaryName;
    // In: the file the source must still be (an undo's check: same device, inode, size and time);
    // otherwise the rename fails, and a missing source is never followed to another name.
    struct Expected {
        quint64 dev = 0, ino = 0;
        qint64 size = 0, mtimeNs = 0;
    };
    const Expected* expect = nullptr;
    // Out, after success: the names on disk in the folder, the file's identity and what it was.
    QByteArray folder;
    QByteArray fromName;
    QByteArray toName;
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool throughTemporary = false;
    bool stableIds = true; // inode numbers name the file across spellings and mounts
};

// How moves are made in a folder, for the journal's intent.
struct FolderTraits {
    bool caseOnlyThroughTemporary = false;
    bool mayLinkAndUnlink = false;
    bool stableIds = true;
};

// The program's one door to the file system. It behaves like the platform the program was
// designed for: paths pass through the narrow code page (a character it cannot carry becomes
// '?' and such a path never resolves), lookup is case-insensitive and case-preserving, and
// a rename never replaces another file. Paths use the host separator ('/').
// Every failing query throws PlatformError with an error number and the host's description.
class NarrowFs {
public:
    // The instance the program uses, on the host code page.
    static NarrowFs& Host();

    explicit NarrowFs(const CodePage& codePage);
    ~NarrowFs();
    NarrowFs(const NarrowFs&) = delete;
    NarrowFs& operator=(const NarrowFs&) = delete;

    const CodePage& codePage() const noexcept;

    // The path as it stands on disk (each component matched exactly or, failing that, by the one
    // case-insensitive match in its folder). Throws 52 for a path the code page damages,
    // 53 / 76 when a component is missing.
    QString Resolve(const Path& path);

    // Attribute value of a file or folder (links reported with the reparse bit plus their
    // target's kind). FIFOs, sockets and devices are not files: 53.
    int GetAttr(const Path& path);

    // Open-existing test with no access: true for a regular file (or a link to one) that can be
    // opened; false for folders, FIFOs, sockets, devices, missing or damaged paths. Never blocks,
    // never throws.
    bool OpenExisting(const Path& path) noexcept;

    // Last-modified time of a file or folder; throws when the host cannot report it.
    QDateTime FileDateTime(const Path& path);

    // Directory listing by pattern and attribute mask: the names in `folder` that match the
    // wildcard `pattern` ('*' and '?', case-insensitive, "*.*" matches every name, with or
    // without a dot). Plain files are always included; hidden (2) and system (4) entries only
    // when the mask has that bit; folders only when the mask has 16 ("." and ".." never).
    // Names are given in narrow form (a character the code page lacks reads '?'), sorted
    // case-insensitively. A missing folder gives an empty list.
    QStringList Dir(const Path& folder, const QString& pattern, int mask);

    // Names of the sub-folders of a folder (links to folders included), in full Unicode,
    // sorted case-insensitively. Throws 70 when it cannot be read, 76 when it is missing.
    QStringList SubFolderNames(const Path& folder);

    // One reading of a folder for a folder scan: `subFolders` as SubFolderNames gives them, and
    // `files` as Dir(folder, pattern, hidden | system) gives them, less the names that fail
    // OpenExisting. Throws like SubFolderNames.
    // `stamp` tells whether the folder has changed since (FolderStamp of its path); it is empty
    // when the folder changed too recently for its times to show a further change.
    // Names kept in one buffer, in listing order: a scan reads many folders of many names, and
    // this costs one allocation a folder instead of one a name.
    struct NameList {
        std::vector<char16_t> text;
        std::vector<std::pair<quint32, quint32>> spans; // where each name starts in `text`, its length

        qsizetype size() const { return qsizetype(spans.size()); }
        QStringView at(qsizetype i) const
        {
            const auto& s = spans[std::size_t(i)];
            return QStringView(text.data() + s.first, qsizetype(s.second));
        }
        QStringList ToStringList() const;
    };
    struct ScanListing {
        QStringList subFolders;
        // Each sub-folder's identity (device, inode) as stat() of its path gives it, in the
        // order of `subFolders`; {0, 0} where only a lookup of the path can tell.
        std::vector<std::pair<quint64, quint64>> subFolderIds;
        NameList files;
        QByteArray stamp;
        // Files matching the pattern that were left out because no narrow path can name them.
        QStringList uncarried;
    };
    ScanListing ListForScan(const Path& folder, const QString& pattern);
    // The folder's identity and its change and modification times; empty when it cannot be read.
    static QByteArray FolderStamp(const Path& folder) noexcept;
    // The folder's device and inode, {0, 0} when it cannot be read.
    static std::pair<quint64, quint64> FolderIdentity(const Path& folder) noexcept;

    // True for a file-system root ("/").
    bool IsRootFolder(const Path& folder);

    // Renames a file; only the case-insensitive lookup of both paths decides what they name.
    // Fails with 58 when the target names another file (exactly or case-insensitively) — it is
    // never replaced, not even by a file created meanwhile — with 53 when the source is missing,
    // 70 when access is refused, 52 for a damaged path. A target naming the same file renames
    // it in place (case-only change); a target equal to the source's name on disk succeeds
    // without change.
    void Rename(const Path& from, const Path& to);
    void Rename(const Path& from, const Path& to, RenameNote* note);

    // How a move in this folder (host bytes, as a path names it) is made.
    FolderTraits Traits(const QByteArray& folder);

    // Whether `folder` (host bytes; empty for the current folder) lists `name` in exactly that
    // spelling, as far as its mount can show a spelling at all. False when it cannot be read.
    bool ListsName(const QByteArray& folder, const QByteArray& name);

    // While one is alive, ListsName reads each folder afresh the first time it is asked about it,
    // then answers from that reading kept current by this program's own renames: a folder's
    // times may not show an outside rename soon enough (FUSE keeps them a while).
    class FreshListings {
    public:
        explicit FreshListings(NarrowFs& fs);
        ~FreshListings();
        FreshListings(const FreshListings&) = delete;
        FreshListings& operator=(const FreshListings&) = delete;

    private:
        NarrowFs& fs_;
        quint64 previous_;
    };

    // The path on disk of a file the program may have renamed: the exact name, else where this
    // program's own renames took it; never another file that merely matches without case.
    // Throws 53 / 76 like Rename's source lookup.
    QString Follow(const Path& path);

    // A rename made by this program in an earlier session (from the journal), so stale names
    // follow it as they follow this session's own renames. Inode numbers are reused once a file
    // is gone, so across sessions the file must also keep the size and time it had.
    void RememberRename(const QByteArray& folder, const QByteArray& asked, const QByteArray& from, const QByteArray& to, quint64 dev,
        quint64 ino, qint64 size, qint64 mtimeNs);

    // Renames made while one is alive (a run) trust a folder's case-insensitive index once it
    // has been checked against the folder in this batch, and keep it current from what each
    // rename answers instead of looking at the folder again per file; the rename itself still
    // never replaces anything. Only folders whose file system keeps case take this road.
    class Batch {
    public:
        // `renames`: about how many renames the batch will make (room is made for their records).
        explicit Batch(NarrowFs& fs, qsizetype renames = 0);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        NarrowFs& fs_;
    };

    // A door of its own for a thread renaming beside others in one run: its own folder indexes,
    // open folders and batch, this door's record of renames (so that stale names follow every
    // lane's renames, during the run and after it) and this door's scan readings, taken as its
    // folders first need them. Each folder must be renamed in by one lane only. When the lane
    // ends, the indexes it kept current pass to this door, which forgets its own of the folders
    // the lane renamed in.
    class Lane {
    public:
        explicit Lane(NarrowFs& main, qsizetype renames = 0);
        ~Lane();
        Lane(const Lane&) = delete;
        Lane& operator=(const Lane&) = delete;
        NarrowFs& fs() { return *fs_; }

    private:
        NarrowFs& main_;
        std::unique_ptr<NarrowFs> fs_;
        std::unique_ptr<Batch> batch_;
    };

    // For a process that renames once and ends (the command line): no stale name is followed
    // after its renames, so they are not recorded (a record a file). Earlier sessions' still are.
    void RecordNoSessionRenames();

    // The renames of earlier sessions, handed over when first needed (the first stale lookup, or
    // before this session's first rename, so that chains build on them in order) rather than at
    // start-up.
    struct EarlierRename {
        QByteArray folder, asked, from, to;
        quint64 dev = 0, ino = 0;
        qint64 size = 0, mtimeNs = 0;
    };
    void RememberLater(std::function<std::vector<EarlierRename>()> load);

    // Forgets every cache and record of renames, as a new process would start (tests).
    void ResetForTest();
    // Tests only: how many times a folder was read whole (a scan's listing or an index's).
    quint64 FolderReadsForTest() const;
    // Tests only: how far ahead of the real clock the coarse clock runs, so that a folder made a
    // moment ago counts as settled without waiting for the clock to pass its change.
    static inline std::atomic<long long> clockAheadForTest{0};

    // Tests only: run between the rename's checks and the rename itself, with the exact target
    // path as the host names it, so a test can make the target appear in that window.
    static inline void (*beforeRenameForTest)(const QByteArray& target) = nullptr;
    // Tests only: run just before each call of a move that replaces nothing ("rename", "link",
    // "unlink", and "reserve", the exclusive create of a placeholder), with its paths.
    static inline void (*beforeMoveCallForTest)(const char* call, const QByteArray& from, const QByteArray& to) = nullptr;

    // Moves an entry to a name that must be free, replacing nothing: a no-replace rename, else a
    // hard link and an unlink, else (FAT, exFAT) the name reserved first with an exclusive create
    // of a placeholder holding `mark`, which the move then replaces. 0 or the errno (EEXIST when
    // the name is taken).
    static int MoveReplacingNothing(const QByteArray& from, const QByteArray& to, const QByteArray& mark);
    // Whether `path` is a placeholder of this program's that holds `mark`.
    static bool IsPlaceholder(const QByteArray& path, const QByteArray& mark);

private:
    static bool FolderStat(const Path& folder, struct ::stat* st) noexcept;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillfern
