// win-hid-roundtrip-bench: what the Windows HID backend adds to a bare
// overlapped write/read loop, on the same device in the same program. Runs
// the exchanges of a whole update RUNS times each through the updater's own
// command step (runCommand over CWinHIDDevice on one connection, as in an
// update: the send and the read, with the discard only until the first
// exchange settles it), through the backend's send and recv alone, and
// through a plain loop of overlapped 33-byte WriteFile and ReadFile calls,
// in turn, and prints the median time per data report of each, their ratios
// to the plain loop, and what the command step adds to the backend's own
// transfers.
// Measures only: a reply later than its time-out, or none, is waited for and
// the report sent again (tests/usb_vm/PatientExchange.h), and counted beside
// the figures; only a wrong answer or a failed transfer fails it.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/log/MessageLog.h"
#include "core/protocol/RunCommand.h"
#include "tests/usb_vm/DeviceConfig.h"
#include "tests/usb_vm/PatientExchange.h"
#include "tests/usb_vm/UpdateExchanges.h"
#include "transport/win/HidDeviceSearch.h"
#include "transport/win/WinHIDDevice.h"
#include "transport/win/WinHandle.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLeastTimeoutMs = 5000;

// The updater's own lines for a failed attempt, so that a failed pass says
// what went wrong.
class StderrLog : public IMessageLog {
 public:
  void showLog(const std::string& line) override {
    std::fprintf(stderr, "win-hid-roundtrip-bench: %s\n", line.c_str());
  }
};

// One overlapped transfer of the whole buffer, waited for at most
// timeoutMs: 1 when it moved it all, 0 when it was still pending then (it is
// cancelled and retired), -1 when it failed.
int transfer(HANDLE device, HANDLE event, bool write, unsigned char* bytes, DWORD size,
             DWORD timeoutMs) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ResetEvent(event);
  const BOOL started = write ? WriteFile(device, bytes, size, nullptr, &overlapped)
                             : ReadFile(device, bytes, size, nullptr, &overlapped);
  if (!started && GetLastError() != ERROR_IO_PENDING) return -1;
  DWORD moved = 0;
  if (WaitForSingleObject(event, timeoutMs) != WAIT_OBJECT_0) {
    CancelIoEx(device, &overlapped);
    // Cancelled too late: it completed after all.
    if (GetOverlappedResult(device, &overlapped, &moved, TRUE) && moved == size) return 1;
    return 0;
  }
  return GetOverlappedResult(device, &overlapped, &moved, FALSE) && moved == size ? 1 : -1;
}

