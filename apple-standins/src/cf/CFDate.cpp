/*
 * Reads the system clock, so the result can jump when the clock is set.
 */
#include <CoreFoundation/CFDate.h>

#include <chrono>

// From 1970 to 2001 are 31 years with 8 leap days: 11323 days of 86400 seconds.
const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(sinceEpoch).count() - kCFAbsoluteTimeIntervalSince1970;
}
