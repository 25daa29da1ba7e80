#pragma once

// Inside the file-system room only: the state behind NarrowFs. Its parts live in their own
// files: lookup (Lookup.cpp), the folder index (FolderIndex.cpp), the rename history
// (RenameHistory.cpp), the move strategy per mount (MoveStrategy.cpp), moves through a temporary
// name (TemporaryMove.cpp), the batch's fast road (BatchRename.cpp), the listings
// (Listing.cpp, ScanListing.cpp) and what the scans read (ScanReading.cpp).

#include "core/fs/CodePage.h"
#include "core/fs/FolderIndex.h"
#include "core/fs/HostFs.h"
#include "core/fs/MoveStrategy.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PathBytes.h"
#include "core/fs/RenameHistory.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillfern {

struct NamePattern;

// One table for every folder, so that a run over many small folders does not make a table for
// each; a folder is a number in the key. The table holds each record's place in the store, so
// that a folder index entry may keep it too. Locked on its own: the lanes of a run share it.
struct RenameRecords {
    std::recursive_mutex lock;
    RenamingTable renamings;
    RenamingStore store;
    quint32 epoch = 1;
    QHash<QByteArray, quint32> folders;
    QByteArray lastFolder; // the folder looked up last, and its number
    quint32 lastNumber = 0;
    std::function<std::vector<NarrowFs::EarlierRename>()> pending;
    std::atomic<bool> keepsSession{true}; // this session's renames are recorded too
};

struct NarrowFs::Impl {
    using FolderKind = quillfern::FolderKind;
    using Renaming = quillfern::Renaming;

    const CodePage* cp;
    std::mutex lock;
    std::list<QByteArray> recent; // most recently used first
    struct Slot {
        FolderIndex index;
        std::list<QByteArray>::iterator pos;
        qsizetype names = 0; // counted when the index was taken
    };
    QHash<QByteArray, Slot> indexes;
    qsizetype indexedNames = 0; // the sum of the slots' counts
    qsizetype indexBound = kIndexedNames;

    // What each folder's file system is, looked up once per folder (and again if its device changes).
    QHash<QByteArray, FolderKind> kinds;
    // Within a batch, whether each device may ignore case, asked once per device. The folder it
    // was asked of is held open meanwhile, so the device cannot be unmounted and its number
    // handed to another file system while the answer is in use.
    struct DeviceKind {
        bool mayIgnoreCase = false;
        int pin = -1;
    };
    QHash<dev_t, DeviceKind> batchDevices;

    // Every entry's name of the folders a scan read lately, so that the index of such a folder is
    // made from that reading rather than from a second one, while the folder is still as the
    // scan saw it. Bounded like the indexes; the oldest go first, and all at the end of a batch.
    struct ScanReading {
        Stamp stamp;
        long long readAt = 0;
        quint64 round = 0;
        QByteArray names; // each followed by a zero
        qsizetype count = 0;
        quint64 order = 0;
    };
    QHash<QByteArray, ScanReading> scanReadings;
    std::deque<std::pair<QByteArray, quint64>> readingOrder; // oldest first
    qsizetype readingNames = 0;
    quint64 readingsKept = 0;
    quint64 folderReads = 0; // whole readings of a folder, for the tests
    std::string readingScratch; // a scan's names while it reads, its storage used again

    // This program's renames, shared with the lanes renaming beside it (see NarrowFs::Lane).
    std::shared_ptr<RenameRecords> records = std::make_shared<RenameRecords>();
    // For a lane: the door it renames beside, whose scan readings it takes as it needs them.
    Impl* main = nullptr;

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
    quint64 listingRound = 0; // of the FreshListings alive (0: none)
    quint64 listingRounds = 0;
    quint64 tablesChanged = 1;
    QString foldScratch; // the fast road's folded name, its storage used again

    explicit Impl(const CodePage& page) : cp(&page) {}
    ~Impl()
    {
        CloseFolders();
        UnpinDevices();
    }

    // --- rename history (RenameHistory.cpp) -----------------------------------------------
    quint32 RenamingFolder(QByteArrayView folder, bool add);
    const Renaming* FindRenaming(QByteArrayView folder, QByteArrayView name);
    void ForgetRenamings();
    void LoadHistory();
    void RememberEarlier(const QByteArray& folder, const QByteArray& asked, const QByteArray& from, const QByteArray& to, quint64 dev,
        quint64 ino, qint64 size, qint64 mtimeNs);
    Renaming& Remember(QByteArrayView folder, const QByteArray& asked, const QByteArray& from, const QByteArray& to, const struct stat& st,
        const QString& foldedTo = {}, FoldedNames* entry = nullptr);
    QByteArray RenameSource(const QByteArray& exact, struct stat* st);

