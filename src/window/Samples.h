#pragma once

#include <QString>

namespace quillfern {

struct ActionContext;

inline const QString SamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so that you "
    "can view them before working with them)?");

// Said when the desktop has no program that opens the samples folder.
inline QString FolderNotOpenedMessage(const QString& folder)
{
    return folder + QStringLiteral("\r\rcould not be opened: no program to show folders was found.");
}

// "Load Sample/Example Files": the stored sample files that exist and are not yet listed, then
// an offer to open their folder.
void LoadSamples(ActionContext& context);

} // namespace quillfern
