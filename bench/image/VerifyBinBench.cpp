// verifyBin over an image of the shipped size (0x70000 bytes, two sections),
// next to a plain byte sum over the same bytes: the ratio of the two shows
// what the checks cost beyond reading the image once.
//
//   verify_bin_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BinBuffer.h"
#include "MessageLog.h"
#include "UpdaterConfig.h"
#include "VerifyBin.h"

namespace {

class DiscardingLog : public IMessageLog {
 public:
  void showLog(const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
};

UpdaterConfig shippedConfig() {
  UpdaterConfig config;
  config.m_iVID = 0x5A3C;
  config.m_iPID = 0x7C21;
  config.m_BinSize = 0x70000;
  config.m_BinSection = {
      {0x000000, 0x040000, 0x000000, 0x03FFF0, 0x03FFF2, 0x03FFF4, 1, 0x03FFFE},
      {0x040000, 0x030000, 0x040000, 0x06FFF0, 0x06FFF2, 0x06FFF5, 1, 0x06FFFE},
  };
  return config;
}

CBinBuffer shippedImage(const UpdaterConfig& config) {
  CBinBuffer image(static_cast<int32_t>(config.m_BinSize));
  uint32_t state = 12345;
  for (int32_t i = 0; i < image.m_iBufferSize; ++i) {
    state = state * 1103515245u + 12345u;
    image.m_pBuffer[i] = static_cast<uint8_t>(state >> 24);
  }
  for (const BinSection& section : config.m_BinSection) {
    image.SetByte(section.vidAddr, 0x5A);
    image.SetByte(section.vidAddr + 1, 0x3C);
    image.SetByte(section.pidAddr, 0x7C);
    image.SetByte(section.pidAddr + 1, 0x21);
    uint32_t sum = 0;
    for (int32_t i = 0; i < section.size - 2; ++i) sum += image.m_pBuffer[section.binStartAddr + i];
    image.SetByte(section.checksumAddr, static_cast<uint8_t>(sum >> 8));
    image.SetByte(section.checksumAddr + 1, static_cast<uint8_t>(sum));
  }
  return image;
}

void BM_VerifyBin(benchmark::State& state) {
  const UpdaterConfig config = shippedConfig();
  const CBinBuffer image = shippedImage(config);
  DiscardingLog log;
  for (auto _ : state) {
    const bool passed = verifyBin(image, config, false, Platform::Windows, log);
    if (!passed) state.SkipWithError("the image did not verify");
    benchmark::DoNotOptimize(passed);
  }
  state.SetBytesProcessed(state.iterations() * image.m_iBufferSize);
}
BENCHMARK(BM_VerifyBin);

void BM_PlainSum(benchmark::State& state) {
  const UpdaterConfig config = shippedConfig();
  const CBinBuffer image = shippedImage(config);
  for (auto _ : state) {
    const uint8_t* bytes = image.m_pBuffer;
    benchmark::DoNotOptimize(bytes);
    uint32_t sum = 0;
    for (int32_t i = 0; i < image.m_iBufferSize; ++i) sum += bytes[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * image.m_iBufferSize);
}
BENCHMARK(BM_PlainSum);

}  // namespace

BENCHMARK_MAIN();