// One pass of the plain loop in seconds, from the first exchange to the last
// (finding the device through the Setup API takes a second or more under
// wine, and would hide the exchanges); negative when the device is missing
// or an exchange fails. The other passes are timed the same way.
double runBareLoop(const UpdaterConfig& config, const std::vector<Exchange>& exchanges,
                   DWORD timeoutMs, ExchangeTally& tally) {
  CWinHandle device = openFirstHidDevice(config.m_iVID, config.m_iPID);
  CWinHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!device.valid() || !event.valid()) {
    std::fprintf(stderr, "win-hid-roundtrip-bench: no device to open\n");
    return -1;
  }
  const Clock::time_point start = Clock::now();
  ExchangeIo io;
  io.send = [&](const Report& report) {
    unsigned char out[33] = {};  // report ID 0 first
    std::memcpy(out + 1, report.data(), 32);
    return transfer(device.get(), event.get(), true, out, sizeof out, timeoutMs) == 1;
  };
  io.read = [&](uint8_t* reply, int ms) {
    unsigned char in[33];
    const int got = transfer(device.get(), event.get(), false, in, sizeof in, static_cast<DWORD>(ms));
    if (got == 1) std::memcpy(reply, in + 1, 32);
    return got == 1 ? 32 : got;
  };
  io.drain = [&] {
    unsigned char in[33];
    while (transfer(device.get(), event.get(), false, in, sizeof in, 0) == 1) {
    }
  };
  for (size_t i = 0; i < exchanges.size(); ++i) {
    const ExchangeOutcome outcome =
        patientExchange(io, exchanges[i], static_cast<int>(timeoutMs), tally);
    if (outcome != ExchangeOutcome::Accepted) {
      std::fprintf(stderr, "win-hid-roundtrip-bench: bare exchange %zu: %s\n", i, outcomeText(outcome));
      return -1;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return seconds;
}

// The same pass the way the updater makes it, one attempt per command.
double runBackend(const UpdaterConfig& config, const std::vector<Exchange>& exchanges,
                  int timeoutMs, ExchangeTally& tally) {
  CWinHIDDevice device;
  if (device.open(config.m_iVID, config.m_iPID, timeoutMs) != 1) {
    std::fprintf(stderr, "win-hid-roundtrip-bench: the backend opens no device\n");
    return -1;
  }
  const Clock::time_point start = Clock::now();
  StderrLog log;
  Report reply{};
  // One connection: its first exchange settles it, as in an update.
  ExchangeState exchange;
  // The command step makes one attempt at a time, so that each attempt
  // after the first is counted; it drops a late reply itself.
  for (size_t i = 0; i < exchanges.size(); ++i) {
    const Clock::time_point sent = Clock::now();
    int attempt = 0;
    while (runCommand(device, exchange, exchanges[i].report, exchanges[i].command, 1, timeoutMs,
                      Platform::Windows, log, reply) != CommandResult::Accepted) {
      if (++attempt > kExchangeRetries) {
        std::fprintf(stderr, "win-hid-roundtrip-bench: backend exchange %zu failed %d times\n", i,
                     attempt);
        return -1;
      }
      ++tally.retried;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    if (ms > tally.slowestMs) tally.slowestMs = ms;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  device.close();
  return seconds;
}

// The backend's own transfers alone, send then recv, without the command
// step around them: what the step adds (on a settled connection, nothing
// but its bookkeeping) is the difference to runBackend.
double runTransfers(const UpdaterConfig& config, const std::vector<Exchange>& exchanges,
                    int timeoutMs, ExchangeTally& tally) {
  CWinHIDDevice device;
  if (device.open(config.m_iVID, config.m_iPID, timeoutMs) != 1) {
    std::fprintf(stderr, "win-hid-roundtrip-bench: the backend opens no device\n");
    return -1;
  }
  const Clock::time_point start = Clock::now();
  // recv waits the time-out the device was opened with; the long wait for
  // a late reply is that many reads more.
  ExchangeIo io;
  io.send = [&](const Report& report) {
    return device.send(report.data(), static_cast<int>(report.size())) ==
           static_cast<int>(report.size());
  };
  io.read = [&](uint8_t* reply, int ms) {
    for (int waited = 0;; waited += timeoutMs) {
      const int got = device.recv(reply, 32);
      if (got != 0 || waited + timeoutMs >= ms) return got;
    }
  };
  io.drain = [&] { device.discardPending(0); };
  for (size_t i = 0; i < exchanges.size(); ++i) {
    const ExchangeOutcome outcome = patientExchange(io, exchanges[i], timeoutMs, tally);
    if (outcome != ExchangeOutcome::Accepted) {
      std::fprintf(stderr, "win-hid-roundtrip-bench: transfer exchange %zu: %s\n", i,
                   outcomeText(outcome));
      return -1;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  device.close();
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string joined(const std::vector<double>& values) {
  std::string text;
  char item[32];
  for (double value : values) {
    std::snprintf(item, sizeof item, "%s%.3f", text.empty() ? "" : " ", value);
    text += item;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, imagePath;
  int runs = 5;
  bool usage = false;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) usage = true;
    else if (std::strcmp(argv[i], "--config") == 0) configPath = argv[i + 1];
    else if (std::strcmp(argv[i], "--image") == 0) imagePath = argv[i + 1];
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    else usage = true;
  }
  if (usage || imagePath.empty() || runs < 1) {
    std::fprintf(stderr, "Usage: win-hid-roundtrip-bench --image FILE [--config FILE] [--runs N]\n");
    return 2;
  }
  UpdaterConfig config;
  std::vector<unsigned char> image;
  std::string error;
  if (!loadDeviceConfig(configPath, config, error) || !readFileBytes(imagePath, image, error)) {
    std::fprintf(stderr, "win-hid-roundtrip-bench: %s\n", error.c_str());
    return 3;
  }
  int dataReports = 0;
  const std::vector<Exchange> exchanges = updateExchanges(config, image, dataReports);
  if (dataReports == 0) {
    std::fprintf(stderr, "win-hid-roundtrip-bench: the configuration has no data to write\n");
    return 3;
  }
  // Only failures end a pass, so a slow exchange on a loaded machine gets
  // more time than the configured one rather than a retry.
  const int timeoutMs = std::max(config.m_TimeoutTime, kLeastTimeoutMs);

  std::vector<double> backend, transfers, bare, paired, pairedTransfers, pairedStep;
  ExchangeTally backendTally, transferTally, bareTally;
  for (int run = 0; run < runs; ++run) {
    double backendSeconds = -1, transferSeconds = -1, bareSeconds = -1;
    const auto backendPass = [&] { backendSeconds = runBackend(config, exchanges, timeoutMs, backendTally); };
    const auto transferPass = [&] { transferSeconds = runTransfers(config, exchanges, timeoutMs, transferTally); };
    const auto barePass = [&] {
      bareSeconds = runBareLoop(config, exchanges, static_cast<DWORD>(timeoutMs), bareTally);
    };
    // The three of a run take turns at going first: a pace that drifts
    // along the boot then favours none.
    const std::function<void()> passes[] = {backendPass, transferPass, barePass};
    for (int k = 0; k < 3; ++k) passes[(run + k) % 3]();
    if (backendSeconds < 0 || transferSeconds < 0 || bareSeconds < 0) return 1;
    backend.push_back(backendSeconds * 1000 / dataReports);
    transfers.push_back(transferSeconds * 1000 / dataReports);
    bare.push_back(bareSeconds * 1000 / dataReports);
    paired.push_back(backendSeconds / bareSeconds);
    pairedTransfers.push_back(transferSeconds / bareSeconds);
    pairedStep.push_back(backendSeconds / transferSeconds);
  }
  std::printf("bench: %d data reports per pass (%zu exchanges), %d passes each\n", dataReports,
              exchanges.size(), runs);
  std::printf("bench: Windows backend    median %.3f ms per data report (passes: %s)\n",
              median(backend), joined(backend).c_str());
  std::printf("bench: send and recv only median %.3f ms per data report (passes: %s)\n",
              median(transfers), joined(transfers).c_str());
  std::printf("bench: bare overlapped    median %.3f ms per data report (passes: %s)\n",
              median(bare), joined(bare).c_str());
  // Each pass ran right after the others under the same load on a shared
  // machine; their ratio is steadier than the ratio of the medians.
  std::printf("bench: backend / bare: ratio of the medians %.3f, median of the paired ratios "
              "%.3f (passes: %s)\n",
              median(backend) / median(bare), median(paired), joined(paired).c_str());
  std::printf("bench: send and recv only / bare: ratio of the medians %.3f, median of the paired "
              "ratios %.3f (passes: %s)\n",
              median(transfers) / median(bare), median(pairedTransfers),
              joined(pairedTransfers).c_str());
  std::printf("bench: Windows backend through runCommand / its own send and recv alone: median "
              "of the paired ratios %.3f (passes: %s) (goal <= 1.05)\n",
              median(pairedStep), joined(pairedStep).c_str());
  // A pass with a late reply or a report sent again holds that wait in its
  // time: its figures say so.
  std::printf("bench: Windows backend: slowest exchange %.0f ms; %d reports sent again (the "
              "command step drops a late reply itself)\n",
              backendTally.slowestMs, backendTally.retried);
  printTally("bench: ", "send and recv only", transferTally);
  printTally("bench: ", "bare overlapped", bareTally);
  return 0;
}
