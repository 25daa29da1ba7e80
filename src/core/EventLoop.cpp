#include "core/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quillfern {

namespace {
std::uint64_t yields = 0;
}

void ServePendingEvents()
{
    ++yields;
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ServePendingEventsThrottled()
{
    static QElapsedTimer sinceLastPass;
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

} // namespace quillfern
