/*
 * Rebuilds each entry's preview row from the context's current case option and scope.
 */
#include "window/ActionContext.h"

#include "core/naming/Preview.h"

namespace quillfern {

void RefreshPreview(ActionContext& context)
{
    RefreshPreview(context.files, context.caseOption(), context.scope());
}

} // namespace quillfern
