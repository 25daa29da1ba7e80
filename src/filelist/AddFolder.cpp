#include "filelist/AddFolder.h"

// Placeholder until folder intake lands.
void PushButton5_Click(FormContext&) {}
QString BrowseForFolder(Dialogs&, QWidget*, const QString&, const QString&) { return {}; }
void GetSubDirectories2016(QStringList&, bool, Dialogs&) {}
QStringList ListFolderFiles(const QString&, const QString&) { return {}; }
