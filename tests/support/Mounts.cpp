/*
 * Test mounts: each Mount builds a fresh file system in its own temporary folder by running the
 * host's formatting, loop-device and FUSE tools, checks with statfs that a FUSE mount really
 * appeared, and records a skip reason at the first step that fails. Unmount runs from the
 * constructor on failure and from the destructor, so a half-made mount or loop device is taken
 * down. StoredNames reads names as stored by briefly swapping the case-ignoring NTFS mount for a
 * read-only one. The free helpers wait out FUSE's delayed releases before listing, and TmpfsOver
 * mounts a small tmpfs directly with the mount call.
 */
#include "support/Mounts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// The f_type statfs must report for the mount point to count as mounted; any other value, the
// host's own file system included, leaves mounted_ false.
constexpr unsigned long kFuseMagic = 0x65735546UL;

QString Find(const QString& program)
{
    QString found = QStandardPaths::findExecutable(program);
    // Falls back to the system folders, which may be missing from PATH for a user without root.
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

} // namespace

const char* MountKindName(MountKind kind)
{
    switch (kind) {
    case MountKind::Ext4:
        return "Ext4";
    case MountKind::ExFat:
        return "ExFat";
    case MountKind::Fat32:
        return "Fat32";
    case MountKind::NtfsIgnoreCase:
        return "NtfsIgnoreCase";
    case MountKind::Bindfs:
        return "Bindfs";
    }
    return "?";
}

bool IgnoresCase(MountKind kind)
{
    return kind == MountKind::ExFat || kind == MountKind::Fat32 || kind == MountKind::NtfsIgnoreCase;
}

bool Mount::Run(const QString& program, const QStringList& args, QString* out)
{
    const QString exe = Find(program);
    if (exe.isEmpty()) {
        skipReason_ = program + QStringLiteral(" is not installed");
        return false;
    }
    QProcess p;
    // Merged channels let a failure message carry the tool's error output as well.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, args);
    // Waits up to a minute; a timeout, crash or non-zero exit all become a skip reason naming the
    // full command line.
    if (!p.waitForFinished(60'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        skipReason_ = program + u' ' + args.join(u' ') + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll()).trimmed();
        return false;
    }
    // With merged channels this is everything the tool printed; losetup --show hands back the loop
    // device this way.
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return true;
}

Mount::Mount(MountKind kind, int megabytes) : kind_(kind)
{
    mountPoint_ = work_.path() + QStringLiteral("/mnt");
    QDir().mkpath(mountPoint_);
    // Ext4 needs no mount: the temporary folder itself is used, mounted_ stays false and ok() is
    // true.
    if (kind == MountKind::Ext4)
        return;
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        skipReason_ = QStringLiteral("/dev/fuse is missing");
        return;
    }
    const QString image = work_.path() + QStringLiteral("/image");
    // Bindfs needs no image, only a backing folder.
    if (kind != MountKind::Bindfs) {
        QFile f(image);
        // Sized in megabytes: the default 64 gives 67,108,864 bytes.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(megabytes) << 20)) {
            skipReason_ = QStringLiteral("cannot make an image file");
            return;
        }
    }
    // Each chain stops at the first tool that fails, whose Run has already set the skip reason.
    bool done = false;
    switch (kind) {
    case MountKind::ExFat:
        // The exFAT driver wants a block device.
        done = Run(QStringLiteral("mkfs.exfat"), {image})
            && Run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &loopDevice_)
            && Run(QStringLiteral("mount.exfat-fuse"), {loopDevice_, mountPoint_});
        break;
    case MountKind::Fat32:
        done = Run(QStringLiteral("mkfs.vfat"), {QStringLiteral("-F"), QStringLiteral("32"), image})
            && Run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, mountPoint_});
        break;
    case MountKind::NtfsIgnoreCase:
        done = Run(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), image})
            && Run(QStringLiteral("lowntfs-3g"), {QStringLiteral("-o"), QStringLiteral("ignore_case"), image, mountPoint_});
        break;
    case MountKind::Bindfs: {
        const QString backing = work_.path() + QStringLiteral("/backing");
        QDir().mkpath(backing);
        done = Run(QStringLiteral("bindfs"), {backing, mountPoint_});
        break;
    }
    case MountKind::Ext4:
        break;
    }
    struct statfs sf;
    // Checked for every kind that reaches here, so a tool that exits 0 without mounting is caught
    // below.
    mounted_ = statfs(QFile::encodeName(mountPoint_).constData(), &sf) == 0 && static_cast<unsigned long>(sf.f_type) == kFuseMagic;
    if (done && !mounted_)
        skipReason_ = QStringLiteral("the mount did not appear");
    // Any failure tears down whatever part was made, such as an attached loop device.
    if (!ok())
        Unmount();
}