    // --- the batch's fast road (BatchRename.cpp) --------------------------------------------
    void CloseFolders();
    void Trust(const QByteArray& folder);
    bool FastRename(const QByteArray& fromChecked, const QByteArray& wanted, RenameNote* note);
    FastFolder* FastFolderFor(QByteArrayView folder);
    bool OpenTrusted(const QByteArray& folder);
    bool TakeMainReading(const QByteArray& folder);
    void Adopt(Impl& lane);

    // --- paths and lookup (Lookup.cpp) ------------------------------------------------------
    const QByteArray& Checked(const Path& path) const;
    QByteArray Resolve(const Path& path, struct stat* st);
    DIR* OpenForListing(const Path& folder);
    QByteArray ResolveChecked(const QByteArray& exact, struct stat* st);
    static int Attributes(const QByteArray& path, const struct stat& st);

    // --- listings (Listing.cpp) ----------------------------------------------------------
    bool DirFromIndex(const QByteArray& resolved, const NamePattern& pattern, int mask, QStringList* names);

    // --- what the scans read (ScanReading.cpp) ---------------------------------------------
    void KeepReading(const QByteArray& folder, ScanReading&& reading);
    FolderIndex* FromReading(const QByteArray& folder, const struct stat& st);
    void DropReading(const QByteArray& folder);
    void DropReadings();

    // --- folder index (FolderIndex.cpp) ----------------------------------------------------
    void IndexName(FolderIndex& index, const QByteArray& bytes) const;
    FolderIndex* Store(const QByteArray& folder, FolderIndex&& fresh);
    FolderIndex* Build(const QByteArray& folder, const struct stat& folderSt);
    FolderIndex* Index(const QByteArray& folder, bool* fresh);
    FolderIndex* IndexAt(const QByteArray& folder, const struct stat& st, bool* fresh);
    void Forget(const QByteArray& folder);
    const QList<QByteArray>* Matches(const QByteArray& folder, const QString& name);
    const QList<QByteArray>* MatchesAt(const QByteArray& folder, const struct stat& folderSt, const QString& name);
    QByteArray UniqueMatch(const QByteArray& folder, const QString& name, struct stat* st);
    QByteArray FromHeldIndex(const QByteArray& path, struct stat* st);
    void Renamed(const QByteArray& folder, const Stamp& before, const QByteArray& from, const QByteArray& to);

    // --- the checked rename (NarrowFs.cpp) --------------------------------------------------
    // What a checked rename has found: the source on disk, the target, and their folders.
    struct RenamePlan {
        QByteArray src;
        struct stat srcSt {};
        QByteArray srcName; // the source's name on disk
        QByteArray name;    // the new name
        QByteArray folder;  // the target's folder as found (empty for a bare name)
        QByteArray dst;
        QByteArray dstFolder; // the same, "." for a bare name
        bool oneFolder = false;
    };
    void CheckedRename(const QByteArray& fromChecked, const Path& to, RenameNote* note);
    QByteArray TargetFolder(const QByteArray& wanted, const QByteArray& src, const QByteArray& fromChecked);
    bool AlreadyNamed(RenamePlan& p, const FolderKind& kind, const struct stat* before);
    void RefuseTaken(const RenamePlan& p, const struct stat* before);
    void Move(const RenamePlan& p, FolderKind& kind, RenameNote* note, struct stat* moved);

    // --- moves (MoveStrategy.cpp, TemporaryMove.cpp) ------------------------------------------
    FolderKind& KindOf(const QByteArray& folder, dev_t dev);
    bool DeviceMayIgnoreCase(const QByteArray& folder, dev_t dev);
    void UnpinDevices();
    bool ListingShowsCase(const QByteArray& folder, const FolderKind& kind) const;
    bool FolderSaysSame(const QByteArray& folder, const QByteArray& srcName, const QByteArray& dst);
    void PutBack(const QByteArray& temp, const QByteArray& src, FolderKind& kind);
    void ThroughTemporaryName(const QByteArray& folder, const QByteArray& src, const QByteArray& dst, FolderKind& kind, struct stat* st,
        const QByteArray& chosen = {});
};

} // namespace quillfern
