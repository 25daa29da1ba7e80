#include "window/WorkProgress.h"

#include "ui/MarkedRows.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>


namespace quillfern {

namespace {

int active = 0;
std::function<void()> stepHook;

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
    --active;
}

void WorkProgress::Step(long long done, long long total)
{
    if (Due())
        Serve(done, total, QStringLiteral("%1: %2 of %3").arg(label_, GroupedNumber(done), GroupedNumber(total)));
}

void WorkProgress::Count(long long done, const QString& unit)
{
    if (Due())
        Serve(done, 0, QStringLiteral("%1: %2 %3").arg(label_, GroupedNumber(done), unit));
}

bool WorkProgress::Due()
{
    if (stepHook)
        stepHook();
    if (dialog_ && dialog_->wasCanceled())
        stopRequested_ = true;
    return served_.elapsed() >= ServeEveryMs;
}

void WorkProgress::SetLabel(QString label)
{
    label_ = std::move(label);
}

void WorkProgress::LastPhase(const QString& label)
{
    label_ = label;
    if (!dialog_)
        return;
    if (QPushButton* stop = dialog_->findChild<QPushButton*>())
        stop->setEnabled(false);
    dialog_->setMaximum(1);
    dialog_->setValue(1);
    dialog_->setLabelText(label);
    // Painted now: the phase itself does not come back to the event loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    served_.restart();
}

void WorkProgress::Serve(long long done, long long total, const QString& text)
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
        dialog_->show();
    }
    if (dialog_) {
        if (total > 0) {
            dialog_->setMaximum(Scaled(total, total));
            dialog_->setValue(Scaled(done, total));
        } else {
            // No total: the bar only shows that work goes on.
            dialog_->setRange(0, 0);
        }
        dialog_->setLabelText(text);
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

} // namespace quillfern
