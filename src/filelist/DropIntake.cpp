#include "filelist/DropIntake.h"

#include "case/Preview.h"
#include "filelist/AddFolder.h"
#include "filelist/PathTests.h"
#include "platform/FormContext.h"
#include "platform/ListView.h"
#include "platform/NarrowFs.h"
#include "platform/PathStyle.h"
#include "shell/ErrorReporting.h"

namespace {

constexpr QChar Sep = QChar(Separator(HostPathStyle()));
constexpr int SkippedFileAttributes = Attr::Hidden | Attr::Archive;

const QString DropLocation = QStringLiteral("in Brackwen2021/08/31.Form1.ListView1_OLEDragDrop ");

// A dropped path is a folder when a directory listing finds it and its attributes say so; both
// queries run for every path. Throws when either query fails.
bool IsDroppedFolder(NarrowFs& fs, const QString& path)
{
    QStringList listed;
    if (path.endsWith(Sep)) {
        listed = fs.Dir(path, QStringLiteral("*.*"), Attr::Directory);
    } else {
        const qsizetype cut = path.lastIndexOf(Sep);
        listed = fs.Dir(path.left(cut + 1), path.mid(cut + 1), Attr::Directory);
    }
    const int attributes = fs.GetAttr(path);
    return !listed.isEmpty() && !listed.first().isEmpty() && (attributes & Attr::Directory) != 0;
}

void AppendFolderFiles(FormContext& form, NarrowFs& fs, const QString& dropped)
{
    QStringList folders{dropped + Sep};
    GetSubDirectories2016(folders, true, form.services().dialogs);

    ListItemCollection& items = form.ListView1().ListItems();
    for (QString folder : std::as_const(folders)) {
        folder.chop(1);
        QStringList names;
        try {
            names = ListFolderFiles(folder, QStringLiteral("*.*"));
        } catch (...) {
            continue; // one unlistable folder does not cost the others their files
        }
        for (const QString& name : names) {
            if (name.startsWith(u'~'))
                continue;
            const QString path = folder + Sep + name;
            if (!IsExistingFile(path))
                continue;
            // Only a dot-file is hidden, so only its value can be exactly 34 and need the query.
            int attributes = 0;
            if (name.startsWith(u'.')) {
                try {
                    attributes = fs.GetAttr(path);
                } catch (...) {
                    continue; // gone since it was listed
                }
            }
            if (attributes != SkippedFileAttributes)
                items.Add(CleanPath(path));
        }
    }
}

} // namespace

void ListView1_OLEDragOver(const QMimeData* data, int* effect)
{
    if (!effect)
        return;
    try {
        if (!ListView::DroppedPaths(data))
            *effect = 0;
    } catch (...) {
        *effect = 0;
    }
}

void ListView1_OLEDragDrop(FormContext& form, const QStringList& paths)
{
    NarrowFs& fs = NarrowFs::Host();
    const qsizetype count = paths.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QString& path = paths.at(i);
        // A path that cannot be queried (vanished since the drag began, or named with characters
        // the narrow interface cannot carry) is left out, so every listed path can be renamed.
        try {
            if (IsDroppedFolder(fs, path))
                AppendFolderFiles(form, fs, path);
            else
                form.ListView1().ListItems().Add(path);
        } catch (...) {
        }
    }
    try {
        RefreshPreview(form);
    } catch (...) {
        ErrorBox(form.services().dialogs, CurrentFailureDescription(std::current_exception()), DropLocation, 100);
    }
}
