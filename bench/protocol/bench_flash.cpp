// A whole update of a 0x70000-byte image (28,672 data reports) into the
// in-process simulated device with no report time, next to a loop that only
// builds the same 28,672 data reports. Both report the time per data report;
// the closing line gives the ratio of their medians, which is what the rest
// of the host's work per report (attempt bookkeeping, reply check, the
// simulated device's copy, the progress) costs relative to building it.
//
//   bench_flash [--benchmark_repetitions=N]   (default 15, medians only)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/image/ImageMaker.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/Packets.h"
#include "core/protocol/UpdateSequence.h"
#include "core/protocol/UpdaterSession.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimHIDDevice.h"

namespace {

constexpr int kReports = 0x70000 / 16;

class DiscardingWindow : public IUpdaterWindow {
 public:
  void showLog(const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
  void messageBox(const std::string&) override {}
  void alert(const std::string&, const std::string&) override {}
  void systemLog(const std::string&) override {}
  void setUpdateEnabled(bool) override {}
  void setPathText(const std::string&) override {}
  void setProgressPos(int pos) override { benchmark::DoNotOptimize(pos); }
};

UpdaterConfig shippedConfig() {
  UpdaterConfig config;
  config.m_iVID = 0x5A3C;
  config.m_iPID = 0x7C21;
  config.m_iBlockCount = 64;
  config.m_BinSize = 0x70000;
  config.m_TimeoutTime = 30000;
  config.m_ErrorReTryCount = 3;
  config.m_BinSection = {
      {0x000000, 0x040000, 0x000000, 0x03FFF0, 0x03FFF2, 0x03FFF4, 1, 0x03FFFE},
      {0x040000, 0x030000, 0x040000, 0x06FFF0, 0x06FFF2, 0x06FFF5, 1, 0x06FFFE},
  };
  return config;
}

std::vector<uint8_t> someImage() {
  CBinBuffer image;
  std::string error;
  if (!makeImage(shippedConfig(), {}, image, error)) std::fprintf(stderr, "no image: %s\n", error.c_str());
  return std::vector<uint8_t>(image.m_pBuffer, image.m_pBuffer + image.m_iBufferSize);
}

void perReport(benchmark::State& state) {
  state.counters["per_report"] =
      benchmark::Counter(kReports, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FlashIntoSimulatedDevice(benchmark::State& state) {
  const std::vector<uint8_t> image = someImage();
  UpdaterSession session(Platform::Windows);
  session.config = shippedConfig();
  session.binBuffer = CBinBuffer(image.data(), static_cast<int32_t>(image.size()));
  session.isVerifyed = true;
  CSimDevice model(simSettingsFor(session.config));
  CSimHIDDevice device(model, SimFlavour::Windows, noWait());
  DiscardingWindow window;
  const WaitFn noPause = [](int) {};
  for (auto _ : state) {
    state.PauseTiming();
    const bool connected = connectDevice(session, device, window);
    state.ResumeTiming();
    beginUpdate(session);
    const bool flashed = connected && runUpdate(session, device, window, noPause);
    if (!flashed) state.SkipWithError("the update failed");
  }
  perReport(state);
}
BENCHMARK(BM_FlashIntoSimulatedDevice)->Unit(benchmark::kMillisecond);

void BM_BuildReportsOnly(benchmark::State& state) {
  const std::vector<uint8_t> image = someImage();
  for (auto _ : state) {
    uint16_t counter = 0;
    for (int n = 0; n < kReports; ++n) {
      const Report report = makeDataReport(static_cast<uint32_t>(n * 16), counter, image.data() + n * 16);
      benchmark::DoNotOptimize(report.data());
      benchmark::ClobberMemory();
      counter = static_cast<uint16_t>((counter + 1) % 64);
    }
  }
  perReport(state);
}
BENCHMARK(BM_BuildReportsOnly)->Unit(benchmark::kMillisecond);

// Keeps the median CPU time of each benchmark for the closing ratio: CPU time,
// because the machines this runs on are shared and wall time drifts with
// their load.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  // Defaults first, so that the caller's own flags, parsed later, win.
  std::string repetitions = "--benchmark_repetitions=15";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  std::vector<char*> args{argv[0], repetitions.data(), aggregates.data()};
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double flash = reporter.medians["BM_FlashIntoSimulatedDevice"];
  const double build = reporter.medians["BM_BuildReportsOnly"];
  if (flash > 0 && build > 0) {
    std::printf("median CPU time per data report: whole update %.1f ns, building only %.1f ns, ratio %.2f\n",
                flash * 1e6 / kReports, build * 1e6 / kReports, flash / build);
  }
  benchmark::Shutdown();
  return 0;
}
