#include "window/Drop.h"

#include "core/intake/DropIntake.h"
#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/intake/FolderScan.h"
#include "core/Services.h"
#include "ui/ListView.h"
#include "window/ActionContext.h"
#include "window/Locations.h"
#include "window/WindowThread.h"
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
        // A drop that lasts shows the count with Stop, which keeps what was listed so far.
        WorkProgress progress(context.window, &context.busy, QStringLiteral("Adding the dropped files"));
        progress.LeaveListEditing();
        progress.Run([&] {
            WindowDialogs boxes(context.services.dialogs);
            // Found here, listed by the window in batches.
            FoundRowsToWindow rows(context.files);
            // The search for the folders of a dropped tree yields to this thread's events; a timer
            // among them keeps the count.
            QTimer pulse;
            pulse.setInterval(WorkProgress::ServeEveryMs);
            QObject::connect(&pulse, &QTimer::timeout, [&] { progress.Count(rows.Rows().Added(), QStringLiteral("files")); });
            pulse.start();
            AdmitDroppedPaths(paths, rows.Rows(), context.fs, boxes, ErrorLocation::FolderScan,
                [&](qsizetype added) {
                    rows.Send();
                    progress.Count(added, QStringLiteral("files"));
                    return !progress.StopRequested();
                },
                &skipped);
            rows.Send(true);
        });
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
