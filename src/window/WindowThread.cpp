/*
 * Carries calls from the work's thread over to the window's thread. OnWindowThread runs a call
 * there and waits, passing back any exception, while LaterOnWindowThread posts a call without
 * waiting. WindowDialogs forwards each dialog to its inner dialogs on the window's thread and
 * returns the answer. RelayedObserver queues a run's outcomes and reports in order and posts them
 * in batches, waiting only where the window's observer may show a box. FoundRowsToWindow posts
 * found rows in batches the same way.
 */
#include "window/WindowThread.h"

#include "core/FileList.h"
#include "window/WorkProgress.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>
#include <memory>

namespace quillfern {

namespace {

bool OnTheWindowThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to hand calls to, so the calling thread
    // counts as the window's and calls run at once.
    return !app || QThread::currentThread() == app->thread();
}

// Rows handed over at once: large enough that a million cost the window a few hundred short calls.
constexpr int RowBatch = 4096;
// Calls of an observer handed over at once.
constexpr std::size_t CallBatch = 512;

} // namespace

void OnWindowThread(const std::function<void()>& call)
{
    // A blocking queued call made from the window's thread would wait for itself, so here the call
    // runs directly.
    if (OnTheWindowThread()) {
        call();
        return;
    }
    std::exception_ptr failure;
    // The worker blocks until the window's thread has run the call. An exception cannot cross that
    // hop, so it is caught there and rethrown here on the caller's thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void LaterOnWindowThread(std::function<void()> call)
{
    // The call is posted without waiting and runs once the window's event loop reaches it, after
    // calls posted before it.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
    else
        call();
}

Answer WindowDialogs::MsgBox(const QString& text, BoxStyle style, const QString& title)
{
    return OnWindowThreadFor([&] { return inner_.MsgBox(text, style, title); });
}

QString WindowDialogs::InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer)
{
    return OnWindowThreadFor([&] { return inner_.InputBox(prompt, title, defaultAnswer); });
}

QString WindowDialogs::ShowOpen(const FileDialogConfig& config)
{
    return OnWindowThreadFor([&] { return inner_.ShowOpen(config); });
}

QString WindowDialogs::BrowseFolder(QWidget* owner, const QString& prompt, const QString& initialFolder)
{
    return OnWindowThreadFor([&] { return inner_.BrowseFolder(owner, prompt, initialFolder); });
}

bool WindowDialogs::EntryErrorBox(const QString& text, BoxStyle style, const QString& title, const QString& details,
    bool offerQuiet)
{
    return OnWindowThreadFor([&] { return inner_.EntryErrorBox(text, style, title, details, offerQuiet); });
}

void WindowDialogs::RunSummary(const QString& counts, const QStringList& failures)
{
    OnWindowThread([&] { inner_.RunSummary(counts, failures); });
}

RelayedObserver::~RelayedObserver()
{
    Flush();
}

void RelayedObserver::Starting(int entry, int total)
{
    // Marks that an entry is under way, so that reports made before its outcome may stay queued
    // (see Reporter).
    entryOpen_ = true;
    // Entries count from 1, so entry 3 of 10 shows 2 of 10 done.
    progress_.Step(entry - 1, total);
    Queue([&window = window_, entry, total] { window.Starting(entry, total); });
}

bool RelayedObserver::StopRequested()
{
    return progress_.StopRequested();
}

void RelayedObserver::Renamed(const QString& path, const QString& newPath)
{
    entryOpen_ = false;
    Queue([&window = window_, path, newPath] { window.Renamed(path, newPath); });
}

void RelayedObserver::Failed(const QString& path, const QString& newPath, const QString& description)
{
    entryOpen_ = false;
    // Only an outcome that may show a box is waited for; the rest keeps its place in the queue.
    if (!window_.FailedMayAsk()) {
        Queue([&window = window_, path, newPath, description] { window.Failed(path, newPath, description); });
        return;
    }
    // Queued calls are posted first, so the window hears earlier outcomes before this one, which
    // the worker then waits for.
    Flush();
    OnWindowThread([&] { window_.Failed(path, newPath, description); });
}

void RelayedObserver::Skipped(const QString& path, const QString& newPath, const QString& reason)
{
    entryOpen_ = false;
    Queue([&window = window_, path, newPath, reason] { window.Skipped(path, newPath, reason); });
}

void RelayedObserver::Unchanged(const QString& path)
{
    entryOpen_ = false;
    Queue([&window = window_, path] { window.Unchanged(path); });
}

Trap::Reporter RelayedObserver::Reporter(Trap::Reporter window)
{
    return [this, window = std::move(window)](const QString& description, int step) {
        // A report the window only records needs no answer: it keeps its place in the queue.
        if (entryOpen_ && window_.OnlyRecordsAt(step)) {
            Queue([window, description, step] { window(description, step); });
            return;
        }
        Flush();
        OnWindowThread([&] { window(description, step); });
    };
}

// The calls name the window's observer, never the relay: they may run after the relay has gone.
void RelayedObserver::Queue(std::function<void()> call)
{
    queued_.push_back(std::move(call));
    // Calls are posted every 512, so the window keeps up during a long run.
    if (queued_.size() >= CallBatch)
        Flush();
}

void RelayedObserver::Flush()
{
    if (queued_.empty())
        return;
    // The calls move into one posted call and run there in the order they were queued. The clear
    // then leaves the moved-from vector empty for the next batch.
    LaterOnWindowThread([calls = std::move(queued_)] {
        for (const auto& call : calls)
            call();
    });
    queued_.clear();
}

void FoundRowsToWindow::Send(bool all)
{
    // Unless all is asked for, rows wait until 4096 have gathered; an empty list sends nothing.
    if (rows_.Count() == 0 || (!all && rows_.Count() < RowBatch))
        return;
    // The shared pointer lets the posted call own the rows once rows_ is cleared for the next
    // batch.
    auto batch = std::make_shared<FoundRows>(std::move(rows_));
    rows_.Clear();
    LaterOnWindowThread([&window = window_, batch] {
        for (int i = 0; i < batch->Count(); ++i)
            window.Add(batch->Head(i), batch->Tail(i));
    });
}

} // namespace quillfern
