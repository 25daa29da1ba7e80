#include "core/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <functional>

namespace quillfern {

namespace {
// Work off the window's thread yields too (its own events), and tests read the count from the window's.
std::atomic<std::uint64_t> yields = 0;
std::function<void()> yieldHook;
}

void ServePendingEvents()
{
    ++yields;
    if (yieldHook)
        yieldHook();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // A worker's events are its own (a progress pulse): a pass each time would cost a scan of a
    // million files a quarter of its time, so a worker passes at most once a millisecond. The
    // window's thread is served at every yield.
    if (QThread::currentThread() != app->thread()) {
        static thread_local QElapsedTimer sinceLastPass;
        if (sinceLastPass.isValid() && sinceLastPass.nsecsElapsed() < 1'000'000)
            return;
        sinceLastPass.start();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ServePendingEventsThrottled()
{
    static thread_local QElapsedTimer sinceLastPass;
    ++yields;
    if (!QCoreApplication::instance())
        return;
    if (!sinceLastPass.isValid() || sinceLastPass.nsecsElapsed() >= 1'000'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        sinceLastPass.start();
    }
}

std::uint64_t YieldCount()
{
    return yields;
}

void SetYieldHook(std::function<void()> hook)
{
    yieldHook = std::move(hook);
}

} // namespace quillfern
