#include "core/intake/SampleList.h"

#include "BuildConfig.h"
#include "core/fs/CodePage.h"
#include "core/fs/HostFiles.h"
#include "core/EventLoop.h"
#include "core/FileList.h"
#include "core/intake/FolderScan.h"
#include "core/fs/NarrowFs.h"
#include "core/intake/PathChecks.h"
#include "core/fs/PathStyle.h"
#include "core/fs/PlatformError.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace quillfern {

namespace {

constexpr QChar Sep = QChar(Separator(HostPathStyle()));
constexpr QChar ListSeparator = u'|';
constexpr int QuestionMarkCode = 63;
constexpr int CodeRange = 255;

// A character without a single-byte code is taken as '?', as the narrow interface does.
int SingleByteCode(const CodePage& codePage, QChar ch)
{
    const int code = codePage.CodeFromChar(ch);
    return code < 0 ? QuestionMarkCode : code;
}

template <class Shift>
QString Rekey(const QString& text, const QString& key, const CodePage& codePage, Shift shift)
{
    if (key.isEmpty())
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype keyPosition = 0;
    for (const QChar ch : text) {
        ServePendingEventsThrottled();
        const int keyCode = SingleByteCode(codePage, key.at(keyPosition));
        if (++keyPosition == key.size())
            keyPosition = 0;
        result.append(codePage.CharFromCode(shift(SingleByteCode(codePage, ch), keyCode)));
    }
    return result;
}

// Copies one file's bytes into a new file, which is left open for the caller to sync. The copy
// is the user's own to rename, whatever the installed file allowed.
bool CopyFileBytes(const QString& from, const QString& to, std::vector<WrittenFile>& written)
{
    return CopyToNewFile(QFile::encodeName(from), QFile::encodeName(to), written);
}

// Tells once, whatever way the copy ends: the fresh folder when every file is written there, or
// nothing when the copy failed before that.
class WrittenNotice {
public:
    explicit WrittenNotice(std::function<void(const QString&)> tell) : tell_(std::move(tell)) {}
    WrittenNotice(const WrittenNotice&) = delete;
    WrittenNotice& operator=(const WrittenNotice&) = delete;
    ~WrittenNotice() { Tell(QString()); }
    void Tell(const QString& folder)
    {
        if (tell_)
            std::exchange(tell_, nullptr)(folder);
    }

private:
    std::function<void(const QString&)> tell_;
};

// Copies the shipped files into a fresh folder beside `copy` and moves it into place whole, so
// a copy cut short is never taken for the real one. Every file is on disk before the move.
// `written` learns the fresh folder once every file has its bytes there, before the syncs (that
// folder is the one moved into place), or "" when the copy failed before that.
bool CopySamples(const QString& shipped, const QString& copy, std::function<void(const QString&)> written = nullptr)
{
    WrittenNotice notice(std::move(written));
    const QString parent = QFileInfo(copy).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    QTemporaryDir partial(parent + QStringLiteral("/Samples.partial-XXXXXX"));
    if (!partial.isValid())
        return false;
    const QStringList names = QDir(shipped).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    std::vector<WrittenFile> files;
    files.reserve(size_t(names.size()));
    for (const QString& name : names)
        if (!CopyFileBytes(shipped + Sep + name, partial.path() + Sep + name, files))
            return false;
    notice.Tell(partial.path());
    // Every file's write-back is started first, then each is synced in turn: the first sync's
    // commit carries the others along, and the rest mostly find their bytes already on disk. No
    // file is taken for synced before its own fdatasync has returned.
    for (const WrittenFile& file : files)
        file.StartWriteBack();
    for (const WrittenFile& file : files)
        if (!file.SyncData())
            return false;
    if (!QDir().rename(partial.path(), copy))
        return false;
    partial.setAutoRemove(false);
    return true;
}

// The copy begun ahead of its first use by PrepareSamplesCopy, and the folders it was begun for.
struct PreparedCopy {
    QString shipped;
    QString copy;
    // The names in the folder the files were written in, listed there before it moved into place;
    // none when the copy failed before its files were written.
    std::shared_future<std::optional<QStringList>> written;
    std::future<bool> made;
};
std::mutex preparedLock;
std::optional<PreparedCopy> prepared;

std::optional<PreparedCopy> TakePreparedCopy()
{
    const std::lock_guard<std::mutex> guard(preparedLock);
    return std::exchange(prepared, std::nullopt);
}

QStringList SampleListNames(const QString& folder)
{
    return ListFolderFiles(folder, QStringLiteral("*.*"));
}

// Stores the names listed in the Samples folder as paths in `folder`.
void SaveSampleList(const QStringList& names, const QString& folder, UserSettings& settings)
{
    QStringList paths;
    for (const QString& name : names) {
        // The stored list has no escape for its separator; such a name could never be found again.
        if (!name.contains(ListSeparator))
            paths.append(folder + Sep + name);
    }
    settings.Save(SettingsKey::Snapshot, ScrambleText(paths.join(ListSeparator), SampleListKey()));
}

} // namespace

