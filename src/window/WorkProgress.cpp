#include "window/WorkProgress.h"

#include "ui/MarkedRows.h"
#include "window/ActionContext.h"
#include "window/WindowThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quillfern {

namespace {

std::function<void()> stepHook;

// The progress bar counts in int; very long work is scaled down to fit.
int Scaled(long long value, long long total)
{
    constexpr long long Limit = 1'000'000;
    return static_cast<int>(total > Limit ? value * Limit / total : value);
}

} // namespace

void ReturnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

WorkProgress::WorkProgress(QWidget* window, BusyState* actions, QString label)
    : window_(window), actions_(actions), label_(std::move(label))
{
    started_.start();
}

WorkProgress::~WorkProgress()
{
    Finish();
}

void WorkProgress::Run(const std::function<void()>& work)
{
    started_.restart();
    if (actions_)
        actions_->HoldActions(true, leaveListEditing_);
    QEventLoop loop;
    loop_ = &loop;
    bool ended = false;
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        ReturnFreedMemory();
        // Queued behind everything the work handed to the window's thread.
        LaterOnWindowThread([&] {
            ended = true;
            loop.quit();
        });
    }));
    QTimer pulse;
    pulse.setInterval(ServeEveryMs);
    QObject::connect(&pulse, &QTimer::timeout, [this] { Serve(); });
    pulse.start();
    worker->start();
    // Until the dialog is up, input waits (unless the list's editing is left); the dialog then
    // blocks the window, and only Stop acts.
    while (!ended) {
        const QEventLoop::ProcessEventsFlags flags =
            dialog_ || leaveListEditing_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
        // Once the application is quitting (the window closed meanwhile) a loop no longer runs;
        // the work is still served to its end.
        if (loop.exec(flags) != 0 && !ended)
            QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
    }
    worker->wait();
    pulse.stop();
    loop_ = nullptr;
    if (actions_)
        actions_->HoldActions(false);
    if (failure)
        std::rethrow_exception(failure);
}

void WorkProgress::Step(long long done, long long total)
{
    {
        const std::lock_guard lock(mutex_);
        done_ = done;
        total_ = total;
    }
    Noted();
}

void WorkProgress::Count(long long done, const QString& unit)
{
    {
        const std::lock_guard lock(mutex_);
        done_ = done;
        total_ = 0;
        unit_ = unit;
    }
    Noted();
}

void WorkProgress::Noted()
{
    if (!stepHook)
        return;
    OnWindowThread([this] {
        Serve();
        stepHook();
        if (dialog_ && dialog_->wasCanceled())
            stopRequested_ = true;
    });
}

void WorkProgress::SetLabel(QString label)
{
    const std::lock_guard lock(mutex_);
    label_ = std::move(label);
    total_ = -1;
}

void WorkProgress::LastPhase(const QString& label)
{
    {
        const std::lock_guard lock(mutex_);
        label_ = label;
    }
    if (!dialog_)
        return;
    if (QPushButton* stop = dialog_->findChild<QPushButton*>())
        stop->setEnabled(false);
    dialog_->setMaximum(1);
    dialog_->setValue(1);
    dialog_->setLabelText(label);
    // Painted now: the phase itself does not come back to the event loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WorkProgress::Serve()
{
    if (!dialog_ && window_ && started_.elapsed() >= ShowAfterMs) {
        dialog_ = std::make_unique<QProgressDialog>(window_);
        dialog_->setObjectName(QStringLiteral("workProgress"));
        dialog_->setWindowTitle(window_->windowTitle());
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setCancelButtonText(QStringLiteral("Stop"));
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        QObject::connect(dialog_.get(), &QProgressDialog::canceled, [this] { stopRequested_ = true; });
        dialog_->show();
        // The loop goes on taking input, which the dialog now guards.
        if (loop_)
            loop_->exit();
    }
    if (!dialog_)
        return;
    if (dialog_->wasCanceled()) {
        stopRequested_ = true;
        return;
    }
    QString label, unit;
    long long done = 0, total = 0;
    {
        const std::lock_guard lock(mutex_);
        label = label_;
        unit = unit_;
        done = done_;
        total = total_;
    }
    if (total > 0) {
        dialog_->setMaximum(Scaled(total, total));
        dialog_->setValue(Scaled(done, total));
        dialog_->setLabelText(QStringLiteral("%1: %2 of %3").arg(label, GroupedNumber(done), GroupedNumber(total)));
    } else {
        // No total: the bar only shows that work goes on.
        dialog_->setRange(0, 0);
        dialog_->setLabelText(total == 0 ? QStringLiteral("%1: %2 %3").arg(label, GroupedNumber(done), unit) : label);
    }
}

void WorkProgress::Finish()
{
    if (dialog_) {
        dialog_->hide();
        dialog_.reset();
    }
}

void WorkProgress::SetStepHook(std::function<void()> hook)
{
    stepHook = std::move(hook);
}

} // namespace quillfern
