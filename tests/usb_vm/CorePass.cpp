/*
 * Opens the configured device, sends the exchanges in order through runCommand and times two
 * stretches with one reused clock mark: the opening, then the run of data reports. The first
 * exchange not accepted ends the loop, but the device is still closed. Messages and failures go to
 * standard error, apart from any figures on standard output.
 */
#include "tests/usb_vm/CorePass.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "core/log/MessageLog.h"
#include "core/protocol/ExchangeState.h"
#include "core/protocol/RunCommand.h"
#include "transport/linux/HidrawDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the command step would show the user goes to standard error: on a
// clean pass it says nothing.
class ErrorLog : public IMessageLog {
 public:
  void showLog(const std::string& line) override {
    std::fprintf(stderr, "hid-roundtrip-bench: core pass: %s\n", line.c_str());
  }
};

}  // namespace

bool runCorePass(const UpdaterConfig& config, const std::vector<Exchange>& exchanges, RunPhases& phases) {
  Clock::time_point mark = Clock::now();
  CHidrawDevice device;
  if (device.open(static_cast<int>(config.m_iVID), static_cast<int>(config.m_iPID), config.m_TimeoutTime) <= 0) {
    std::fprintf(stderr, "hid-roundtrip-bench: core pass: no device to open\n");
    return false;
  }
  phases.open = secondsSince(mark);
  ExchangeState exchange;
  exchange.opened();
  ErrorLog log;
  bool ok = true;
  for (size_t i = 0; i < exchanges.size() && ok; ++i) {
    const Command command = exchanges[i].command;
    const bool data = command == Command::Data;
    // i == 0 is tested first, so exchanges[i - 1] is not read before the start. For commands
    // Start, Data, Data, Version the clock restarts at i = 1, and the elapsed time is taken after
    // i = 2.
    if (data && (i == 0 || exchanges[i - 1].command != Command::Data)) mark = Clock::now();
    Report reply{};
    // As updater-cli's jobs run it.
    ok = runCommand(device, exchange, exchanges[i].report, command, config.m_ErrorReTryCount,
                    config.m_TimeoutTime, Platform::Windows, log, reply) == CommandResult::Accepted;
    if (!ok) std::fprintf(stderr, "hid-roundtrip-bench: core pass: exchange %zu not accepted\n", i);
    if (data && (i + 1 == exchanges.size() || exchanges[i + 1].command != Command::Data)) {
      phases.data = secondsSince(mark);
    }
  }
  device.close();
  return ok;
}
