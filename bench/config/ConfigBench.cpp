#include <benchmark/benchmark.h>

#include <string>

#include "core/config/ConfigLoader.h"
#include "core/config/TextUtil.h"

namespace {

class DiscardingLog : public IMessageLog {
 public:
  void showLog(const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
};

// Start-up cost of the built-in document, parser set-up and release included.
void BM_LoadBuiltinConfig(benchmark::State& state) {
  DiscardingLog log;
  for (auto _ : state) {
    UpdaterConfig config = initialConfig(Platform::Windows);
    benchmark::DoNotOptimize(loadConfig(builtinConfigDocument(), Platform::Windows, config, log));
  }
}
BENCHMARK(BM_LoadBuiltinConfig);

// Documents with many sections, each at its own place in the flash: loading
// should grow with the section count, not its square.
void BM_LoadManySections(benchmark::State& state) {
  std::string xml =
      "<UpdaterInfo version=\"1\"><deviceName>d</deviceName><vid>0x1</vid><pid>0x2</pid>"
      "<blockCount>64</blockCount><bin size=\"0x100\">";
  for (int64_t i = 0; i < state.range(0); ++i) {
    xml += formatText("<section binStartAddr=\"0x0\" size=\"0x10\" mcuStartAddr=\"0x%x\" "
                      "vidAddr=\"0x0\" pidAddr=\"0x2\" verAddr=\"0x4\" verLen=\"0\" "
                      "checksumAddr=\"0xE\"/>",
                      static_cast<unsigned>(i * 0x10));
  }
  xml += "</bin><debug><timeout>1000</timeout><retryCount>2</retryCount></debug></UpdaterInfo>";
  DiscardingLog log;
  for (auto _ : state) {
    UpdaterConfig config = initialConfig(Platform::Mac);
    if (!loadConfig(xml, Platform::Mac, config, log)) {
      state.SkipWithError("the document was refused");
      break;
    }
  }
}
BENCHMARK(BM_LoadManySections)->Arg(2)->Arg(64)->Arg(1024)->Arg(10000)->Unit(benchmark::kMillisecond);

// CR LF to LF over a long text: each replacement resumes near where it was
// made instead of at the start.
void BM_ReplaceCrLf(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += "a line of the message\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(replaceAll(text, "\r\n", "\n"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReplaceCrLf)->Arg(16)->Arg(4096);

}  // namespace
