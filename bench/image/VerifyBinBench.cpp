// verifyBin over an image of the shipped size (0x70000 bytes, two sections),
// next to a plain byte sum over the same bytes: the ratio of the two shows
// what the checks cost beyond reading the image once.
//
//   verify_bin_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/config/UpdaterConfig.h"
#include "core/image/BinBuffer.h"
#include "core/image/ImageMaker.h"
#include "core/image/VerifyBin.h"
#include "core/log/MessageLog.h"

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
  CBinBuffer image;
  std::string error;
  if (!makeImage(config, {}, image, error)) std::fprintf(stderr, "no image: %s\n", error.c_str());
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
