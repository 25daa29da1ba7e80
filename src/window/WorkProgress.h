#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace quillfern {

// Keeps the window alive during long work that does not yield (a rename run, the file listing of
// a folder intake): called between units of work, it serves pending window events every
// ServeEveryMs, and once the work has lasted ShowAfterMs it shows a window-modal dialog with the
// count done / total and a Stop button. Before the dialog is up user input waits, so nothing can
// start a second action; once it is up, the window is blocked by the dialog and only Stop acts.
// Stop ends the work after the current unit: the caller asks StopRequested() between units.
class WorkProgress {
public:
    static constexpr int ShowAfterMs = 1000;
    static constexpr int ServeEveryMs = 50;

    WorkProgress(QWidget* window, QString label);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // Between units: `done` of `total` are finished.
    void Step(long long done, long long total);
    bool StopRequested() const { return stopRequested_; }
    // Closes the dialog (before the closing message of the work).
    void Finish();

    // True while any work with a WorkProgress is under way; the window's buttons start nothing then.
    static bool AnyActive();

    // Tests: runs at every step (a hook that sleeps makes the work slow).
    static void SetStepHook(std::function<void()> hook);
    // Benchmarks: the longest time, in nanoseconds, between two passes through the event loop
    // since the last reset (the start of the work and its end count as passes).
    static long long LongestGapNs();
    static void ResetLongestGap();

private:
    void Serve(long long done, long long total);

    QWidget* window_;
    QString label_;
    QElapsedTimer started_;
    QElapsedTimer served_;
    std::unique_ptr<QProgressDialog> dialog_;
    bool stopRequested_ = false;
};

} // namespace quillfern
