#pragma once

#include <cstdint>
#include <functional>

namespace quillfern {

// Lets pending window events run (the long scans and the scramble yield through this). Off the
// window's thread, the thread's own events get a pass at most once a millisecond.
void ServePendingEvents();

// The same for loops that yield once per character: counts as a yield every time, but passes
// through the event loop at most once a millisecond, since a full pass per character would cost
// far more than the work (a 1 MB stored text would take seconds). Events wait at most that long.
void ServePendingEventsThrottled();

// How many times either of the above has run in this process; tests read it to see that work
// yields.
std::uint64_t YieldCount();

// Tests: runs at every yield of ServePendingEvents, on the thread that yields, which waits for it
// (a seam between two units of a scan, wherever the scan runs).
void SetYieldHook(std::function<void()> hook);

} // namespace quillfern
