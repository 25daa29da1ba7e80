/*
 * Counts every yield, even with no application object, when no events run.
 */
#include "platform/EventLoop.h"

#include <QCoreApplication>

namespace {
std::uint64_t yields = 0;
}

void DoEvents()
{
    ++yields;
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::uint64_t YieldCount()
{
    return yields;
}
