#include "transport/replay/ReplayHIDDevice.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

bool isCall(const TraceEvent& event) {
  return event.kind != TraceEvent::Kind::Log && event.kind != TraceEvent::Kind::Message &&
         event.kind != TraceEvent::Kind::Outcome;
}

std::string idsOf(unsigned vid, unsigned pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%04x", vid, pid);
  return text;
}

std::string openText(unsigned vid, unsigned pid, int timeoutMs) {
  return "opened " + idsOf(vid, pid) + " (time-out " + std::to_string(timeoutMs) + " ms)";
}

std::string discardText(int waitMs) { return "discarded waiting at most " + std::to_string(waitMs) + " ms"; }

}  // namespace

ReplayWaitFn sleepingReplayWait() {
  return [](int64_t microseconds) {
    if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
  };
}

std::string describeTraceCall(const TraceEvent& event) {
  switch (event.kind) {
    case TraceEvent::Kind::Open: return openText(event.vid, event.pid, event.argument);
    case TraceEvent::Kind::Send: return "sent " + hexOf(event.report.data(), event.report.size());
    case TraceEvent::Kind::Recv:
      if (event.result > 0) return "read " + hexOf(event.report.data(), event.report.size());
      return event.result == 0 ? "read nothing in time" : "read from a device that had gone";
    case TraceEvent::Kind::Discard: return discardText(event.argument);
    case TraceEvent::Kind::Close: return "closed the device";
    case TraceEvent::Kind::Log: return "logged \"" + event.text + "\"";
    case TraceEvent::Kind::Message: return "showed \"" + event.text + "\"";
    case TraceEvent::Kind::Outcome: return "ended";
  }
  return "";
}

CReplayHIDDevice::CReplayHIDDevice(const Trace& trace, double speed, ReplayWaitFn wait, ReplayDivergedFn diverged)
    : trace_(trace), speed_(speed), wait_(std::move(wait)), divergedFn_(std::move(diverged)) {}

const TraceEvent* CReplayHIDDevice::next() {
  while (cursor_ < trace_.events.size() && !isCall(trace_.events[cursor_])) ++cursor_;
  return cursor_ < trace_.events.size() ? &trace_.events[cursor_] : nullptr;
}

const TraceEvent* CReplayHIDDevice::expect(TraceEvent::Kind kind, const std::string& done,
                                           const std::function<bool(const TraceEvent&)>& matches) {
  if (diverged_) return nullptr;
  const TraceEvent* event = next();
  if (event != nullptr && event->kind == kind && matches(*event)) {
    ++cursor_;
    ++played_;
    return event;
  }
  diverged_ = true;
  const std::string recorded = event ? "the recording " + describeTraceCall(*event) : "the recording ends there";
  divergedFn_("replay stopped at exchange " + std::to_string(played_ + 1) + ": this program " + done + ", " +
              recorded);
  return nullptr;
}

void CReplayHIDDevice::spend(const TraceEvent& event) {
  if (speed_ <= 0 || event.tookUs <= 0) return;
  wait_(static_cast<int64_t>(static_cast<double>(event.tookUs) / speed_));
}

int CReplayHIDDevice::open(int vid, int pid, int timeoutMs) {
  const unsigned v = static_cast<unsigned>(vid);
  const unsigned p = static_cast<unsigned>(pid);
  const TraceEvent* event = expect(TraceEvent::Kind::Open, openText(v, p, timeoutMs), [&](const TraceEvent& e) {
    return e.vid == v && e.pid == p && e.argument == timeoutMs;
  });
  if (!event) return 0;
  spend(*event);
  return event->result;
}

int CReplayHIDDevice::send(const unsigned char* report, int len) {
  const std::vector<unsigned char> sent(report, report + (len > 0 ? len : 0));
  const TraceEvent* event = expect(TraceEvent::Kind::Send, "sent " + hexOf(sent.data(), sent.size()),
                                   [&](const TraceEvent& e) { return e.report == sent; });
  if (!event) return -1;
  spend(*event);
  return event->result;
}

int CReplayHIDDevice::recv(unsigned char* buffer, int len) {
  const TraceEvent* event =
      expect(TraceEvent::Kind::Recv, "read a report", [](const TraceEvent&) { return true; });
  if (!event) return -1;
  spend(*event);
  if (event->result <= 0) return event->result;
  if (len <= 0) return 0;
  const int stored = event->result < len ? event->result : len;
  for (int i = 0; i < stored; ++i) buffer[i] = event->report[static_cast<size_t>(i)];
  return stored;
}

int CReplayHIDDevice::discardPending(int waitMs) {
  const TraceEvent* event = expect(TraceEvent::Kind::Discard, discardText(waitMs),
                                   [&](const TraceEvent& e) { return e.argument == waitMs; });
  if (!event) return -1;
  spend(*event);
  return event->result;
}

void CReplayHIDDevice::close() {
  // Closing after the last recorded call is closing a closed object.
  if (diverged_ || next() == nullptr) return;
  if (const TraceEvent* event =
          expect(TraceEvent::Kind::Close, "closed the device", [](const TraceEvent&) { return true; })) {
    spend(*event);
  }
}