QStringList Mount::StoredNames()
{
    // A single empty relative folder stands for the root itself; value(0) gives an empty list when
    // nothing came back.
    return StoredNames(QStringList{QString()}).value(0);
}

QList<QStringList> Mount::StoredNames(const QStringList& relativeFolders)
{
    const auto list = [&](const QString& root) {
        QList<QStringList> all;
        for (const QString& relative : relativeFolders)
            all.append(Listing(relative.isEmpty() ? root : root + u'/' + relative));
        return all;
    };
    // Other kinds keep case in their listings, so the mount itself is listed.
    if (kind_ != MountKind::NtfsIgnoreCase)
        return list(mountPoint_);
    const QString image = work_.path() + QStringLiteral("/image");
    const QString view = work_.path() + QStringLiteral("/view");
    QDir().mkpath(view);
    // The image can be mounted once at a time.
    Unmount();
    QList<QStringList> names;
    // When the read-only mount fails the result is empty, but the case-ignoring mount is still put
    // back.
    if (Run(QStringLiteral("ntfs-3g"), {QStringLiteral("-o"), QStringLiteral("ro"), image, view})) {
        names = list(view);
        QProcess::execute(Find(QStringLiteral("umount")), {view});
    }
    if (Run(QStringLiteral("lowntfs-3g"), {QStringLiteral("-o"), QStringLiteral("ignore_case"), image, mountPoint_}))
        mounted_ = true;
    return names;
}

void Mount::Unmount()
{
    if (mounted_) {
        QProcess::execute(Find(QStringLiteral("umount")), {mountPoint_});
        struct statfs sf;
        // A mount still present after a plain umount is detached lazily with -l.
        if (statfs(QFile::encodeName(mountPoint_).constData(), &sf) == 0 && static_cast<unsigned long>(sf.f_type) == kFuseMagic)
            QProcess::execute(Find(QStringLiteral("umount")), {QStringLiteral("-l"), mountPoint_});
        mounted_ = false;
    }
    // Runs even when nothing was mounted, so a loop device attached before a failed mount is
    // freed.
    if (!loopDevice_.isEmpty()) {
        QProcess::execute(Find(QStringLiteral("losetup")), {QStringLiteral("-d"), loopDevice_});
        loopDevice_.clear();
    }
}

Mount::~Mount()
{
    Unmount();
}

void AwaitFuseReleases(const QString& folder, bool below)
{
    const auto leftover = [&] {
        QDirIterator it(folder, QStringList{QStringLiteral(".fuse_hidden*")}, QDir::Files | QDir::Hidden | QDir::System,
            below ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        return it.hasNext();
    };
    // Polls every 10 ms for at most five seconds, then returns with any leftovers still there, so
    // the caller's listing shows them.
    QDeadlineTimer deadline(5000);
    while (leftover() && !deadline.hasExpired())
        QThread::msleep(10);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Listing(const QString& folder)
{
    // Only the folder itself is waited on, matching the one-level listing.
    AwaitFuseReleases(folder, false);
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

TmpfsOver::TmpfsOver(const QString& folder, qint64 bytes) : path_(QFile::encodeName(folder))
{
    if (::geteuid() != 0) {
        skipReason_ = QStringLiteral("needs root to mount a tmpfs");
        return;
    }
    // The size is rounded up to whole 4,096-byte blocks: 5,000 bytes becomes 8,192. mode=0700
    // limits the folder to its owner.
    const QByteArray options = "mode=0700,size=" + QByteArray::number((bytes + 4095) / 4096 * 4096);
    if (::mount("tmpfs", path_.constData(), "tmpfs", 0, options.constData()) != 0)
        skipReason_ = QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(std::strerror(errno));
}

TmpfsOver::~TmpfsOver()
{
    // Only a mount that succeeded is detached; MNT_DETACH lets it go even while files in it are
    // still open.
    if (ok())
        ::umount2(path_.constData(), MNT_DETACH);
}