void PrepareSamplesCopy(const QString& installFolder)
{
    const QString shipped = ShippedSamplesFolder(installFolder);
    const QString copy = UserSamplesFolder();
    if (copy.isEmpty() || QFileInfo(copy).isDir() || !QFileInfo(shipped).isDir())
        return;
    const std::lock_guard<std::mutex> guard(preparedLock);
    if (prepared)
        return;
    auto written = std::make_shared<std::promise<std::optional<QStringList>>>();
    std::shared_future<std::optional<QStringList>> writtenFolder = written->get_future().share();
    try {
        std::future<bool> made = std::async(std::launch::async, [shipped, copy, written] {
            return CopySamples(shipped, copy, [written](const QString& folder) {
                // Listed here, while nothing can move the folder: once synced it becomes the copy.
                std::optional<QStringList> names;
                try {
                    if (!folder.isEmpty())
                        names = SampleListNames(folder);
                } catch (...) {
                    names.reset(); // listed again where the copy is needed
                }
                written->set_value(std::move(names));
            });
        });
        prepared = PreparedCopy{shipped, copy, std::move(writtenFolder), std::move(made)};
    } catch (const std::system_error&) {
        // No thread to spare: the copy is made when it is first needed.
    }
}

void WaitForSamplesCopy()
{
    if (std::optional<PreparedCopy> pending = TakePreparedCopy())
        pending->made.wait();
}

QString UserSamplesFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QString() : data + Sep + QStringLiteral("Samples");
}

QString ShippedSamplesFolder(const QString& installFolder)
{
    return installFolder + Sep + QStringLiteral("Samples");
}

QString SamplesFolder(const QString& installFolder)
{
    const QString shipped = ShippedSamplesFolder(installFolder);
    const QString copy = UserSamplesFolder();
    // A copy begun ahead is whole once waited for, and it was this call's one try at making it.
    bool tried = false;
    if (std::optional<PreparedCopy> pending = TakePreparedCopy()) {
        pending->made.get();
        tried = pending->shipped == shipped && pending->copy == copy;
    }
    if (copy.isEmpty())
        return shipped;
    if (QFileInfo(copy).isDir())
        return copy;
    if (tried || !QFileInfo(shipped).isDir())
        return shipped; // it could not be made, or there is nothing to copy
    // Where no copy can be made, the shipped files are still offered as they are.
    return CopySamples(shipped, copy) ? copy : shipped;
}

QString ScrambleText(const QString& text, const QString& key, const CodePage& codePage)
{
    return Rekey(text, key, codePage, [](int c, int k) {
        const int v = c + k;
        return v > CodeRange ? v - CodeRange : v;
    });
}

QString UnscrambleText(const QString& text, const QString& key, const CodePage& codePage)
{
    return Rekey(text, key, codePage, [](int d, int k) {
        const int v = d - k;
        return v < 1 ? v + CodeRange : v;
    });
}

QString ScrambleText(const QString& text, const QString& key)
{
    return ScrambleText(text, key, CodePage::Host());
}

QString UnscrambleText(const QString& text, const QString& key)
{
    return UnscrambleText(text, key, CodePage::Host());
}

QString SampleListKey()
{
    return QString::fromUtf8(BuildConfig::ScrambleKey);
}

void SaveSampleList(const QString& folder, UserSettings& settings)
{
    SaveSampleList(SampleListNames(folder), folder, settings);
}

void StoreSampleList(const QString& installFolder, UserSettings& settings)
{
    std::shared_future<std::optional<QStringList>> written;
    QString copy;
    {
        const std::lock_guard<std::mutex> guard(preparedLock);
        if (prepared && prepared->shipped == ShippedSamplesFolder(installFolder)) {
            written = prepared->written;
            copy = prepared->copy;
        }
    }
    // The copy begun ahead was listed once its files were written, without waiting for its syncs:
    // the folder they were written in is the folder then moved into place, so it lists the same
    // names as the copy will. Load Sample/Example Files waits for the copy (SamplesFolder).
    if (written.valid()) {
        if (const std::optional<QStringList>& names = written.get()) {
            SaveSampleList(*names, copy, settings);
            return;
        }
    }
    SaveSampleList(SamplesFolder(installFolder), settings);
}

void AddStoredSampleFiles(const QString& installFolder, UserSettings& settings, FileList& files)
{
    // Brings back a copy that was deleted, so the stored paths name files again.
    SamplesFolder(installFolder);
    const QString plain = UnscrambleText(settings.Get(SettingsKey::Snapshot, QStringLiteral("False")), SampleListKey());
    if (plain.isEmpty())
        return;
    for (const QString& path : plain.split(ListSeparator)) {
        // Only full paths were ever stored; anything else is a damaged value, never a file
        // that happens to lie in the working folder.
        if (!QDir::isAbsolutePath(path))
            continue;
        // Listed already, perhaps under the name a run has since changed on disk.
        if (files.Contains(path))
            continue;
        // A sample renamed by an earlier run is listed under its name on disk, so that the
        // next run can rename it again; only our own renames are followed, never another file
        // that merely matches without case.
        QString onDisk;
        try {
            onDisk = NarrowFs::Host().Follow(path);
        } catch (const PlatformError&) {
            continue;
        }
        if (!PathExists(onDisk))
            continue;
        if (!files.Contains(onDisk))
            files.Add(onDisk);
    }
}

} // namespace quillfern
