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
    // Between units of work whose total is not known: a running count, `unit` naming what it
    // counts ("files").
    void Count(long long done, const QString& unit);
    // Another phase of the same work, under its own label; the count starts again with its steps.
    void SetLabel(QString label);
    // The last phase, which cannot be stopped and does not serve the window (a preview refresh):
    // an open dialog shows `label` without a count, Stop disabled, painted before the phase runs.
    void LastPhase(const QString& label);
    bool StopRequested() const { return stopRequested_; }
    // Closes the dialog (before the closing message of the work).
    void Finish();

    // True while any work with a WorkProgress is under way; the window's buttons start nothing then.
    static bool AnyActive();

    // Tests: runs at every step (a hook that sleeps makes the work slow).
    static void SetStepHook(std::function<void()> hook);

private:
    // Serves the window; the dialog shows `text` and, when total > 0, done / total on its bar.
    void Serve(long long done, long long total, const QString& text);
    // Runs the test hook and notes Stop; true when the window is due to be served.
    bool Due();

    QWidget* window_;
    QString label_;
    QElapsedTimer started_;
    QElapsedTimer served_;
    std::unique_ptr<QProgressDialog> dialog_;
    bool stopRequested_ = false;
};

} // namespace quillfern
