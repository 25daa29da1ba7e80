/*
 * Adds the stored sample files that exist and are not yet listed, then asks whether to open their
 * folder and says so when no program opens it. Each part runs under its own trap step, and the
 * preview is refreshed last.
 */
#include "window/Samples.h"

#include "core/ErrorTrap.h"
#include "core/intake/SampleList.h"
#include "window/ActionContext.h"
#include "window/Locations.h"

#include <QUrl>

namespace quillfern {

void LoadSamples(ActionContext& context)
{
    Services& services = context.services;
    Trap trap(services.dialogs, ErrorLocation::LoadSamples);
    trap.Do(100, [&] {
        AddStoredSampleFiles(context.installFolder, context.settings, context.files);
        // The question is asked even when no sample file was added.
        if (services.dialogs.MsgBox(SamplesQuestion, BoxStyle{BoxButtons::YesNo}, QString()) == Answer::Yes) {
            const QString folder = SamplesFolder(context.installFolder);
            if (!services.opener.OpenUrl(QUrl::fromLocalFile(folder)))
                services.dialogs.MsgBox(FolderNotOpenedMessage(folder), BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation}, QString());
        }
    });
    trap.Do(110, [&] { RefreshPreview(context); });
}

} // namespace quillfern
