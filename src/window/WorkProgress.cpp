#include "window/WorkProgress.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressDialog>

#include <algorithm>

namespace quillfern {

namespace {

int active = 0;
std::function<void()> stepHook;
long long longestGapNs = 0;

// The progress bar counts in int; very long work is scaled down to fit.
int Scaled(long long value, long long total)
{
    constexpr long long Limit = 1'000'000;
    return static_cast<int>(total > Limit ? value * Limit / total : value);
}

} // namespace

WorkProgress::WorkProgress(QWidget* window, QString label) : window_(window), label_(std::move(label))
{
    ++active;
    started_.start();
    served_.start();
}

WorkProgress::~WorkProgress()
{
    Finish();
    longestGapNs = std::max(longestGapNs, served_.nsecsElapsed());
    --active;
}

void WorkProgress::Step(long long done, long long total)
{
    if (stepHook)
        stepHook();
    if (dialog_ && dialog_->wasCanceled())
        stopRequested_ = true;
    if (served_.elapsed() >= ServeEveryMs)
        Serve(done, total);
}

void WorkProgress::Serve(long long done, long long total)
{
    longestGapNs = std::max(longestGapNs, served_.nsecsElapsed());
    if (!dialog_ && window_ && started_.elapsed() >= ShowAfterMs) {
        dialog_ = std::make_unique<QProgressDialog>(window_);
        dialog_->setObjectName(QStringLiteral("workProgress"));
        dialog_->setWindowTitle(window_->windowTitle());
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setCancelButtonText(QStringLiteral("Stop"));
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        dialog_->show();
    }
    if (dialog_) {
        const QLocale locale;
        dialog_->setMaximum(Scaled(total, total));
        dialog_->setValue(Scaled(done, total));
        dialog_->setLabelText(label_ + QStringLiteral(": ") + locale.toString(done) + QStringLiteral(" of ")
            + locale.toString(total));
        // The window is blocked by the dialog: only Stop (and repainting) acts.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (dialog_->wasCanceled())
            stopRequested_ = true;
    } else {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    served_.restart();
}

void WorkProgress::Finish()
{
    if (dialog_) {
        dialog_->hide();
        dialog_.reset();
    }
}

bool WorkProgress::AnyActive()
{
    return active > 0;
}

void WorkProgress::SetStepHook(std::function<void()> hook)
{
    stepHook = std::move(hook);
}

long long WorkProgress::LongestGapNs()
{
    return longestGapNs;
}

void WorkProgress::ResetLongestGap()
{
    longestGapNs = 0;
}

} // namespace quillfern
