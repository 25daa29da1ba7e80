#pragma once

#include <QString>

namespace quillfern {

struct ActionContext;

inline const QString AddFilesDialogTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
inline const QString AddFilesDialogFilter = QStringLiteral("All Files (*.*)|*.*|");

// "Add File(s)": the files chosen in the file-open dialog.
void AddFiles(ActionContext& context);

// The refusal shown for a chosen file whose name the narrow file interface cannot carry.
QString BadCharactersMessage(const QString& path);

} // namespace quillfern
