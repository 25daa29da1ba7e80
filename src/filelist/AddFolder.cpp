#include "filelist/AddFolder.h"

#include "case/Preview.h"
#include "filelist/PathTests.h"
#include "platform/EventLoop.h"
#include "platform/FormContext.h"
#include "platform/ListView.h"
#include "platform/NarrowFs.h"
#include "platform/PathStyle.h"
#include "platform/PlatformError.h"
#include "shell/ErrorReporting.h"
#include "shell/Settings.h"

#include <QFile>

#include <sys/stat.h>

#include <set>
#include <utility>

namespace {

constexpr QChar Sep = QChar(Separator(HostPathStyle()));

// Deeper paths are neither opened nor descended into; this also ends a scan caught in a link loop.
constexpr int MaxScanPathLength = 260;

// Attribute values of folders the scan must not enter (protected system folders, with or without
// the reparse bit); compared as whole values, not bits.
constexpr int ProtectedFolder = Attr::Directory | Attr::Hidden | Attr::System;
constexpr int ProtectedFolderLink = ProtectedFolder | Attr::ReparsePoint;

// A folder is entered when it is a root, or when it is not a protected system folder.
bool Qualifies(NarrowFs& fs, const QString& folder)
{
    if (fs.IsRootFolder(folder))
        return true;
    const int attributes = fs.GetAttr(folder);
    return attributes != ProtectedFolder && attributes != ProtectedFolderLink;
}

bool IsAcceptableSubFolderName(const QString& name)
{
    return name.size() < MaxScanPathLength && !HasBadCharacterCodes(name) && !name.contains(u'?')
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// A folder's identity on disk, so that one reached again through a link is not scanned twice.
using FolderIdentity = std::pair<dev_t, ino_t>;
using VisitedFolders = std::set<FolderIdentity>;

// Marks a folder as visited; false when it was visited before. A folder whose identity cannot be
// read is taken as new: the scan's own tests decide what happens to it.
bool FirstVisit(NarrowFs& fs, VisitedFolders& visited, const QString& folder)
{
    struct stat st;
    try {
        if (::stat(QFile::encodeName(fs.Resolve(folder)).constData(), &st) != 0)
            return true;
    } catch (...) {
        return true;
    }
    return visited.insert({st.st_dev, st.st_ino}).second;
}

void ScanSubDirectories(QStringList& folders, bool recursive, Dialogs& dialogs, VisitedFolders& visited);

// Hidden and writable: dot-files that are not read-only stay out of folder scans.
constexpr int SkippedFileAttributes = Attr::Hidden | Attr::Archive;

} // namespace

void PushButton5_Click(FormContext& form)
{
    Dialogs& dialogs = form.services().dialogs;
    Trap trap(dialogs, ErrorLocation::PushButton5Click);
    NarrowFs& fs = NarrowFs::Host();

    QString proposed;
    QString answer;
    trap.Do(100, [&] { proposed = GetSetting(SettingsKey::Extension, QStringLiteral("*")); });
    trap.Do(100, [&] { answer = dialogs.InputBox(ExtensionPrompt, QString(), proposed); });
    if (trap.If(100, [&] { return !answer.isEmpty(); }))
        trap.Do(100, [&] { SaveSetting(SettingsKey::Extension, answer); });

    if (!trap.If(102, [&] { return answer.isEmpty(); })) {
        QString lastFolder;
        QString chosen;
        trap.Do(106, [&] { lastFolder = GetSetting(SettingsKey::LastFolder, QString()); });
        trap.Do(106, [&] { chosen = BrowseForFolder(dialogs, form.Window(), FolderPrompt, lastFolder); });

        if (!trap.If(108, [&] { return chosen.isEmpty(); })) {
            trap.Do(333, [&] { lastFolder = chosen; });
            trap.Do(334, [&] { SaveSetting(SettingsKey::LastFolder, lastFolder); });
            trap.Do(110, [&] { form.SetMousePointer(Pointer::Hourglass); });

            QStringList folders;
            trap.Do(112, [&] { folders.append(lastFolder + Sep); });
            trap.Do(114, [&] { GetSubDirectories2016(folders, true, dialogs); });

            const QString pattern = QStringLiteral("*.") + ExtensionOfAnswer(answer);
            ListItemCollection& items = form.ListView1().ListItems();
            for (QString folder : std::as_const(folders)) {
                trap.Do(118, [&] { folder.chop(1); });
                QStringList names;
                trap.Do(120, [&] { names = ListFolderFiles(folder, pattern); });
                for (const QString& name : std::as_const(names)) {
                    if (!trap.If(124, [&] { return !name.startsWith(u'~'); }))
                        continue;
                    QString path;
                    trap.Do(126, [&] { path = folder + Sep + name; });
                    // A failing attribute query counts as passed: the file is still taken. Only a
                    // dot-file is hidden, so only its value can be exactly 34 and need the query.
                    if (trap.If(128, [&] {
                            return IsExistingFile(path)
                                && (!name.startsWith(u'.') || fs.GetAttr(path) != SkippedFileAttributes);
                        }))
                        trap.Do(128, [&] { items.Add(CleanPath(path)); });
                }
            }
            trap.Do(132, [&] { form.SetMousePointer(Pointer::Default); });
        }
    }
    trap.Do(134, [&] { RefreshPreview(form); });
}

QString BrowseForFolder(Dialogs& dialogs, QWidget* owner, const QString& prompt, const QString& initialFolder)
{
    return dialogs.BrowseFolder(owner, prompt, initialFolder);
}

QString ExtensionOfAnswer(const QString& answer)
{
    QStringView extension(answer);
    // "*.txt" and ".txt" mean txt; "*" alone still means every file.
    if (extension.startsWith(QLatin1String("*.")))
        extension = extension.mid(1);
    if (extension.startsWith(u'.'))
        extension = extension.mid(1);
    return extension.toString();
}

void GetSubDirectories2016(QStringList& folders, bool recursive, Dialogs& dialogs)
{
    VisitedFolders visited;
    NarrowFs& fs = NarrowFs::Host();
    for (const QString& folder : std::as_const(folders))
        FirstVisit(fs, visited, folder);
    ScanSubDirectories(folders, recursive, dialogs, visited);
}

namespace {

void ScanSubDirectories(QStringList& folders, bool recursive, Dialogs& dialogs, VisitedFolders& visited)
{
    Trap trap(dialogs, ErrorLocation::GetSubDirectories2016);
    NarrowFs& fs = NarrowFs::Host();
    QStringList found;

    // The collection may lose entries while it is walked, so walk what it held on entry.
    const QStringList given = folders;
    for (const QString& folder : given) {
        if (!trap.If(108, [&] { return IsFolder(folder); }))
            continue;
        if (!trap.If(110, [&] { return folder.size() < MaxScanPathLength; }))
            continue;
        trap.Do(114, [] { DoEvents(); });
        if (!trap.If(116, [&] { return Qualifies(fs, folder); }))
            continue;

        // From here a failure belongs to this folder alone: an unreadable or vanished folder
        // leaves the collection (none of its files is listed), anything else leaves it in.
        try {
            const QStringList names = fs.SubFolderNames(folder);
            for (const QString& name : names) {
                DoEvents();
                if (IsAcceptableSubFolderName(name) && FirstVisit(fs, visited, folder + name))
                    found.append(folder + name + Sep);
            }
        } catch (const PlatformError& failure) {
            if (failure.number() == ErrNo::PermissionDenied || failure.number() == ErrNo::PathNotFound) {
                const qsizetype at = folders.indexOf(folder);
                if (at >= 0)
                    folders.removeAt(at);
            }
        } catch (...) {
        }
    }

    if (trap.If(150, [&] { return recursive && !found.isEmpty(); }))
        trap.Do(150, [&] { ScanSubDirectories(found, true, dialogs, visited); });

    for (const QString& sub : std::as_const(found)) {
        if (!trap.If(154, [&] { return IsFolder(sub); }))
            continue;
        trap.Do(156, [] { DoEvents(); });
        if (trap.If(158, [&] { return Qualifies(fs, sub); }))
            trap.Do(160, [&] { folders.append(sub); });
    }
}

} // namespace

QStringList ListFolderFiles(const QString& folder, const QString& pattern)
{
    const QString prefix = folder.endsWith(Sep) ? folder : folder + Sep;
    const QStringList candidates = NarrowFs::Host().Dir(prefix, pattern, Attr::Hidden | Attr::System);

    QStringList names;
    names.reserve(100);
    for (const QString& name : candidates) {
        if (!IsExistingFile(prefix + name))
            continue;
        if (names.size() == names.capacity())
            names.reserve(names.capacity() + 50);
        names.append(name);
    }
    return names;
}
