#pragma once

#include <cstdint>

// Lets pending window events run (the long scans and the scramble yield through this).
void DoEvents();

// How many times DoEvents has run in this process; tests read it to see that work yields.
std::uint64_t YieldCount();
