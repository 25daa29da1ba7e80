#pragma once

#include <QStringList>

namespace quillfern {

class Dialogs;
class FileList;
class NarrowFs;

// Admits dropped paths to the file list, in order: a file is appended as dropped, a folder is
// scanned (every file below it, by the folder scan's own rule). A path that cannot be queried
// (vanished since the drag began, or named with characters the narrow interface cannot carry)
// is left out, so every listed path can be renamed. The scan's own failures go to `dialogs`.
void AdmitDroppedPaths(const QStringList& paths, FileList& files, NarrowFs& fs, Dialogs& dialogs);

} // namespace quillfern
