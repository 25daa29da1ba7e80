#pragma once

#include <QString>

class FormContext;

inline constexpr int AddFilesDialogFlags = 2621953;
inline const QString AddFilesDialogTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
inline const QString AddFilesDialogFilter = QStringLiteral("All Files (*.*)|*.*|");

// "Add File(s)".
void PushButton6_Click(FormContext& form);

// The refusal shown for a chosen file whose name the narrow file interface cannot carry.
QString BadCharactersMessage(const QString& path);
