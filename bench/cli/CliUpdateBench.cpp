// A whole update of the shipped image size (28,672 data reports) against the
// simulated device with no report time, once with the bare update sequence
// and a window that drops everything, once as updater-cli runs it: worker
// thread, timer loop, the device watched for the phase, the attempt and
// each round trip, and the terminal window writing to /dev/null: plain
// lines at each tenth (mode 0), the live progress line (1) or JSON events
// (2). The difference is what the front-end adds. Mode 3 is mode 0 with the
// session recorded (--record) into a file in the temporary folder, each
// line flushed as it goes: the difference to mode 0 is what recording adds.
//
//   cli_update_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/output/TerminalWindow.h"
#include "cli/run/DeviceJob.h"
#include "cli/run/UpdateSupervisor.h"
#include "cli/device/WatchedDevice.h"
#include "core/config/ConfigLoader.h"
#include "core/image/ImageMaker.h"
#include "core/protocol/UpdateSequence.h"
#include "core/protocol/UpdaterSession.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimHIDDevice.h"

namespace {

class DroppingWindow : public IUpdaterWindow {
 public:
  void showLog(const std::string&) override {}
  void messageBox(const std::string&) override {}
  void alert(const std::string&, const std::string&) override {}
  void systemLog(const std::string&) override {}
  void setUpdateEnabled(bool) override {}
  void setPathText(const std::string&) override {}
  void setProgressPos(int pos) override { benchmark::DoNotOptimize(pos); }
};

// The built-in device with a verified image, connected to a fresh simulated
// device, as Connect leaves it.
struct ConnectedSession {
  ConnectedSession() : session(Platform::Windows) {
    DroppingWindow window;
    loadConfig(builtinConfigDocument(), Platform::Windows, session.config, window);
    std::string error;
    makeImage(session.config, {}, session.binBuffer, error);
    session.isVerifyed = true;
    sim = std::make_unique<CSimDevice>(simSettingsFor(session.config));
    device = std::make_unique<CSimHIDDevice>(*sim, SimFlavour::Mac, noWait());
    device->open(static_cast<int>(session.config.m_iVID), static_cast<int>(session.config.m_iPID),
                 session.config.m_TimeoutTime);
    const uint8_t start[32] = {0x55, 0x4F, 0xC4};
    uint8_t reply[32];
    device->send(start, 32);
    device->recv(reply, 32);
  }
  UpdaterSession session;
  std::unique_ptr<CSimDevice> sim;
  std::unique_ptr<CSimHIDDevice> device;
};

void BM_BareUpdateSequence(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ConnectedSession connected;
    DroppingWindow window;
    state.ResumeTiming();
    beginUpdate(connected.session);
    if (!runUpdate(connected.session, *connected.device, window, [](int) {})) {
      state.SkipWithError("the update failed");
      break;
    }
  }
}
BENCHMARK(BM_BareUpdateSequence)->Unit(benchmark::kMillisecond);

// The simulated device of a session, made into a device object by the
// update path as it makes every device.
class SessionDevice : public IDeviceSource {
 public:
  explicit SessionDevice(CSimDevice& sim) : sim_(sim) {}
  std::vector<HIDDeviceInfo> present(const UpdaterConfig&) override { return {}; }
  std::unique_ptr<CHIDDevice> create(const std::string&) override {
    return std::make_unique<CSimHIDDevice>(sim_, SimFlavour::Mac, noWait());
  }
  HIDAbsence whyAbsent(const UpdaterConfig&) override { return {}; }
  bool single() const override { return true; }

 private:
  CSimDevice& sim_;
};

void BM_CommandLineUpdate(benchmark::State& state) {
  const bool live = state.range(0) == 1;
  const bool json = state.range(0) == 2;
  const bool recorded = state.range(0) == 3;
  const std::string recording = (std::filesystem::temp_directory_path() / "cli_update_bench.jsonl").string();
  FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    state.PauseTiming();
    ConnectedSession connected;
    TerminalWindow window(sink, sink,
                          json ? OutputStyle::JsonLines : live ? OutputStyle::LiveText : OutputStyle::Text);
    SessionDevice source(*connected.sim);
    std::vector<std::unique_ptr<DeviceJob>> jobs;
    jobs.push_back(std::make_unique<DeviceJob>(window, HIDDeviceInfo{}, "", connected.session));
    if (recorded) jobs.back()->record(std::make_unique<TraceWriter>(std::fopen(recording.c_str(), "wb")), TraceHeader{});
    SupervisorSettings settings;
    settings.pause = false;
    state.ResumeTiming();
    if (superviseUpdates(jobs, {}, source, connected.session.config, window, settings) != 0) {
      state.SkipWithError("the update failed");
      break;
    }
  }
  std::fclose(sink);
  std::remove(recording.c_str());
}
BENCHMARK(BM_CommandLineUpdate)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
