/*
 * Tests the user settings store: UserSettings values saved to and read from an INI file whose
 * folder is chosen through the global QSettings::setPath. Each test gets a TempSettings fixture;
 * helpers that point the store elsewhere must put the path back, because that path is process-wide
 * state shared by every later call. The tests cover defaults, replacing values, values changed on
 * disk by another writer, awkward values and damaged files. They also provoke permission and
 * disk-full errors: permission tests run their checks through RunUnprivileged and skip when it
 * returns a negative code, and TinyDisk mounts a small tmpfs to run out of blocks or inodes.
 */
#include "core/fs/PlatformError.h"
#include "core/Settings.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// An unopenable file yields an empty array, so a missing file and an empty file look the same to
// callers.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made first so the helper can write into a fresh store folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Reads a key from a copy of the store's file in another folder, so the value can only come
// from the bytes on disk.
QString ReadFromCopyOf(const TempSettings& home, const QString& key, const QString& def)
{
    // The bytes are read before the second TempSettings exists, while the path still refers to
    // home's file.
    const QByteArray bytes = ReadFile(home.iniPath());
    QString value;
    {
        TempSettings other;
        WriteFile(other.iniPath(), bytes);
        // Read while the store points at the copy, so nothing cached for home's file can answer.
        value = UserSettings().Get(key, def);
    }
    // Points the store back at home's folder, since the inner TempSettings left it elsewhere.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.folder());
    return value;
}

// Returns 0 on success or the PlatformError number; any other exception still propagates. This
// lets code in the unprivileged child report results as plain integers.
int ErrorNumberOfSave(const QString& key, const QString& value)
{
    try {
        UserSettings().Save(key, value);
        return 0;
    } catch (const PlatformError& e) {
        return e.number();
    }
}

} // namespace

class SettingsStore : public ::testing::Test {
protected:
    TempSettings settings;
};

// Each Get returns the default passed in that call, and reading alone must not create the file.
TEST_F(SettingsStore, AbsentKeysGiveTheCallersDefaultAndReadingCreatesNoFile)
{
    EXPECT_EQ(UserSettings().Get(SettingsKey::Snapshot, QString()), QString());
    EXPECT_EQ(UserSettings().Get(SettingsKey::Snapshot, QStringLiteral("False")), QStringLiteral("False"));
    EXPECT_EQ(UserSettings().Get(SettingsKey::Extension, QStringLiteral("*")), QStringLiteral("*"));
    EXPECT_EQ(UserSettings().Get(SettingsKey::LastFolder, QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(settings.iniPath()));
}

TEST_F(SettingsStore, WritesOneSectionWithEachKeyAndReplacesEarlierValues)
{
    UserSettings().Save(SettingsKey::Extension, QStringLiteral("jpg"));
    UserSettings().Save(SettingsKey::LastFolder, QStringLiteral("/home/ann/Photos"));
    UserSettings().Save(SettingsKey::Extension, QStringLiteral("png"));

    const QString ini = QString::fromUtf8(ReadFile(settings.iniPath()));
    // A single header shows repeated saves merge into one section instead of appending new ones.
    EXPECT_EQ(ini.count(QStringLiteral("[Quillfern]")), 1) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("Extension=png"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("LastFolder=/home/ann/Photos"))) << ini.toStdString();
    // No trace of the first value means Extension was replaced, not duplicated.
    EXPECT_FALSE(ini.contains(QStringLiteral("jpg")));
    // Only the section: no other group and no key outside it.
    for (const QString& line : ini.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line == QLatin1String("[Quillfern]") || line.startsWith(QLatin1String("Extension="))
            || line.startsWith(QLatin1String("LastFolder=")))
            << line.toStdString();

    // The copy proves the value reached the disk, not only memory.
    EXPECT_EQ(ReadFromCopyOf(settings, SettingsKey::Extension, QStringLiteral("*")), QStringLiteral("png"));
}

