#pragma once

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QEventLoop;
class QProgressDialog;
class QWidget;

namespace quillfern {

class BusyState;

// Gives the system back the memory freed by long work: a worker thread's allocator keeps what
// the work freed for that thread alone, so a million paths read by one job would stay resident
// through the next.
void ReturnFreedMemory();

// Long work of the window: Run() does it on a worker thread while the window's thread waits in a
// local event loop and stays served. The window's actions are held for the whole time (see
// BusyState::HoldActions); user input waits until the work has lasted ShowAfterMs, when a
// window-modal dialog shows the count done / total and a Stop button, which then takes it.
// Stop ends the work after the current unit: the work asks StopRequested() between units.
class WorkProgress {
public:
    static constexpr int ShowAfterMs = 1000;
    static constexpr int ServeEveryMs = 50;

    WorkProgress(QWidget* window, BusyState* actions, QString label);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // Runs `work` on a worker thread and returns when it has ended, once everything it handed to
    // the window's thread has run there; a failure of the work is thrown again here. The work
    // reaches the window only through WindowThread.h.
    void Run(const std::function<void()>& work);
    // For work that reads neither list (a scan): Clear List and the list's gestures stay with the
    // user, who is served from the start, as a scan that yields serves its window.
    void LeaveListEditing() { leaveListEditing_ = true; }

    // From the work, between units: `done` of `total` are finished.
    void Step(long long done, long long total);
    // Between units of work whose total is not known: a running count, `unit` naming what it
    // counts ("files").
    void Count(long long done, const QString& unit);
    // Another phase of the same work, under its own label; the count starts again with its steps.
    void SetLabel(QString label);
    // The last phase, on the window's thread after Run, which cannot be stopped (a preview
    // refresh): an open dialog shows `label` without a count, Stop disabled, painted before the
    // phase runs.
    void LastPhase(const QString& label);
    bool StopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }
    // Closes the dialog (before the closing message of the work).
    void Finish();

    // Tests: runs on the window's thread at every step, the work waiting meanwhile (a hook that
    // sleeps makes the work slow).
    static void SetStepHook(std::function<void()> hook);

private:
    // The window's side: shows the dialog once due, with the latest count.
    void Serve();
    void Noted();

    QWidget* window_;
    BusyState* actions_;
    QElapsedTimer started_;
    std::unique_ptr<QProgressDialog> dialog_;
    QEventLoop* loop_ = nullptr;
    bool leaveListEditing_ = false;
    std::atomic<bool> stopRequested_ = false;
    // What the work last told, read by the window's thread.
    std::mutex mutex_;
    QString label_;
    QString unit_;
    long long done_ = 0;
    long long total_ = -1; // 0: a running count; -1: nothing counted yet
};

} // namespace quillfern
