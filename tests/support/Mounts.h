#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The file systems the rename is proved on. Ext4 is an ordinary temporary folder of the host's
// own file system (ext4 on the machines this is built on).
enum class MountKind { Ext4, ExFat, Fat32, NtfsIgnoreCase, Bindfs };

const char* MountKindName(MountKind kind);
// True for the kinds that compare names without case.
bool IgnoresCase(MountKind kind);

// A freshly made, empty file system mounted in a temporary folder: an image file, attached to a
// loop device where the driver needs one, formatted and mounted. Always unmounted and detached
// again when the object goes, also when a test fails half-way. When it cannot be made here
// (no /dev/fuse, no loop device, a tool missing), ok() is false and skipReason() says why.
class Mount {
public:
    explicit Mount(MountKind kind, int megabytes = 64);
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool ok() const { return skipReason_.isEmpty(); }
    const QString& skipReason() const { return skipReason_; }
    MountKind kind() const { return kind_; }
    // The mounted folder.
    QString path() const { return mountPoint_; }
    QString operator()(const QString& relative) const { return mountPoint_ + u'/' + relative; }

    // The names in the mount's root as the medium stores them: the same as the listing, except
    // on a mount that shows names in lower case (NTFS ignore_case), which is looked at through a
    // second, read-only mount that keeps case.
    QStringList StoredNames();
    // The same for each of the given folders below the mount's root, with one look.
    QList<QStringList> StoredNames(const QStringList& relativeFolders);

private:
    bool Run(const QString& program, const QStringList& args, QString* out = nullptr);
    void Unmount();

    MountKind kind_;
    QTemporaryDir work_;
    QString mountPoint_;
    QString loopDevice_;
    bool mounted_ = false;
    QString skipReason_;
};

// A small tmpfs mounted over an existing folder, so that the disk under it fills; unmounted when
// the object goes. Needs root: where it cannot be mounted, ok() is false and skipReason() says why.
class TmpfsOver {
public:
    TmpfsOver(const QString& folder, qint64 bytes);
    ~TmpfsOver();
    TmpfsOver(const TmpfsOver&) = delete;
    TmpfsOver& operator=(const TmpfsOver&) = delete;

    bool ok() const { return skipReason_.isEmpty(); }
    const QString& skipReason() const { return skipReason_; }

private:
    QByteArray path_;
    QString skipReason_;
};

// Waits, a few seconds at most, until no name below the folder (or in it only) is a file the
// FUSE library keeps as ".fuse_hidden…" because it was replaced or removed while open: the
// kernel hands the library a file's last close later than the close returns, so such a name
// may outlive the program's own work for a moment. One that stays is the program's leak.
void AwaitFuseReleases(const QString& folder, bool below = true);
// A file's bytes, empty when it cannot be read.
QByteArray ReadAll(const QString& path);
// The names in a folder as its listing gives them (hidden ones too), sorted.
QStringList Listing(const QString& folder);
