#include "core/intake/DropIntake.h"

#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/intake/FolderScan.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PathStyle.h"

namespace quillfern {

namespace {

constexpr QChar Sep = QChar(Separator(HostPathStyle()));

// A dropped path is a folder when a directory listing finds it and its attributes say so; both
// queries run for every path. Throws when either query fails.
bool IsDroppedFolder(NarrowFs& fs, const QString& text)
{
    const Path path(text); // converted once for both queries
    QStringList listed;
    if (text.endsWith(Sep)) {
        listed = fs.Dir(path, QStringLiteral("*.*"), Attr::Directory);
    } else {
        const qsizetype cut = text.lastIndexOf(Sep);
        listed = fs.Dir(text.left(cut + 1), text.mid(cut + 1), Attr::Directory);
    }
    const int attributes = fs.GetAttr(path);
    return !listed.isEmpty() && !listed.first().isEmpty() && (attributes & Attr::Directory) != 0;
}

// How many rows the intake's destination has taken so far.
qsizetype AddedSoFar(const FileList& files) { return files.Count(); }
qsizetype AddedSoFar(const FoundRows& rows) { return rows.Added(); }

// False when the intake was ended meanwhile.
template <class Rows>
bool AppendFolderFiles(const QString& dropped, Rows& files, NarrowFs& fs, Dialogs& dialogs, const QString& scanLocation,
    const DropProgress& goOn,
    qsizetype countBefore, std::vector<ScanSkip>* skipped)
{
    QStringList folders{dropped + Sep};
    FolderListings listings(QStringLiteral("*.*"));
    CollectSubFolders(folders, true, dialogs, scanLocation, &listings);
    if (skipped)
        skipped->insert(skipped->end(), listings.Skipped().begin(), listings.Skipped().end());
    // One unlistable folder or vanished file costs nothing else, and shows no box.
    Trap quiet([](const QString&, int) {});
    if (!goOn) {
        AddFolderFiles(folders, listings.Pattern(), files, fs, quiet, WhenUnsure::Skip, &listings);
        return true;
    }
    for (const QString& folder : std::as_const(folders)) {
        if (!goOn(AddedSoFar(files) - countBefore))
            return false;
        AddFolderFiles(QStringList{folder}, listings.Pattern(), files, fs, quiet, WhenUnsure::Skip, &listings);
    }
    return true;
}

template <class Rows>
void AdmitDroppedPathsTo(const QStringList& paths, Rows& files, NarrowFs& fs, Dialogs& dialogs,
    const QString& scanLocation, const DropProgress& goOn,
    std::vector<ScanSkip>* skipped)
{
    const qsizetype countBefore = AddedSoFar(files);
    const qsizetype count = paths.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (goOn && !goOn(AddedSoFar(files) - countBefore))
            return;
        const QString& path = paths.at(i);
        try {
            if (IsDroppedFolder(fs, path)) {
                if (!AppendFolderFiles(path, files, fs, dialogs, scanLocation, goOn, countBefore, skipped))
                    return;
            } else {
                files.Add(path);
            }
        } catch (...) {
        }
    }
}

} // namespace

void AdmitDroppedPaths(const QStringList& paths, FileList& files, NarrowFs& fs, Dialogs& dialogs,
    const QString& scanLocation, const DropProgress& goOn, std::vector<ScanSkip>* skipped)
{
    AdmitDroppedPathsTo(paths, files, fs, dialogs, scanLocation, goOn, skipped);
}

void AdmitDroppedPaths(const QStringList& paths, FoundRows& rows, NarrowFs& fs, Dialogs& dialogs,
    const QString& scanLocation, const DropProgress& goOn, std::vector<ScanSkip>* skipped)
{
    AdmitDroppedPathsTo(paths, rows, fs, dialogs, scanLocation, goOn, skipped);
}

} // namespace quillfern
