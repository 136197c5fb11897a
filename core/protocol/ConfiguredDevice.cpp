#include "core/protocol/ConfiguredDevice.h"

namespace {
bool isUsbId(uint32_t id) { return id >= 1 && id <= 0xFFFF; }
}  // namespace

bool hasUsbIds(const UpdaterConfig& config) { return isUsbId(config.m_iVID) && isUsbId(config.m_iPID); }

int openConfiguredDevice(CHIDDevice& device, const UpdaterConfig& config) {
  if (!hasUsbIds(config)) {
    // As an open that found nothing: whatever the object had open is let go.
    device.close();
    return 0;
  }
  return device.open(static_cast<int>(config.m_iVID), static_cast<int>(config.m_iPID), config.m_TimeoutTime);
}
