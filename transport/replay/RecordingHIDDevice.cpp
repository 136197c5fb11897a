/*
 * Sits between a caller and a real device, forwarding each call first and then describing it in
 * one event for the trace writer. Every method takes the clock before the device call and ends in
 * write, which works out the duration. The event is shared by all calls and keeps old values in
 * fields a call does not set, so each method sets those that its kind of line uses.
 */
#include "transport/replay/RecordingHIDDevice.h"

#include <chrono>

TraceClock traceClockFromNow() {
  const auto start = std::chrono::steady_clock::now();
  return [start] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  };
}

CRecordingHIDDevice::CRecordingHIDDevice(std::unique_ptr<CHIDDevice> device, TraceWriter& writer, TraceClock clock)
    : device_(std::move(device)), writer_(writer), clock_(std::move(clock)) {}

int CRecordingHIDDevice::open(int vid, int pid, int timeoutMs) {
  const int64_t start = clock_();
  const int result = device_->open(vid, pid, timeoutMs);
  event_.kind = TraceEvent::Kind::Open;
  event_.vid = static_cast<unsigned>(vid);
  event_.pid = static_cast<unsigned>(pid);
  event_.argument = timeoutMs;
  event_.result = result;
  event_.report.clear();
  write(event_, start);
  return result;
}

int CRecordingHIDDevice::send(const unsigned char* report, int len) {
  const int64_t start = clock_();
  const int result = device_->send(report, len);
  event_.kind = TraceEvent::Kind::Send;
  event_.result = result;
  // These are the bytes handed in, kept even when the send failed. A negative len gives an empty
  // range.
  event_.report.assign(report, report + (len > 0 ? len : 0));
  write(event_, start);
  return result;
}

int CRecordingHIDDevice::recv(unsigned char* buffer, int len) {
  const int64_t start = clock_();
  const int result = device_->recv(buffer, len);
  event_.kind = TraceEvent::Kind::Recv;
  event_.argument = len;
  event_.result = result;
  // Only a positive result counts bytes in buffer; otherwise the report of an earlier call must be
  // cleared.
  if (result > 0) {
    event_.report.assign(buffer, buffer + result);
  } else {
    event_.report.clear();
  }
  write(event_, start);
  return result;
}

int CRecordingHIDDevice::discardPending(int waitMs) {
  const int64_t start = clock_();
  const int result = device_->discardPending(waitMs);
  event_.kind = TraceEvent::Kind::Discard;
  event_.argument = waitMs;
  event_.result = result;
  event_.report.clear();
  write(event_, start);
  return result;
}

void CRecordingHIDDevice::close() {
  const int64_t start = clock_();
  device_->close();
  event_.kind = TraceEvent::Kind::Close;
  event_.result = 0;
  event_.report.clear();
  write(event_, start);
}

void CRecordingHIDDevice::write(TraceEvent& event, int64_t startUs) {
  event.atUs = startUs;
  // Read before the line is written, so the cost of recording stays out of the call's time.
  event.tookUs = clock_() - startUs;
  writer_.event(event);
}
