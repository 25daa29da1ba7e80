#include "window/Samples.h"

#include "core/ErrorTrap.h"
#include "core/SampleList.h"
#include "window/ActionContext.h"

#include <QUrl>

namespace quillfern {

void LoadSamples(ActionContext& context)
{
    Services& services = context.services;
    Trap trap(services.dialogs, ErrorLocation::LoadSamples);
    trap.Do(100, [&] {
        AddStoredSampleFiles(context.settings, context.files);
        if (services.dialogs.MsgBox(SamplesQuestion, MsgStyle::YesNo, QString()) == MsgAnswer::Yes)
            services.opener.OpenUrl(QUrl::fromLocalFile(SamplesFolder(context.installFolder)));
    });
    trap.Do(110, [&] { RefreshPreview(context); });
}

} // namespace quillfern
