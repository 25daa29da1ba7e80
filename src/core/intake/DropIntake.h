#pragma once

#include <QStringList>

#include <functional>
#include <vector>

namespace quillfern {

class Dialogs;
class FileList;
class FoundRows;
class NarrowFs;
struct ScanSkip;

// Admits dropped paths to the file list, in order: a file is appended as dropped, a folder is
// scanned (every file below it, by the folder scan's own rule). A path that cannot be queried
// (vanished since the drag began, or named with characters the narrow interface cannot carry)
// is left out, so every listed path can be renamed. The scan's own failures go to `dialogs`,
// from `scanLocation`.
// `goOn`, when given, is asked between units of work (a dropped path, one folder of a dropped
// tree) with the number of files added so far; false ends the intake there, keeping them.
// `skipped`, when given, gets what the scans of dropped folders left out.
using DropProgress = std::function<bool(qsizetype added)>;
void AdmitDroppedPaths(const QStringList& paths, FileList& files, NarrowFs& fs, Dialogs& dialogs,
    const QString& scanLocation, const DropProgress& goOn = {}, std::vector<ScanSkip>* skipped = nullptr);
// The same into rows found for a window, which takes them over in batches.
void AdmitDroppedPaths(const QStringList& paths, FoundRows& rows, NarrowFs& fs, Dialogs& dialogs,
    const QString& scanLocation, const DropProgress& goOn = {}, std::vector<ScanSkip>* skipped = nullptr);

} // namespace quillfern
