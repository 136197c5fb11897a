// Verifies an arbitrary image against an arbitrary small configuration.
// Section positions may point anywhere; verification must refuse them
// without reading outside the image, and never pass a wrong-sized image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/image/BinBuffer.h"
#include "core/image/VerifyBin.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/NullWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Layout: vid u16, pid u16, sections u8, per section 8 x i32 (the fields in
  // declaration order), size-matches u8, then the image bytes.
  FuzzInput in(data, size);
  UpdaterConfig config = initialConfig(Platform::Windows);
  config.m_iVID = in.u16();
  config.m_iPID = in.u16();
  const int sections = in.range8(1, 3);
  for (int i = 0; i < sections; ++i) {
    BinSection s;
    s.binStartAddr = in.i32();
    s.size = in.i32();
    s.mcuStartAddr = in.i32();
    s.vidAddr = in.i32();
    s.pidAddr = in.i32();
    s.verAddr = in.i32();
    s.verLen = in.i32();
    s.checksumAddr = in.i32();
    config.m_BinSection.push_back(s);
  }
  const bool sizeMatches = in.u8() % 8 != 0;
  std::vector<uint8_t> bytes = in.bytes(in.remaining());
  // The image keeps an allocation of exactly its size, so that
  // AddressSanitizer sees any read past its end.
  CBinBuffer image(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  config.m_BinSize = sizeMatches ? static_cast<uint32_t>(image.m_iBufferSize)
                                 : static_cast<uint32_t>(image.m_iBufferSize) + 1;

  for (Platform platform : {Platform::Windows, Platform::Mac}) {
    NullWindow log;
    bool passed = verifyBin(image, config, /*debug=*/true, platform, log);
    if (std::getenv("FUZZ_VERBOSE")) {  // to read a crashing input's run
      for (const std::string& line : log.lines) std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (passed && static_cast<uint32_t>(image.m_iBufferSize) != config.m_BinSize) abort();
    if (passed && (log.lines.empty() || log.lines.back() != "Bin verify passed")) abort();
    if (!passed && !log.lines.empty() && log.lines.back() == "Bin verify passed") abort();
  }
  return 0;
}
