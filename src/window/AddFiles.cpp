#include "window/AddFiles.h"

#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/intake/PathChecks.h"
#include "core/fs/PathStyle.h"
#include "core/fs/PlatformError.h"
#include "window/ActionContext.h"
#include "window/Locations.h"

#include <QChar>
#include <QStringList>

namespace quillfern {

namespace {

const QString TooManyFilesMessage =
    QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");

} // namespace

QString BadCharactersMessage(const QString& path)
{
    return path + QStringLiteral("\r\rwas not added because it has bad characters in the filename.");
}

void AddFiles(ActionContext& context)
{
    Dialogs& dialogs = context.services.dialogs;
    Trap trap(dialogs, ErrorLocation::AddFiles);
    FileList& items = context.files;

    FileDialogConfig dialog;
    dialog.DialogTitle = AddFilesDialogTitle;
    dialog.Filter = AddFilesDialogFilter;

    // A cancelled dialog leaves the name empty; the dialog only ever writes it on success.
    bool tooMany = false;
    trap.Do(108, [&] {
        try {
            dialog.FileName = dialogs.ShowOpen(dialog);
        } catch (const PlatformError& e) {
            if (e.number() != ErrNo::SelectionTooLarge)
                throw;
            tooMany = true;
        }
    });
    if (tooMany) {
        // Nothing of a selection that did not fit is taken, and the list is left as it was.
        dialogs.MsgBox(TooManyFilesMessage, BoxStyle{});
        return;
    }

    auto admit = [&](int testStep, int appendStep, int refuseStep, const QString& path) {
        if (trap.If(testStep, [&] { return !HasBadCharacters(path); }))
            trap.Do(appendStep, [&] { items.Add(path); });
        else
            trap.Do(refuseStep, [&] { dialogs.MsgBox(BadCharactersMessage(path), BoxStyle{}); });
    };

    if (!dialog.FileName.isEmpty()) {
        QStringList parts;
        trap.Do(112, [&] { parts = dialog.FileName.split(QChar(u'\0')); });
        const qsizetype upper = parts.size() - 1;
        if (upper == 0) {
            // One file: taken exactly as the dialog gave it.
            admit(118, 120, 122, parts.value(0));
        } else if (upper >= 1) {
            for (qsizetype i = 1; i <= upper; ++i) {
                QString path;
                trap.Do(132, [&] { path = parts.at(0) + Separator(HostPathStyle()) + parts.at(i); });
                // Joining a root folder with a name doubles the separator; this repairs it.
                trap.Do(134, [&] { path = CleanPath(path); });
                admit(136, 138, 140, path);
            }
        }
    }

    trap.Do(144, [&] { RefreshPreview(context); });
}

} // namespace quillfern
