#pragma once

#include <functional>

// How a simulated device spends time (its report time, a read that runs into
// the time-out). Tests pass one that records or returns at once; programs
// pass sleepingWait().
using SimWaitFn = std::function<void(int milliseconds)>;

SimWaitFn sleepingWait();
SimWaitFn noWait();
