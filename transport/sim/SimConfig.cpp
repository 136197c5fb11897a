#include "transport/sim/SimConfig.h"

#include <algorithm>
#include <cstdint>

namespace {
// A reply has room for this many version bytes after its three header bytes.
constexpr size_t kReplyVersionRoom = 32 - 3;
}  // namespace

SimDeviceSettings simSettingsFor(const UpdaterConfig& config) {
  SimDeviceSettings settings;
  settings.vid = static_cast<uint16_t>(config.m_iVID);
  settings.pid = static_cast<uint16_t>(config.m_iPID);
  settings.hostTimeoutMs = config.m_TimeoutTime;
  uint64_t low = UINT64_MAX, high = 0;
  for (const BinSection& section : config.m_BinSection) {
    for (int32_t i = 0; i < section.verLen && settings.versionAddrs.size() < kReplyVersionRoom; ++i) {
      const int64_t imageOffset = int64_t{section.verAddr} + i;
      settings.versionAddrs.push_back(int64_t{static_cast<uint32_t>(section.mcuStartAddr)} +
                                      (imageOffset - section.binStartAddr));
    }
    if (section.size <= 0) continue;
    // The host writes whole blocks of 16, also past an odd-sized section's end.
    const uint64_t start = static_cast<uint32_t>(section.mcuStartAddr);
    const uint64_t blocks = (static_cast<uint64_t>(section.size) + 15) / 16;
    low = std::min(low, start);
    high = std::max(high, start + blocks * 16);
  }
  if (low < high) {
    settings.flashBase = static_cast<uint32_t>(low);
    settings.flashSize = std::min<uint64_t>(high, uint64_t{1} << 32) - low;
  }
  return settings;
}
