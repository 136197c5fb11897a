// The platform seam of the desktop programs' test builds: a simulated device
// in another process, reached over 127.0.0.1 (updater-cli simulate --listen
// PORT). Only these builds read the port from the environment; the delivered
// programs read none.
#include <cstdlib>

#include "transport/PlatformHID.h"
#include "transport/loopback/LoopbackHIDDevice.h"

namespace {
constexpr uint16_t kDefaultPort = 47811;
}

std::unique_ptr<CHIDDevice> createPlatformHIDDevice() {
  const char* text = std::getenv("UPDATER_LOOPBACK_PORT");
  long port = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  if (port <= 0 || port > 65535) port = kDefaultPort;
  return std::make_unique<CLoopbackHIDDevice>(static_cast<uint16_t>(port));
}

// One simulated device at the port: there is nothing to choose from.
std::unique_ptr<CHIDDevice> createPlatformHIDDeviceAt(const std::string&) {
  return createPlatformHIDDevice();
}

std::vector<HIDDeviceInfo> listPlatformHIDDevices(int, int) { return {}; }

HIDAbsence explainPlatformHIDAbsence(int, int) { return {}; }
