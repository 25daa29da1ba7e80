#pragma once

#include "core/ErrorTrap.h"
#include "core/run/RenameRun.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quillfern {

class Dialogs;
class FileList;

// What a run shows about its failures, around the standard error box: each box for an entry
// carries the entry's file and target as its details; from the second failure on it offers
// "Do not show further errors in this run", and once that is ticked later failures are only
// collected; after the run, the summary lists every failure with the counts.
class RunFailures final : public RenameObserver {
public:
    struct Failure {
        QString path;
        QString target;
        QString reason;
    };

    // A run: the file and target of a failing entry are read from the list, and its boxes come
    // from Start Changing. Progress and Stop belong to whoever runs the work (RelayedObserver).
    RunFailures(Dialogs& dialogs, const FileList& files);
    // Work over entries that are not in the lists (an undo or redo): the file and target come with
    // each failure, reported from `location`, where `entryStep` is the step of one entry.
    RunFailures(Dialogs& dialogs, QString location, int entryStep);

    // Where the run's trap sends its failures.
    Trap::Reporter Reporter();

    void Starting(int entry, int total) override;
    void Renamed(const QString& path, const QString& newPath) override;
    void Failed(const QString& path, const QString& newPath, const QString& description) override;
    void Skipped(const QString& path, const QString& newPath, const QString& reason) override;
    void Unchanged(const QString& path) override;

    // What a relay on the work's thread may know without waiting for the window's: whether a
    // failed entry's outcome can show a box (a run's entries show theirs when the trap reports),
    // and whether a report at `step` within an entry is only recorded (an undo's waits for the
    // outcome; a run's once the user chose quiet).
    bool FailedMayAsk() const { return files_ == nullptr && !quiet_; }
    bool OnlyRecordsAt(int step) const;

    // Also told of every rename made.
    void AlsoTellRenames(std::function<void(const QString&, const QString&)> tell) { tellRenamed_ = std::move(tell); }

    // Shows the summary when the run had failures.
    void ShowSummary();


    // The details of an entry's box and its line in the summary.
    static QString Details(const QString& path, const QString& target);
    static QString SummaryLine(const Failure& failure);
    static QString Counts(int renamed, int failed, int skipped = 0);

private:
    void Report(const QString& description, int step);
    void ReportEntry(const QString& path, const QString& target, const QString& description, int step);

    Dialogs& dialogs_;
    const FileList* files_ = nullptr;
    QString location_;
    int entryStep_ = 0;
    // An entry's failure waits here for its paths (work whose paths come with Failed).
    std::optional<std::pair<QString, int>> pending_;
    int entry_ = 0;
    int total_ = 0;
    int renamed_ = 0;
    // Set on the window's thread, read by a relay on the work's (only ever false to true).
    std::atomic<bool> quiet_ = false;
    std::vector<Failure> failures_;
    std::vector<Failure> skipped_;
    std::function<void(const QString&, const QString&)> tellRenamed_;
};

} // namespace quillfern
