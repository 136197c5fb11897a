// Loads arbitrary bytes as a configuration document for both programs. The
// loader must never crash, leak or read outside the document, and whatever it
// accepts must be a configuration the rest of the updater can use safely.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <libxml/xmlerror.h>

#include "ConfigLoader.h"
#include "NullWindow.h"

namespace {
void quiet(void*, const char*, ...) {}
}  // namespace

// The parser's diagnostics would drown the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlSetGenericErrorFunc(nullptr, quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (Platform platform : {Platform::Windows, Platform::Mac}) {
    NullWindow log;
    UpdaterConfig config = initialConfig(platform);
    bool loaded = loadConfig(reinterpret_cast<const char*>(data), size, platform, config, log);
    if (loaded) {
      // What a loaded configuration promises its readers.
      if (config.m_BinSection.empty()) abort();
      if (config.m_TimeoutTime < 1000 || config.m_ErrorReTryCount < 2) abort();
      long long verTotal = 0;
      for (const BinSection& section : config.m_BinSection) {
        if (section.verLen < 0) abort();
        verTotal += section.verLen;
      }
      if (verTotal > 29) abort();
    }
    for (const std::string& line : log.lines) {
      if (line.find('\n') != std::string::npos) abort();  // the log takes single lines
    }
  }
  return 0;
}
