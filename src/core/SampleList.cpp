#include "core/SampleList.h"

#include "BuildConfig.h"
#include "core/CodePage.h"
#include "core/EventLoop.h"
#include "core/FileList.h"
#include "core/FolderScan.h"
#include "core/NarrowFs.h"
#include "core/PathChecks.h"
#include "core/PathStyle.h"
#include "core/PlatformError.h"
#include "core/Settings.h"

#include <QDir>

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
        DoEventsThrottled();
        const int keyCode = SingleByteCode(codePage, key.at(keyPosition));
        if (++keyPosition == key.size())
            keyPosition = 0;
        result.append(codePage.CharFromCode(shift(SingleByteCode(codePage, ch), keyCode)));
    }
    return result;
}

} // namespace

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

QString SamplesFolder(const QString& installFolder)
{
    return installFolder + Sep + QStringLiteral("Samples");
}

void SaveSampleList(const QString& folder, UserSettings& settings)
{
    QStringList paths;
    for (const QString& name : ListFolderFiles(folder, QStringLiteral("*.*"))) {
        // The stored list has no escape for its separator; such a name could never be found again.
        if (!name.contains(ListSeparator))
            paths.append(folder + Sep + name);
    }
    settings.Save(SettingsKey::Snapshot, ScrambleText(paths.join(ListSeparator), SampleListKey()));
}

void AddStoredSampleFiles(UserSettings& settings, FileList& files)
{
    const QString plain = UnscrambleText(settings.Get(SettingsKey::Snapshot, QStringLiteral("False")), SampleListKey());
    if (plain.isEmpty())
        return;
    for (const QString& path : plain.split(ListSeparator)) {
        // Only full paths were ever stored; anything else is a damaged value, never a file
        // that happens to lie in the working folder.
        if (!QDir::isAbsolutePath(path))
            continue;
        if (!PathExists(path))
            continue;
        // A sample renamed by an earlier run is listed under its name on disk, so that the
        // next run can rename it again.
        QString onDisk = path;
        try {
            onDisk = NarrowFs::Host().Resolve(path);
        } catch (const PlatformError&) {
        }
        if (!files.Contains(onDisk))
            files.Add(onDisk);
    }
}

} // namespace quillfern
