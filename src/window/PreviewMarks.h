#pragma once

#include "core/FileList.h"
#include "core/run/ConflictCheck.h"
#include "window/MovedFiles.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QThread;

namespace quillfern {

class CountsHeader;
class ListView;

// The marks of the preview: after every change of the preview (and after a run) the rows are
// checked for conflicts in a worker thread, off the refresh's path; when the check is done
// each row holds its mark, the preview's rows are drawn with them and its header with the
// counts. Also pairs the two views: they scroll together and elide their paths in the middle.
class PreviewMarks : public QObject {
    Q_OBJECT
public:
    PreviewMarks(FileList& files, ListView& fileView, ListView& previewView, QObject* parent = nullptr);
    ~PreviewMarks() override;

    // Checks again (the disk may have changed under the same lists).
    void Recheck();

    // The marks of the rows as they are now: those shown when they are current, else checked
    // here and now.
    ConflictReport Current() const;

    // This window's renames, so that marks compare the new name with the name each file has now:
    // the listed path `listed` was renamed to `now` (a run); every file at `from` went to `to`
    // (an undo or redo).
    void NoteRenamed(const QString& listed, const QString& now);
    // Room for the renames of a run of `entries` entries, made at once.
    void ExpectRenames(int entries);
    // Asked on the work's thread while the marks are held, when nothing else reads the record.
    void NoteMoved(const RenamedPaths& moves);
    // While long work runs the lists or the disk are about to change again: no check starts
    // until it is let go.
    void Hold(bool hold);

    // True when the marks shown belong to the rows as they are now.
    bool Settled() const { return !checking_ && !scheduled_.isActive() && shown_ == wanted_; }
    // The mark of a row (0-based) once known.
    std::optional<RowMark> MarkOf(int row) const;
    // The counts in the preview's header ("" while the list is empty).
    QString Counts() const;
    CountsHeader& Header() { return *header_; }

private:
    void Start();
    void Apply(unsigned generation, ConflictReport report);
    // Checks the rows' listed paths against their new paths, each listed path taken where `moved`
    // says its file is now. The texts are made as the check reads them, a folder at a time.
    static ConflictReport Check(const FileList::Frozen& rows, const MovedFiles* moved);
    // The record, to be written: copied first when a check still reads it.
    MovedFiles& Moved();

    FileList& files_;
    ListView& previewView_;
    CountsHeader* header_;
    QTimer scheduled_;
    std::unique_ptr<QThread> worker_;
    bool checking_ = false;
    bool held_ = false;
    bool startWhenLetGo_ = false;
    unsigned wanted_ = 0; // generation of the lists' latest change
    unsigned shown_ = 0;  // generation of the marks shown
    ConflictReport report_; // the counts; the marks are the rows'

    // Listed path -> where this window's renames took the file, for the files it renamed.
    // Shared with the check that reads it; only the window's side writes it.
    std::shared_ptr<MovedFiles> moved_ = std::make_shared<MovedFiles>();
};

} // namespace quillfern
