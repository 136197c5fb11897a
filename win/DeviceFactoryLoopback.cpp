// The test build's device: a simulated device in another process, reached
// over 127.0.0.1 (updater-cli simulate --listen PORT). Only this build reads
// the port from the environment; the delivered program reads none.
#include <cstdlib>

#include "DeviceFactory.h"
#include "LoopbackHIDDevice.h"

namespace {
constexpr uint16_t kDefaultPort = 47811;
}

std::unique_ptr<CHIDDevice> createDevice() {
  const char* text = std::getenv("UPDATER_LOOPBACK_PORT");
  long port = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  if (port <= 0 || port > 65535) port = kDefaultPort;
  return std::make_unique<CLoopbackHIDDevice>(static_cast<uint16_t>(port));
}
