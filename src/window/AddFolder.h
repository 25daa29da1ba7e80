#pragma once

#include <QString>

namespace quillfern {

struct ActionContext;

inline const QString ExtensionPrompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)");
inline const QString FolderPrompt = QStringLiteral("Please select folder:");

// Told when a scan added nothing: the answer as typed and the folder chosen.
QString NothingFoundMessage(const QString& answer, const QString& folder);

// "Add All File(s) In Folder": every file with the chosen extension in a folder tree.
void AddFolder(ActionContext& context);

} // namespace quillfern
