#pragma once

#include <QString>

#include <functional>

namespace quillfern {

class FileList;
class NarrowFs;
class Trap;

// What a rename run tells about each entry it could read.
class RenameObserver {
public:
    virtual ~RenameObserver() = default;
    virtual void Renamed(const QString& path, const QString& newPath) = 0;
    virtual void Failed(const QString& path, const QString& newPath, const QString& description) = 0;
    // An entry the run left alone, because the preview showed beforehand that it cannot be renamed.
    virtual void Skipped(const QString& /*path*/, const QString& /*newPath*/, const QString& /*reason*/) {}
    // The file already had its new name: nothing was renamed.
    virtual void Unchanged(const QString& /*path*/) {}
    // Before entry `entry` (1-based) of `total` is read.
    virtual void Starting(int /*entry*/, int /*total*/) {}
    // Asked before each entry; true ends the run there, every entry before it done in full.
    virtual bool StopRequested() { return false; }
};

// Renames every listed file to its new path, in list order, under the trap's steps (RunStep:
// kReadEntry, kReadPreviewRow, kRename). A failing entry is reported and the run goes on; an
// entry without a new path (no case chosen, or listed since the preview was made) is reported at
// kReadPreviewRow and skipped. An entry for which `leaveAlone` gives a reason is not renamed and
// is told as skipped, not failed. Returns the number of entries that failed.
using LeaveAlone = std::function<QString(int entry)>;
int RenameListedFiles(const FileList& files, NarrowFs& fs, Trap& trap, RenameObserver* observer = nullptr,
    const LeaveAlone& leaveAlone = {});

} // namespace quillfern
