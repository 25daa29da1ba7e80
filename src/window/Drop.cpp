#include "window/Drop.h"

#include "core/intake/DropIntake.h"
#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/intake/FolderScan.h"
#include "core/Services.h"
#include "ui/ListView.h"
#include "window/ActionContext.h"
#include "window/Locations.h"
#include "window/WorkProgress.h"

#include <QTimer>

namespace quillfern {

void AcceptFileDrag(const QMimeData* data, int* effect)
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

void DropFiles(ActionContext& context, const QStringList& paths)
{
    std::vector<ScanSkip> skipped;
    {
        // Meanwhile the buttons start nothing; a drop that lasts shows the count with Stop, which
        // keeps what was listed so far.
        WorkProgress progress(context.window, QStringLiteral("Adding the dropped files"));
        const qsizetype before = context.files.Count();
        // The search for the folders of a dropped tree serves the window by itself; a timer
        // within it keeps the count.
        QTimer pulse;
        pulse.setInterval(WorkProgress::ServeEveryMs);
        QObject::connect(&pulse, &QTimer::timeout,
            [&] { progress.Count(context.files.Count() - before, QStringLiteral("files")); });
        pulse.start();
        AdmitDroppedPaths(paths, context.files, context.fs, context.services.dialogs, ErrorLocation::FolderScan,
            [&](qsizetype added) {
                progress.Count(added, QStringLiteral("files"));
                return !progress.StopRequested();
            },
            &skipped);
    }
    try {
        RefreshPreview(context);
    } catch (...) {
        ErrorBox(context.services.dialogs, CurrentFailureDescription(std::current_exception()),
            ErrorLocation::Drop, 100);
    }
    // What the scans of dropped folders left out is told once, after everything else.
    if (!skipped.empty())
        context.services.dialogs.MsgBox(ScanSkipsMessage(skipped), BoxStyle{}, QString());
}

} // namespace quillfern
