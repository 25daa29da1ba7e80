#include "core/Settings.h"

#include "core/fs/HostFiles.h"
#include "core/fs/PlatformError.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <cerrno>

namespace quillfern {

namespace {

QString Address(const QString& key)
{
    return SettingsSection + u'/' + key;
}

[[noreturn]] void ThrowAccessDenied()
{
    throw PlatformError::FromErrno(EACCES);
}

[[noreturn]] void ThrowNotWritten()
{
    throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("The settings could not be saved"));
}

// A file without any write permission is read-only even for root, as the attribute would be.
bool IsReadOnlyFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Not WriteUser: it answers for the current user, and root may write anything.
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

bool IsReadableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

// Qt reports every failed write as an access error; a full file system is told apart by its
// free space, which cannot hold the file with the new value, or by having no file left to give
// (the file is written anew beside the old one).
bool IsDiskFull(const QString& path, const QString& value)
{
    // The store's folder may not be made yet: its nearest folder that is.
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir() && folder.size() > 1)
        folder = QFileInfo(folder).absolutePath();
    FreeRoom room;
    if (!FreeRoomAt(QFile::encodeName(folder), &room))
        return false;
    if (room.noFileLeft)
        return true;
    const unsigned long long free = room.bytes;
    const unsigned long long needed = static_cast<unsigned long long>(QFileInfo(path).size()) + 4 * value.size() + 4096;
    return free < needed;
}

// QSettings takes a file it cannot open for an empty one; that would hide the stored values
// from a read and lose them on the next write.
bool IsUnreadableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isReadable();
}

// Qt reads a store's file as soon as a QSettings object is made, and a FIFO or device put in
// its place would block that read for ever. So the file's name is found through a probe store
// that has no file, and anything there that is neither a file nor a folder is refused first.
QString StoreFileName()
{
    static const QString probe = SettingsAppName + QStringLiteral("/.quillfern-probe");
    QString name = QSettings(QSettings::IniFormat, QSettings::UserScope, probe).fileName();
    name.chop(probe.size() + 4); // "<probe>.ini"
    return name + SettingsAppName + QStringLiteral(".ini");
}

void RefuseWhatIsNoFile()
{
    const QFileInfo info(StoreFileName());
    if (info.exists() && !info.isFile() && !info.isDir())
        throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
}

QString AsText(const QVariant& value)
{
    // A hand-edited line "a, b" reads back as a list; keep its parts rather than losing them.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

} // namespace

QString UserSettings::Get(const QString& key, const QString& defaultValue) const
{
    RefuseWhatIsNoFile();
    QSettings store(QSettings::IniFormat, QSettings::UserScope, SettingsAppName);
    if (IsUnreadableFile(store.fileName()))
        ThrowAccessDenied();
    const QVariant value = store.value(Address(key));
    // A damaged file is read for whatever can be recovered; only an unreadable one fails. Qt keeps
    // one shared copy per file, and after a failed write that copy reports an access error on
    // every later use while its values are still there to read: that is no reason to fail a read.
    if (store.status() == QSettings::AccessError && !IsReadableFile(store.fileName()))
        ThrowAccessDenied();
    if (!value.isValid())
        return defaultValue;
    return AsText(value);
}

void UserSettings::Save(const QString& key, const QString& value)
{
    RefuseWhatIsNoFile();
    QSettings store(QSettings::IniFormat, QSettings::UserScope, SettingsAppName);
    if (IsReadOnlyFile(store.fileName()) || IsUnreadableFile(store.fileName()))
        ThrowAccessDenied();
    store.setValue(Address(key), value);
    store.sync();
    switch (store.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        if (IsDiskFull(store.fileName(), value))
            throw PlatformError(ErrNo::DiskFull, QStringLiteral("Disk full"));
        ThrowAccessDenied();
    case QSettings::FormatError: {
        // The damaged file was rewritten from what could be recovered; it counts as saved when
        // the value reads back.
        QSettings check(QSettings::IniFormat, QSettings::UserScope, SettingsAppName);
        if (check.status() == QSettings::NoError && AsText(check.value(Address(key))) == value)
            return;
        ThrowNotWritten();
    }
    }
    ThrowNotWritten();
}

} // namespace quillfern
