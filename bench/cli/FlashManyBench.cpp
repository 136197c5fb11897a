// flash --all against N simulated devices that take 1 ms to answer each
// report, as updater-cli runs it (threads, timer loop, summary), output to
// /dev/null. The protocol waits for each reply, so N devices written side
// by side should take about as long as one; wall time is real time.
// peak_rss_kb is the process's peak resident size after the run: the
// arguments run in rising order, so its growth from N=1 to N=8 bounds what
// the extra devices cost.
//
//   flash_many_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cli/options/CliOptions.h"
#include "cli/commands/Commands.h"
#include "cli/output/TerminalWindow.h"
#include "core/config/ConfigLoader.h"
#include "core/image/ImageMaker.h"

namespace {

// 16 KiB in one section, four blocks per report: 256 data reports.
const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<UpdaterInfo version=\"1.2\">\n"
    "  <deviceName>Bench Unit</deviceName>\n"
    "  <vid>0x1234</vid>\n"
    "  <pid>0x5678</pid>\n"
    "  <blockCount>4</blockCount>\n"
    "  <bin size=\"0x4000\">\n"
    "    <section binStartAddr=\"0x00\" size=\"0x4000\" mcuStartAddr=\"0x8000\" vidAddr=\"0x3FF0\""
    " pidAddr=\"0x3FF2\" verAddr=\"0x3FF4\" verLen=\"2\" checksumAddr=\"0x3FFE\"/>\n"
    "  </bin>\n"
    "  <debug><timeout>1000</timeout><retryCount>2</retryCount></debug>\n"
    "</UpdaterInfo>\n";

long peakRssKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void BM_FlashMany(benchmark::State& state) {
  const std::string config = "/tmp/flash-many-bench.xml";
  const std::string image = "/tmp/flash-many-bench.bin";
  std::ofstream(config) << kDocument;
  FILE* sink = std::fopen("/dev/null", "w");
  {
    TerminalWindow window(sink, sink, false);
    CliOptions make;
    make.command = "make-image";
    make.operands = {image};
    make.configPath = config;
    if (runMakeImage(make, window) != 0) state.SkipWithError("make-image failed");
  }
  const ParseResult parsed =
      parseCommandLine({"flash", image, "--config", config, "--no-pause", "--all", "--device", "sim", "--sim-count",
                        std::to_string(state.range(0)), "--report-time-ms", "1"});
  if (!parsed.ok) state.SkipWithError(parsed.error.c_str());
  for (auto _ : state) {
    TerminalWindow window(sink, sink, false);
    if (runFlash(parsed.options, window) != 0) {
      state.SkipWithError("a device failed");
      break;
    }
  }
  state.counters["peak_rss_kb"] = static_cast<double>(peakRssKb());
  std::fclose(sink);
  std::remove(config.c_str());
  std::remove(image.c_str());
}
BENCHMARK(BM_FlashMany)->ArgName("devices")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
