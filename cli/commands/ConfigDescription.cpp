/*
 * Turns a loaded configuration into text lines, which the caller prints. Lines with numbers go
 * through a small printf-style helper that returns a string, while lines with the device name or
 * title are joined directly. Nothing is checked or changed here, so the values appear as the
 * configuration holds them.
 */
#include "cli/commands/ConfigDescription.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The attribute lets the compiler check the arguments against the pattern: parameter 1 is the
// pattern, and the values start at 2.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...) {
  // vsnprintf cuts longer text at 255 characters and still ends it with a null, so only short
  // patterns with numbers belong here.
  char text[256];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

// Section fields are signed in the record but written in hexadecimal in the
// document; show them as the document has them.
unsigned hexField(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace

std::string windowTitle(const UpdaterConfig& config) {
  return config.m_DeviceName + " Updater V" + config.m_ScriptVersion;
}

std::vector<std::string> describeConfig(const UpdaterConfig& config) {
  std::vector<std::string> lines;
  // Joined as strings rather than through format, so a long name isn't cut.
  lines.push_back("Device:       " + config.m_DeviceName);
  lines.push_back("Title:        " + windowTitle(config));
  lines.push_back(format("Vendor id:    0x%04X", config.m_iVID));
  lines.push_back(format("Product id:   0x%04X", config.m_iPID));
  // The same size twice: 131072 gives "0x020000 (131072 bytes)".
  lines.push_back(format("Image size:   0x%06X (%u bytes)", config.m_BinSize, config.m_BinSize));
  lines.push_back(format("Block count:  %u", config.m_iBlockCount));
  lines.push_back(format("Sections:     %u", static_cast<unsigned>(config.m_BinSection.size())));
  for (size_t i = 0; i < config.m_BinSection.size(); ++i) {
    const BinSection& s = config.m_BinSection[i];
    // Counted from 1, as the loader's lines name sections.
    lines.push_back(format("  Section %u: binStartAddr 0x%06X  size 0x%06X  mcuStartAddr 0x%06X",
                           static_cast<unsigned>(i + 1),
                           hexField(s.binStartAddr), hexField(s.size), hexField(s.mcuStartAddr)));
    // verLen is a count, so it stays signed and decimal, unlike the addresses around it.
    lines.push_back(format("             vidAddr 0x%06X  pidAddr 0x%06X  verAddr 0x%06X  verLen %d"
                           "  checksumAddr 0x%06X",
                           hexField(s.vidAddr), hexField(s.pidAddr), hexField(s.verAddr), s.verLen,
                           hexField(s.checksumAddr)));
  }
  lines.push_back(format("Time-out:     %d ms", config.m_TimeoutTime));
  lines.push_back(format("Attempts:     %d", config.m_ErrorReTryCount));
  return lines;
}