TEST_F(SettingsStore, ReadsWhatIsOnDiskAtTheMomentOfUse)
{
    UserSettings().Save(SettingsKey::Extension, QStringLiteral("txt"));
    ASSERT_EQ(UserSettings().Get(SettingsKey::Extension, QStringLiteral("*")), QStringLiteral("txt"));

    // Another process changes the file; the next read sees it (no copy held in memory).
    WriteFile(settings.iniPath(), "[Quillfern]\nExtension=docx\nSnapshot=abc\n");
    // The written docx value appears without any save, so Get reads the file on each call.
    EXPECT_EQ(UserSettings().Get(SettingsKey::Extension, QStringLiteral("*")), QStringLiteral("docx"));
    EXPECT_EQ(UserSettings().Get(SettingsKey::Snapshot, QString()), QStringLiteral("abc"));

    // And a write keeps what the other process stored.
    UserSettings().Save(SettingsKey::LastFolder, QStringLiteral("/srv"));
    // Save merged into the externally written file; Snapshot was never saved through the store.
    EXPECT_EQ(ReadFromCopyOf(settings, SettingsKey::Snapshot, QString()), QStringLiteral("abc"));

    QFile::remove(settings.iniPath());
    // With the file gone, the caller's default comes back.
    EXPECT_EQ(UserSettings().Get(SettingsKey::Extension, QStringLiteral("*")), QStringLiteral("*"));
}

TEST_F(SettingsStore, AwkwardValuesSurviveTheFile)
{
    // Every C0 control character from 1 to 31; NUL is left out.
    QString controls;
    for (char16_t c = 1; c < 32; ++c)
        controls += QChar(c);
    QString big;
    big.reserve(1 << 20);
    // Builds about one million characters cycling a–z, with "|/x/" after each index divisible by
    // 97, e.g. i=0 gives "a|/x/" and i=1 gives "b". Each pass adds 1 or 5 characters, so the final
    // size is between 1048576 and 1048580.
    for (int i = 0; big.size() < (1 << 20); ++i)
        big += QChar(u'a' + i % 26) + (i % 97 == 0 ? QStringLiteral("|/x/") : QString());

    const struct {
        const char* what;
        QString value;
    } cases[] = {
        {"empty", QString()},
        {"control characters", controls},
        {"line breaks", QStringLiteral("one\r\ntwo\rthree\nfour")},
        {"equals and semicolon", QStringLiteral("a=b;c=d")},
        {"quotes", QStringLiteral("\"quoted\" and \"unbalanced")},
        {"hash", QStringLiteral("#not a comment")},
        {"backslashes", QStringLiteral("C:\\Photos\\\\share\\")},
        {"section-like", QStringLiteral("[Other]")},
        {"leading and trailing blanks", QStringLiteral("  padded  ")},
        {"comma list", QStringLiteral("a, b,c")},
        {"at sign", QStringLiteral("@String(x)")},
        {"non-ASCII", QStringLiteral("Größe – 日本語 – Ωμέγα – 😀")},
        {"separators of the sample list", QStringLiteral("/a b/c.txt|/d/é.jpg|")},
        {"1 MB", big},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the previous case's value, so replacing one awkward value with
        // another is checked too.
        UserSettings().Save(SettingsKey::Snapshot, c.value);
        EXPECT_TRUE(UserSettings().Get(SettingsKey::Snapshot, QStringLiteral("default")) == c.value);
        // Checked live and through a copy, so a value that only round-trips in memory fails.
        EXPECT_TRUE(ReadFromCopyOf(settings, SettingsKey::Snapshot, QStringLiteral("default")) == c.value);
        // The neighbouring key is untouched by whatever the value holds.
        UserSettings().Save(SettingsKey::Extension, QStringLiteral("jpg"));
        EXPECT_EQ(UserSettings().Get(SettingsKey::Extension, QStringLiteral("*")), QStringLiteral("jpg"));
    }
}

TEST_F(SettingsStore, ReadOnlyFileRefusesWritesAndStillReads)
{
    UserSettings().Save(SettingsKey::Extension, QStringLiteral("jpg"));
    const QByteArray before = ReadFile(settings.iniPath());
    // Mode 0444 removes write permission from the file but leaves it readable.
    ASSERT_EQ(::chmod(QFile::encodeName(settings.iniPath()).constData(), 0444), 0);

    try {
        UserSettings().Save(SettingsKey::Extension, QStringLiteral("png"));
        FAIL() << "a read-only store was written";
    } catch (const PlatformError& e) {
        // The refusal must carry the permission error number and a non-empty text.
        EXPECT_EQ(e.number(), ErrNo::PermissionDenied);
        EXPECT_FALSE(e.description().isEmpty());
    }
    // Identical bytes show the failed save left no partial write.
    EXPECT_EQ(ReadFile(settings.iniPath()), before);
    EXPECT_EQ(UserSettings().Get(SettingsKey::Extension, QStringLiteral("*")), QStringLiteral("jpg"));
    ::chmod(QFile::encodeName(settings.iniPath()).constData(), 0644);
}

