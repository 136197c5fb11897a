/*
 * Answers device calls from a parsed recording instead of hardware. A call goes through expect,
 * which compares it with the next recorded call and moves the cursor, then through spend, which
 * checks and waits out the recorded time, and only then gets the recorded result. The first
 * difference sets diverged_, and from then on the trace is left alone and calls that return a
 * value report failure. ended belongs after the last device call, since it treats any recorded
 * call still left as a difference.
 */
#include "transport/replay/ReplayHIDDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Names the kinds that are not calls, so a kind added to the enum counts as a call until it is
// listed here.
bool isCall(const TraceEvent& event) {
  return event.kind != TraceEvent::Kind::Log && event.kind != TraceEvent::Kind::Message &&
         event.kind != TraceEvent::Kind::Outcome;
}

std::string idsOf(unsigned vid, unsigned pid) {
  // Two 32-bit values need at most 8 digits each, which with the colon and the end makes 18
  // characters. Short ids are padded: 0x5a prints as 005a.
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%04x", vid, pid);
  return text;
}

// Describes both the program's call and the recorded one, so the two halves of a difference can be
// compared word for word.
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

CReplayHIDDevice::CReplayHIDDevice(const Trace& trace, double speed, ReplayWaitFn wait, ReplayDivergedFn diverged,
                                   int timeoutMs)
    : trace_(trace), speed_(speed), timeoutMs_(timeoutMs), wait_(std::move(wait)), divergedFn_(std::move(diverged)) {}

void CReplayHIDDevice::diverge(const std::string& line) {
  // Set before the callback runs, so it holds even if the callback leaves by an exception.
  diverged_ = true;
  divergedFn_(line);
}

std::string CReplayHIDDevice::endOfRecording() const {
  std::string text = "the recording ends there";
  if (trace_.badLine != 0) text += ", at line " + std::to_string(trace_.badLine) + ": " + trace_.badWhy;
  return text;
}

// Moves the cursor past log lines, messages and outcomes only, so asking again gives the same call
// until expect consumes it.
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
    // Updated by every call played, so opening again after a close clears it.
    closed_ = kind == TraceEvent::Kind::Close;
    return event;
  }
  const std::string recorded = event ? "the recording " + describeTraceCall(*event) : endOfRecording();
  // The differing call has not been counted yet, hence the plus one: after 4 played calls it is
  // exchange 5.
  diverge("replay stopped at exchange " + std::to_string(played_ + 1) + ": this program " + done + ", " + recorded);
  return nullptr;
}

bool CReplayHIDDevice::spend(const TraceEvent& event) {
  // An open and a discard wait as long as they are told to; every other
  // call as long as the time-out.
  const bool ownWait = event.kind == TraceEvent::Kind::Open || event.kind == TraceEvent::Kind::Discard;
  // A negative wait counts as 0. With a time-out of 1000 ms and the slack of 1000 ms, a read may
  // have taken up to 2000000 microseconds; one more stops the replay.
  const int64_t allowedMs = std::max(ownWait ? event.argument : timeoutMs_, 0);
  if (event.tookUs > (allowedMs + kReplaySlackMs) * 1000) {
    // expect has already counted this call, so played_ is its number without adding one.
    diverge("replay stopped at exchange " + std::to_string(played_) + ": the recording " + describeTraceCall(event) +
            " after " + std::to_string(event.tookUs / 1000) + " ms, longer than " +
            (ownWait ? "its wait of " : "the time-out of ") + std::to_string(allowedMs) + " ms allows");
    return false;
  }
  // Comes after the limit check, so a recording with too long a call is stopped even at speed 0.
  if (speed_ <= 0 || event.tookUs <= 0) return true;
  // At speed 2 a call that took 500000 microseconds waits 250000.
  wait_(static_cast<int64_t>(static_cast<double>(event.tookUs) / speed_));
  return true;
}

int CReplayHIDDevice::open(int vid, int pid, int timeoutMs) {
  const unsigned v = static_cast<unsigned>(vid);
  const unsigned p = static_cast<unsigned>(pid);
  const TraceEvent* event = expect(TraceEvent::Kind::Open, openText(v, p, timeoutMs), [&](const TraceEvent& e) {
    return e.vid == v && e.pid == p && e.argument == timeoutMs;
  });
  if (!event || !spend(*event)) return 0;
  return event->result;
}

int CReplayHIDDevice::send(const unsigned char* report, int len) {
  // Copied so that length and content are compared in one step and the same bytes can be shown in
  // hexadecimal.
  const std::vector<unsigned char> sent(report, report + (len > 0 ? len : 0));
  const TraceEvent* event = expect(TraceEvent::Kind::Send, "sent " + hexOf(sent.data(), sent.size()),
                                   [&](const TraceEvent& e) { return e.report == sent; });
  if (!event || !spend(*event)) return -1;
  return event->result;
}

int CReplayHIDDevice::recv(unsigned char* buffer, int len) {
  // The len asked for is not compared with the recorded room; a smaller buffer just gets less
  // below.
  const TraceEvent* event =
      expect(TraceEvent::Kind::Recv, "read a report", [](const TraceEvent&) { return true; });
  if (!event || !spend(*event)) return -1;
  if (event->result <= 0) return event->result;
  if (len <= 0) return 0;
  // With 64 recorded bytes and a len of 8, 8 are copied and 8 is returned. Indexing the report up
  // to the result relies on readEvent having checked that the two sizes agree.
  const int stored = event->result < len ? event->result : len;
  for (int i = 0; i < stored; ++i) buffer[i] = event->report[static_cast<size_t>(i)];
  return stored;
}

int CReplayHIDDevice::discardPending(int waitMs) {
  const TraceEvent* event = expect(TraceEvent::Kind::Discard, discardText(waitMs),
                                   [&](const TraceEvent& e) { return e.argument == waitMs; });
  if (!event || !spend(*event)) return -1;
  return event->result;
}

void CReplayHIDDevice::close() {
  // Closing again after the recorded close is closing a closed object; a
  // close the recording does not have is a difference like any other.
  if (diverged_ || (closed_ && next() == nullptr)) return;
  // A second close gets here when the recording still has calls after its close, and is then
  // compared with the next of them.
  if (const TraceEvent* event =
          expect(TraceEvent::Kind::Close, "closed the device", [](const TraceEvent&) { return true; })) {
    spend(*event);
  }
}

void CReplayHIDDevice::ended(int exitCode, const std::string& message) {
  if (diverged_) return;
  const std::string at = "replay stopped after exchange " + std::to_string(played_) + ": this program ended";
  if (const TraceEvent* call = next()) {
    diverge(at + ", the recording " + describeTraceCall(*call));
    return;
  }
  const TraceEvent* outcome = nullptr;
  // Searches from the start because next() steps over outcomes. If there are several, the last one
  // counts.
  for (const TraceEvent& event : trace_.events) {
    if (event.kind == TraceEvent::Kind::Outcome) outcome = &event;
  }
  // The writer passed the recorded message through recordedText, so ours must go the same way;
  // otherwise a long message or one with invalid UTF-8 would differ from its own recording.
  const std::string ours = "exit code " + std::to_string(exitCode) + " and \"" + recordedText(message) + "\"";
  if (outcome == nullptr) {
    diverge(at + " with " + ours + ", " + (trace_.badLine != 0 ? endOfRecording() : "the recording has no outcome"));
    return;
  }
  if (outcome->result == exitCode && outcome->text == recordedText(message)) return;
  diverge("replay ended otherwise than recorded: this program with " + ours + ", the recording with exit code " +
          std::to_string(outcome->result) + " and \"" + outcome->text + "\"");
}
