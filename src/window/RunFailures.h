#pragma once

#include "core/ErrorTrap.h"
#include "core/RenameRun.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quillfern {

class Dialogs;
class FileList;
class WorkProgress;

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

    RunFailures(Dialogs& dialogs, const FileList& files, const FileList& preview, WorkProgress* progress);

    // Where the run's trap sends its failures.
    Trap::Reporter Reporter();

    void Starting(int entry, int total) override;
    bool StopRequested() override;
    void Renamed(const QString& path, const QString& newPath) override;
    void Failed(const QString& path, const QString& newPath, const QString& description) override;

    // Shows the summary when the run had failures.
    void ShowSummary();

    int RenamedCount() const { return renamed_; }
    const std::vector<Failure>& Failures() const { return failures_; }

    // The details of an entry's box and its line in the summary.
    static QString Details(const QString& path, const QString& target);
    static QString SummaryLine(const Failure& failure);
    static QString Counts(int renamed, int failed);

private:
    void Report(const QString& description, int step);

    Dialogs& dialogs_;
    const FileList& files_;
    const FileList& preview_;
    WorkProgress* progress_;
    int entry_ = 0;
    int total_ = 0;
    int renamed_ = 0;
    bool quiet_ = false;
    std::vector<Failure> failures_;
};

} // namespace quillfern
