#pragma once

#include <QString>
#include <QStringList>

class Dialogs;
class FormContext;
class ListView;
class QWidget;

inline const QString ExtensionPrompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)");
inline const QString FolderPrompt = QStringLiteral("Please select folder:");

// "Add All File(s) In Folder".
void PushButton5_Click(FormContext& form);
// The extension the listing pattern uses for an answer: one leading "*" (before a dot) and one
// leading "." are dropped, so "*.txt" and ".txt" mean txt; the stored answer stays as typed.
QString ExtensionOfAnswer(const QString& answer);

// The folder browser, preselected on `initialFolder`; the chosen folder or "" on cancel.
QString BrowseForFolder(Dialogs& dialogs, QWidget* owner, const QString& prompt, const QString& initialFolder);

// Appends to `folders` every qualifying sub-folder below them, breadth first (each path ends
// with the separator), and drops folders that cannot be read. Yields to the event loop once per
// folder opened, once per sub-folder enumerated and once per folder of the second pass.
void GetSubDirectories2016(QStringList& folders, bool recursive, Dialogs& dialogs);

// The names of the files in a folder matching a wildcard pattern, in the file system's order.
QStringList ListFolderFiles(const QString& folder, const QString& pattern);
