#pragma once

#include <cstdint>

#include "core/config/UpdaterConfig.h"

// A section of `size` bytes at `start` with its fields in its last 16 bytes:
// ids, `verLen` version bytes, and the checksum in the last two.
inline BinSection smallSection(int32_t start, int32_t size, int32_t mcu, int32_t verLen) {
  BinSection s;
  s.binStartAddr = start;
  s.size = size;
  s.mcuStartAddr = mcu;
  s.checksumAddr = start + size - 2;
  s.vidAddr = start + size - 16;
  s.pidAddr = start + size - 14;
  s.verAddr = start + size - 12;
  s.verLen = verLen;
  return s;
}

// "Bench Unit": two sections of 0x80 bytes, one and two version bytes.
inline UpdaterConfig smallConfig() {
  UpdaterConfig config;
  config.m_ScriptVersion = "1.2";
  config.m_DeviceName = "Bench Unit";
  config.m_iVID = 0x1234;
  config.m_iPID = 0x5678;
  config.m_iBlockCount = 4;
  config.m_BinSize = 0x100;
  config.m_BinSection = {smallSection(0x00, 0x80, 0x8000, 1), smallSection(0x80, 0x80, 0x9000, 2)};
  config.m_TimeoutTime = 1000;
  config.m_ErrorReTryCount = 2;
  return config;
}
