#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/log/Platform.h"

// One flash section of the image. Offsets (…Addr) count from the start of the
// image file; mcuStartAddr is an address in the device's flash.
struct BinSection {
  int32_t binStartAddr = 0;
  int32_t size = 0;
  int32_t mcuStartAddr = 0;
  int32_t vidAddr = 0;
  int32_t pidAddr = 0;
  int32_t verAddr = 0;
  int32_t verLen = 0;
  int32_t checksumAddr = 0;
};

// The values read from the UpdaterInfo document. Filled once at start-up by
// loadConfig, only read afterwards (also by the update worker, unlocked).
struct UpdaterConfig {
  std::string m_ScriptVersion;
  std::string m_DeviceName;  // UTF-8; the Windows window edge converts it
  uint32_t m_iVID = 0;
  uint32_t m_iPID = 0;
  uint32_t m_iBlockCount = 0;
  uint32_t m_BinSize = 0;
  std::vector<BinSection> m_BinSection;
  int32_t m_TimeoutTime = 0;     // milliseconds
  int32_t m_ErrorReTryCount = 0; // attempts per command exchange
};

// The values each program holds before loading (and keeps where loading
// stops early): Windows starts with "Updater", 1000 ms and 2 attempts.
UpdaterConfig initialConfig(Platform platform);