TEST_F(SettingsStore, FolderWithoutWritePermissionRefusesWrites)
{
    // The store's folder and its parent belong to whoever runs the test; the child that tries
    // to write has no root privileges, so the missing permission counts.
    const QString store = settings.folder() + QStringLiteral("/locked");
    // The locked folder gets mode 0555 below, so no file can be created in it.
    ASSERT_TRUE(QDir().mkpath(store));
    ::chmod(QFile::encodeName(settings.folder()).constData(), 0755);
    ::chmod(QFile::encodeName(store).constData(), 0555);

    // The child returns 1 to 4 to name the check that failed and 0 when all pass; a negative code
    // means privileges could not be dropped.
    const int code = RunUnprivileged([&] {
        // Set inside the child so its store points at the locked folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store);
        const int number = ErrorNumberOfSave(SettingsKey::Extension, QStringLiteral("jpg"));
        if (number == 0)
            return 1;
        if (number != ErrNo::PermissionDenied)
            return 2;
        // Nothing half-written is left behind, and reads still answer the default.
        if (!QDir(store).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            return 3;
        return UserSettings().Get(SettingsKey::Extension, QStringLiteral("*")) == QLatin1String("*") ? 0 : 4;
    });
    ::chmod(QFile::encodeName(store).constData(), 0755);
    // Permission is restored first, so the folder is writable again even when the test skips.
    if (code < 0)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(code, 0);
}

// Mode 0 makes the file unreadable, and Get must throw instead of answering the default.
TEST_F(SettingsStore, UnreadableFileIsAFailureNotAnEmptyStore)
{
    UserSettings().Save(SettingsKey::Extension, QStringLiteral("jpg"));
    ::chmod(QFile::encodeName(settings.folder()).constData(), 0755);
    ::chmod(QFile::encodeName(settings.iniPath()).constData(), 0);
    const QString folder = settings.folder();

    const int code = RunUnprivileged([&] {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
        try {
            UserSettings().Get(SettingsKey::Extension, QStringLiteral("*"));
            return 1;
        } catch (const PlatformError& e) {
            if (e.number() != ErrNo::PermissionDenied)
                return 2;
        }
        // Saving over an unreadable file must fail with the same permission error.
        return ErrorNumberOfSave(SettingsKey::Extension, QStringLiteral("png")) == ErrNo::PermissionDenied ? 0 : 3;
    });
    ::chmod(QFile::encodeName(settings.iniPath()).constData(), 0644);
    if (code < 0)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(code, 0);
    // Back in the privileged process with the mode restored, the original value shows that the
    // child changed nothing.
    EXPECT_EQ(UserSettings().Get(SettingsKey::Extension, QStringLiteral("*")), QStringLiteral("jpg"));
}

TEST_F(SettingsStore, DamagedFileNeitherCrashesNorLosesANewValue)
{
    // 64 KiB from a fixed seed, so a failing case repeats exactly.
    QByteArray noise(64 * 1024, '\0');
    QRandomGenerator generator(20210831);
    for (char& b : noise)
        b = static_cast<char>(generator.bounded(256));

    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"random bytes", noise},
        {"NULs", QByteArray(512, '\0')},
        {"invalid UTF-8 value", QByteArray("[Quillfern]\nExtension=\xff\xfe\xc3(\n")},
        {"unclosed section", QByteArray("[Quillfern\nExtension=jpg\n")},
        {"line without key", QByteArray("[Quillfern]\n=value\n===\n")},
        {"broken escape", QByteArray("[Quillfern]\nExtension=\"abc\\x\n@Variant(\\0\\0\\xff)\n")},
        {"truncated variant", QByteArray("[Quillfern]\nExtension=@Variant(\\0\\0\\0\\x7f\\0\\0\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the whole file; the two reads that follow need only return without
        // crashing.
        WriteFile(settings.iniPath(), c.bytes);
        (void)UserSettings().Get(SettingsKey::Extension, QStringLiteral("*"));
        (void)UserSettings().Get(SettingsKey::Snapshot, QString());
        // The save may either succeed and read back, or fail with only one of the two error
        // numbers below.
        try {
            UserSettings().Save(SettingsKey::LastFolder, QStringLiteral("/data"));
            EXPECT_EQ(UserSettings().Get(SettingsKey::LastFolder, QString()), QStringLiteral("/data"));
        } catch (const PlatformError& e) {
            EXPECT_TRUE(e.number() == ErrNo::PathFileAccess || e.number() == ErrNo::PermissionDenied) << e.number();
        }
    }
}

namespace {

// A tmpfs of a few pages mounted over a folder, unmounted again in every case.
class TinyDisk {
public:
    // Without root, or when mount fails, reason_ explains why and ok() stays false so the test can
    // skip.
    explicit TinyDisk(const char* options = "size=64k")
    {
        if (!RunningAsRoot()) {
            reason_ = "mounting a tmpfs needs root";
            return;
        }
        // The tmpfs is mounted over the freshly made temporary folder; options set its size and
        // inode limit.
        if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, options) != 0) {
            reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    // The destructor body runs before dir_ is destroyed, so the unmount comes before the temporary
    // folder is removed. MNT_DETACH lets the unmount succeed even while files on it are still
    // open.
    ~TinyDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    QString path() const { return dir_.path(); }
    // Takes every free block, so the next write fails with ENOSPC.
    void Fill()
    {
        QFile f(path() + QStringLiteral("/filler"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // The loop stops at the first short write or failed flush. Flushing each block pushes it
        // to the file system, so running out of space shows up here and not at close.
        while (f.write(block) == block.size() && f.flush()) {
        }
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

} // namespace

// A failed write leaves the stored values readable for the rest of the session, and a full disk
// is reported as such.
TEST_F(SettingsStore, FullDiskIsReportedAndTheStoredValuesStayReadable)
{
    // A new TinyDisk per test, so each gets its own empty tmpfs.
    TinyDisk disk;
    if (!disk.ok())
        GTEST_SKIP() << disk.reason();
    // Points the store at the tmpfs; the last line points it back at the fixture's folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, disk.path());
    UserSettings().Save(SettingsKey::Extension, QStringLiteral("jpg"));
    UserSettings().Save(SettingsKey::Snapshot, QStringLiteral("stored list"));
    disk.Fill();

    try {
        // A 20000-character value cannot fit once Fill has taken every block.
        UserSettings().Save(SettingsKey::LastFolder, QString(20000, u'x'));
        ADD_FAILURE() << "the write succeeded on a full disk";
    } catch (const PlatformError& e) {
        // Out of space must be reported as DiskFull with the text "Disk full".
        EXPECT_EQ(e.number(), ErrNo::DiskFull);
        EXPECT_EQ(e.description(), QStringLiteral("Disk full"));
    }
    // Reading twice checks that the failed save left nothing that breaks later reads.
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(UserSettings().Get(SettingsKey::Extension, QString()), QStringLiteral("jpg"));
        EXPECT_EQ(UserSettings().Get(SettingsKey::Snapshot, QString()), QStringLiteral("stored list"));
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.folder());
}

// A file system with room for bytes but none for another file is full too, not "Permission
// denied": the store's file is made anew beside the old one.
TEST_F(SettingsStore, AFileSystemOutOfFilesIsReportedAsFull)
{
    // Eight inodes and one megabyte: inodes run out long before bytes do.
    TinyDisk disk("size=1m,nr_inodes=8");
    if (!disk.ok())
        GTEST_SKIP() << disk.reason();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, disk.path());
    // Empty files are created until creation fails, at most 16 tries, using up the remaining
    // inodes.
    for (int i = 0; i < 16; ++i) {
        QFile f(disk.path() + QStringLiteral("/taken%1").arg(i));
        if (!f.open(QIODevice::WriteOnly))
            break;
    }
    try {
        // Saving needs a new file, and with no inode left it must fail as DiskFull, not
        // PermissionDenied.
        UserSettings().Save(SettingsKey::Extension, QStringLiteral("jpg"));
        ADD_FAILURE() << "the write succeeded with no file left to make";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.number(), ErrNo::DiskFull);
        EXPECT_EQ(e.description(), QStringLiteral("Disk full"));
    }
    // Points the store back at the fixture's folder for the tests that follow.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.folder());
}
