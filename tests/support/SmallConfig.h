#pragma once

#include <cstdint>
#include <string>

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

// smallConfig() as the UpdaterInfo document that loads into it, for tests
// that hand the program a file; `extra` (elements such as a startupMessage)
// goes before its end.
inline std::string smallConfigDocument(const std::string& extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<UpdaterInfo version=\"1.2\">\n"
         "  <deviceName>Bench Unit</deviceName>\n"
         "  <vid>0x1234</vid>\n"
         "  <pid>0x5678</pid>\n"
         "  <blockCount>4</blockCount>\n"
         "  <bin size=\"0x100\">\n"
         "    <section binStartAddr=\"0x00\" size=\"0x80\" mcuStartAddr=\"0x8000\" vidAddr=\"0x70\""
         " pidAddr=\"0x72\" verAddr=\"0x74\" verLen=\"1\" checksumAddr=\"0x7E\"/>\n"
         "    <section binStartAddr=\"0x80\" size=\"0x80\" mcuStartAddr=\"0x9000\" vidAddr=\"0xF0\""
         " pidAddr=\"0xF2\" verAddr=\"0xF4\" verLen=\"2\" checksumAddr=\"0xFE\"/>\n"
         "  </bin>\n"
         "  <debug><timeout>1000</timeout><retryCount>2</retryCount></debug>\n" +
         extra + "</UpdaterInfo>\n";
}
