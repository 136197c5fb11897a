#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "tests/usb_vm/UpdateExchanges.h"

// How the benchmarks make one exchange on a machine that may be loaded: a
// benchmark measures, and must not fail on timing alone. A reply that does
// not come within the time-out is waited for once more, much longer, so that
// a late reply is told apart from a lost one; only when even that brings
// nothing is the report sent again. Both are counted and printed beside the
// figures. A wrong answer, or a transfer that fails outright, fails at once.
struct ExchangeTally {
  int late = 0;       // replies that came after the time-out, within the long wait
  int retried = 0;    // reports sent again after no reply at all
  double latestMs = 0;  // the latest of the late replies, from its report's send
  double slowestMs = 0;  // the slowest reply in time, from its report's send
};

enum class ExchangeOutcome { Accepted, WrongAnswer, NoAnswer, TransferFailed };

constexpr int kLateWaitMs = 60000;  // the long wait for a reply past its time-out
constexpr int kExchangeRetries = 2;

// `send` sends the report, true when it went out; `read` reads one reply
// into `reply` (32 bytes) waiting at most `ms`: its size, 0 when nothing came
// in time, negative on an error. `drain` drops replies still queued.
struct ExchangeIo {
  std::function<bool(const Report& report)> send;
  std::function<int(uint8_t* reply, int ms)> read;
  std::function<void()> drain;
};

inline ExchangeOutcome patientExchange(const ExchangeIo& io, const Exchange& exchange,
                                       int timeoutMs, ExchangeTally& tally) {
  using Clock = std::chrono::steady_clock;
  uint8_t reply[32] = {};
  for (int attempt = 0; attempt <= kExchangeRetries; ++attempt) {
    if (attempt > 0) {
      ++tally.retried;
      io.drain();
    }
    const Clock::time_point sent = Clock::now();
    if (!io.send(exchange.report)) return ExchangeOutcome::TransferFailed;
    int got = io.read(reply, timeoutMs);
    if (got > 0) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      if (ms > tally.slowestMs) tally.slowestMs = ms;
    } else if (got == 0) {
      got = io.read(reply, kLateWaitMs);
      if (got > 0) {
        ++tally.late;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        if (ms > tally.latestMs) tally.latestMs = ms;
      }
    }
    if (got < 0) return ExchangeOutcome::TransferFailed;
    if (got > 2) return reply[2] == exchange.accept ? ExchangeOutcome::Accepted
                                                   : ExchangeOutcome::WrongAnswer;
  }
  return ExchangeOutcome::NoAnswer;
}

inline const char* outcomeText(ExchangeOutcome outcome) {
  switch (outcome) {
    case ExchangeOutcome::Accepted: return "accepted";
    case ExchangeOutcome::WrongAnswer: return "a wrong answer";
    case ExchangeOutcome::NoAnswer: return "no answer, even after sending it again";
    case ExchangeOutcome::TransferFailed: return "a failed transfer";
  }
  return "?";
}

// The line beside a pass's figures: how near the time-out the replies came,
// how many came after it, and how many reports went out again.
inline void printTally(const char* prefix, const char* name, const ExchangeTally& tally) {
  std::printf("%s%s: slowest reply in time %.0f ms; %d late replies (latest %.0f ms after its "
              "report); %d reports sent again\n",
              prefix, name, tally.slowestMs, tally.late, tally.latestMs, tally.retried);
}
