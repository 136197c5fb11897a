/*
 * Turns a comma-separated list into plugged-in devices. Each entry is either "sim" with options,
 * which builds a simulated device in this process, or "tcp:" with a port, which connects to one
 * over loopback. An entry is configured fully before it is plugged, because plugging announces it
 * to the open managers. Failures go to stderr and make the overall result false.
 */
#include <AppleStandins/SimulatedHID.h>
#include <AppleStandins/SimulatedUpdaterDevice.h>
#include <AppleStandins/TcpDevice.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "transport/sim/SimFaults.h"

namespace {
std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool portFrom(const std::string& text, uint16_t& port) {
  // Digits only rules out signs and spaces, and five of them at most keep strtol in range. "70000"
  // passes here and fails the range check below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// "sim", then the simulated device's fault options, as updater-cli's simulate
// takes them: "sim --silent erase:1 --vanish-after 40".
bool faultsFrom(const std::vector<std::string>& words, SimFaults& faults) {
  std::string error;
  // Parsing starts at index 1 to skip the leading "sim".
  if (parseSimFaults(words, 1, faults, error)) return true;
  std::fprintf(stderr, "APPLE_STANDIN_HID_DEVICES: %s\n", error.c_str());
  return false;
}

// What the host sees of a simulated device rather than what its loader
// does: its serial, and how its opens are answered. Taken out of `words`.
struct HostSide {
  std::string serial;
  IOReturn openResult = kIOReturnSuccess;
};

bool hostSideFrom(std::vector<std::string>& words, HostSide& host) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--serial") {
      if (i + 1 >= words.size()) {
        std::fprintf(stderr, "APPLE_STANDIN_HID_DEVICES: --serial needs a value\n");
        return false;
      }
      // The next word is taken whatever it looks like, so "--serial --held" sets the serial to
      // "--held".
      host.serial = words[++i];
    } else if (words[i] == "--not-permitted") {
      host.openResult = kIOReturnNotPermitted;
    } else if (words[i] == "--held") {
      host.openResult = kIOReturnExclusiveAccess;
    } else {
      rest.push_back(words[i]);
    }
  }
  // What is left still begins with "sim", which the fault parser counts on.
  words = rest;
  return true;
}

bool plugEntry(const std::string& entry) {
  std::vector<std::string> words;
  std::stringstream split(entry);
  for (std::string word; split >> word;) words.push_back(word);
  if (!words.empty() && words[0] == "sim") {
    HostSide host;
    SimFaults faults;
    // The host options have to be taken out first, so that the fault parser does not meet them.
    if (!hostSideFrom(words, host) || !faultsFrom(words, faults)) return false;
    std::shared_ptr<SimulatedUpdaterDevice> device = SimulatedUpdaterDevice::forBuiltinConfig(host.serial);
    if (!device) return false;
    device->model().setFaults(faults);
    device->setOpenResult(host.openResult);
    return standin::plugDevice(device);
  }
  uint16_t port = 0;
  if (entry.rfind("tcp:", 0) == 0 && portFrom(entry.substr(4), port)) {
    std::shared_ptr<TcpDevice> device = TcpDevice::connect(port);
    if (!device) return false;
    const bool plugged = standin::plugDevice(device);
    // Reading starts after plugging because the reader unplugs the device when its connection
    // ends, and that has no effect on a device not yet plugged.
    device->startReading();
    return plugged;
  }
  return false;
}
}  // namespace

namespace standin {
bool plugDevicesFromList(const std::string& list) {
  bool all = true;
  std::stringstream entries(list);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    entry = trimmed(entry);
    if (entry.empty()) continue;
    if (!plugEntry(entry)) {
      std::fprintf(stderr, "APPLE_STANDIN_HID_DEVICES: no device for \"%s\"\n", entry.c_str());
      // One bad entry does not stop the others: in "sim,bad,tcp:5000" the first and last are still
      // tried.
      all = false;
    }
  }
  return all;
}

bool plugDevicesFromEnvironment() {
  // The static initializer runs once, so later calls return the first outcome without plugging
  // again. An unset variable counts as success.
  static const bool allPlugged = [] {
    const char* list = std::getenv("APPLE_STANDIN_HID_DEVICES");
    return list == nullptr || plugDevicesFromList(list);
  }();
  return allPlugged;
}
}  // namespace standin
