// hid-roundtrip-bench: what the updater adds to the kernel's own path.
// Runs a whole update command (the arguments after "--") and a plain hidapi
// loop of the same exchanges with the same device, one after the other, RUNS
// times each, and prints the median time per data report of both and their
// ratio. Measures only: in the loop, a reply later than its time-out, or
// none, is waited for and the report sent again (PatientExchange.h), and
// counted beside the figures; a wrong answer, a failed transfer or a failed
// command fails it, never the figures.
#include <fcntl.h>
#include <hidapi.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/protocol/Packets.h"
#include "tests/usb_vm/DeviceConfig.h"
#include "tests/usb_vm/PatientExchange.h"
#include "tests/usb_vm/UpdateExchanges.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One pass of the plain loop, from finding the device to closing it, in
// seconds; negative when the device is missing or an exchange fails.
double runLoop(const UpdaterConfig& config, const std::vector<Exchange>& exchanges, int timeoutMs,
               ExchangeTally& tally) {
  const Clock::time_point start = Clock::now();
  hid_device_info* list = hid_enumerate(static_cast<unsigned short>(config.m_iVID),
                                        static_cast<unsigned short>(config.m_iPID));
  hid_device* device = list ? hid_open_path(list->path) : nullptr;
  hid_free_enumeration(list);
  if (!device) {
    std::fprintf(stderr, "hid-roundtrip-bench: no device to open\n");
    return -1;
  }
  ExchangeIo io;
  io.send = [&](const Report& report) {
    unsigned char framed[33] = {};  // report ID 0 first
    std::memcpy(framed + 1, report.data(), 32);
    return hid_write(device, framed, sizeof framed) == static_cast<int>(sizeof framed);
  };
  io.read = [&](uint8_t* reply, int ms) { return hid_read_timeout(device, reply, 32, ms); };
  io.drain = [&] {
    uint8_t stale[32];
    while (hid_read_timeout(device, stale, sizeof stale, 0) > 0) {
    }
  };
  bool ok = true;
  for (size_t i = 0; i < exchanges.size() && ok; ++i) {
    const ExchangeOutcome outcome = patientExchange(io, exchanges[i], timeoutMs, tally);
    ok = outcome == ExchangeOutcome::Accepted;
    if (!ok) std::fprintf(stderr, "hid-roundtrip-bench: exchange %zu: %s\n", i, outcomeText(outcome));
  }
  hid_close(device);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok ? seconds : -1;
}

// The whole command, from its start to its exit, in seconds; negative when it
// does not end with 0. Its output goes nowhere: only its time counts here.
double runCommand(char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "hid-roundtrip-bench: can't start %s: %s\n", argv[0], std::strerror(spawned));
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "hid-roundtrip-bench: %s did not succeed (status %d)\n", argv[0], status);
    return -1;
  }
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string joined(const std::vector<double>& msPerReport) {
  std::string text;
  char item[32];
  for (double value : msPerReport) {
    std::snprintf(item, sizeof item, "%s%.4f", text.empty() ? "" : " ", value);
    text += item;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, imagePath;
  int runs = 3;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--config") == 0) configPath = argv[i + 1];
    else if (std::strcmp(argv[i], "--image") == 0) imagePath = argv[i + 1];
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    else break;
  }
  if (i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc || imagePath.empty() || runs < 1) {
    std::fprintf(stderr,
                 "Usage: hid-roundtrip-bench --image FILE [--config FILE] [--runs N] -- COMMAND...\n");
    return 2;
  }
  char** command = argv + i + 1;

  UpdaterConfig config;
  std::vector<unsigned char> image;
  std::string error;
  if (!loadDeviceConfig(configPath, config, error) || !readFileBytes(imagePath, image, error)) {
    std::fprintf(stderr, "hid-roundtrip-bench: %s\n", error.c_str());
    return 3;
  }
  int dataReports = 0;
  const std::vector<Exchange> exchanges = updateExchanges(config, image, dataReports);
  if (dataReports == 0) {
    std::fprintf(stderr, "hid-roundtrip-bench: the configuration has no data to write\n");
    return 3;
  }

  hid_init();
  std::vector<double> updater, loop;
  ExchangeTally tally;
  for (int run = 0; run < runs; ++run) {
    const double commandSeconds = runCommand(command);
    const double loopSeconds = runLoop(config, exchanges, std::max(config.m_TimeoutTime, 1), tally);
    if (commandSeconds < 0 || loopSeconds < 0) {
      hid_exit();
      return 1;
    }
    updater.push_back(commandSeconds * 1000 / dataReports);
    loop.push_back(loopSeconds * 1000 / dataReports);
  }
  hid_exit();

  const double updaterMedian = median(updater), loopMedian = median(loop);
  std::printf("bench: %d data reports per update (%zu exchanges), %d runs each\n", dataReports,
              exchanges.size(), runs);
  std::printf("bench: updater-cli flash  median %.4f ms per data report (runs: %s)\n",
              updaterMedian, joined(updater).c_str());
  std::printf("bench: hidapi loop        median %.4f ms per data report (runs: %s)\n", loopMedian,
              joined(loop).c_str());
  // Each update and the loop right after it ran under the same load on a
  // shared machine; their ratio is steadier than the ratio of the medians.
  std::vector<double> paired;
  for (size_t run = 0; run < updater.size(); ++run) paired.push_back(updater[run] / loop[run]);
  std::printf("bench: ratio of the medians %.3f, median of the paired ratios %.3f (runs: %s) "
              "(goal <= 1.05)\n",
              updaterMedian / loopMedian, median(paired), joined(paired).c_str());
  printTally("bench: ", "hidapi loop", tally);
  return 0;
}
