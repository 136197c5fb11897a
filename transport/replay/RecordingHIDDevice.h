#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "transport/HIDDevice.h"
#include "transport/replay/SessionTrace.h"

// Microseconds since a fixed start, as a recording stamps its lines.
using TraceClock = std::function<int64_t()>;
// The steady clock, counted from the moment this is called.
TraceClock traceClockFromNow();

// Keeps the CHIDDevice contract of the device it owns, passing every call
// through unchanged, and writes each call with its arguments, its result,
// the bytes that moved and its time to `writer`. Sitting on the contract it
// records every backend alike: what a user's own device did is what the
// file holds. A call is written once it has returned, so that its line
// holds the bytes that arrived.
class CRecordingHIDDevice : public CHIDDevice {
 public:
  CRecordingHIDDevice(std::unique_ptr<CHIDDevice> device, TraceWriter& writer, TraceClock clock);

  int open(int vid, int pid, int timeoutMs) override;
  int send(const unsigned char* report, int len) override;
  int recv(unsigned char* buffer, int len) override;
  int discardPending(int waitMs) override;
  void close() override;

 private:
  void write(TraceEvent& event, int64_t startUs);

  std::unique_ptr<CHIDDevice> device_;
  TraceWriter& writer_;
  TraceClock clock_;
  TraceEvent event_;  // reused: a report costs no allocation once the first has moved
};
