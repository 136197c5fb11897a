#include <AppleStandins/SimulatedHID.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SimulatedUpdaterDevice.h"
#include "TcpDevice.h"

namespace {
std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool portFrom(const std::string& text, uint16_t& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool plugEntry(const std::string& entry, std::vector<std::shared_ptr<standin::SimulatedHIDDevice>>& keep) {
  if (entry == "sim") {
    std::shared_ptr<SimulatedUpdaterDevice> device = SimulatedUpdaterDevice::forBuiltinConfig();
    if (!device) return false;
    keep.push_back(device);
    return standin::plugDevice(device);
  }
  uint16_t port = 0;
  if (entry.rfind("tcp:", 0) == 0 && portFrom(entry.substr(4), port)) {
    std::shared_ptr<TcpDevice> device = TcpDevice::connect(port);
    if (!device) return false;
    keep.push_back(device);
    const bool plugged = standin::plugDevice(device);
    device->startReading();
    return plugged;
  }
  return false;
}
}  // namespace

namespace standin {
bool plugDevicesFromEnvironment() {
  static const bool allPlugged = [] {
    const char* list = std::getenv("APPLE_STANDIN_HID_DEVICES");
    if (list == nullptr) return true;
    // The devices stay for the life of the process, like the hardware they stand for.
    static auto* devices = new std::vector<std::shared_ptr<SimulatedHIDDevice>>;
    bool all = true;
    std::stringstream entries(list);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
      entry = trimmed(entry);
      if (entry.empty()) continue;
      if (!plugEntry(entry, *devices)) {
        std::fprintf(stderr, "APPLE_STANDIN_HID_DEVICES: no device for \"%s\"\n", entry.c_str());
        all = false;
      }
    }
    return all;
  }();
  return allPlugged;
}
}  // namespace standin
