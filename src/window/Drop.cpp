#include "window/Drop.h"

#include "core/DropIntake.h"
#include "core/ErrorTrap.h"
#include "ui/ListView.h"
#include "window/ActionContext.h"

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
    AdmitDroppedPaths(paths, context.files, context.fs, context.services.dialogs);
    try {
        RefreshPreview(context);
    } catch (...) {
        ErrorBox(context.services.dialogs, CurrentFailureDescription(std::current_exception()),
            ErrorLocation::Drop, 100);
    }
}

} // namespace quillfern
