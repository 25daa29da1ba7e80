#include "core/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>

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
    if (QCoreApplication::instance())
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
