// Loads arbitrary bytes as a configuration document for both programs. The
// loader must never crash, leak or read outside the document, and whatever it
// accepts must be a configuration the rest of the updater can use safely.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include <libxml/xmlerror.h>

#include "core/config/ConfigLoader.h"
#include "fuzz/NullWindow.h"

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
      if (config.m_TimeoutTime < 1000 || config.m_TimeoutTime > 60000) abort();
      if (config.m_ErrorReTryCount < 2 || config.m_ErrorReTryCount > 100) abort();
      if (size > kMaxConfigDocumentLength) abort();
      long long verTotal = 0;
      std::vector<std::pair<uint64_t, uint64_t>> flash;  // [start, end) of every section written
      for (const BinSection& section : config.m_BinSection) {
        if (section.verLen < 0) abort();
        verTotal += section.verLen;
        if (section.size <= 0) continue;
        const uint64_t start = static_cast<uint32_t>(section.mcuStartAddr);
        const uint64_t end = start + static_cast<uint64_t>(section.size);
        if (end > (uint64_t{1} << 32)) abort();
        flash.emplace_back(start, end);
      }
      if (verTotal > 29) abort();
      std::sort(flash.begin(), flash.end());
      for (size_t i = 1; i < flash.size(); ++i) {
        if (flash[i].first < flash[i - 1].second) abort();  // two sections share flash
      }
    }
    for (const std::string& line : log.lines) {
      if (line.find('\n') != std::string::npos) abort();  // the log takes single lines
    }
  }
  return 0;
}
