// The command line keeps the computer awake while it writes the device: the
// platform's power request is taken before the device hears its first
// report and released once the update has ended, however it ended.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/output/ExitCodes.h"
#include "cli/output/TerminalWindow.h"
#include "cli/run/DeviceJob.h"
#include "cli/run/UpdateSupervisor.h"
#include "core/image/ImageMaker.h"
#include "core/protocol/UpdaterSession.h"
#include "power/PowerRequest.h"
#include "tests/support/SmallConfig.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimHIDDevice.h"

namespace {

// Records each call with what the device had received by then.
class RecordingPowerRequest : public IPowerRequest {
 public:
  RecordingPowerRequest(const CSimDevice& sim, bool grant) : sim_(sim), grant_(grant) {}

  bool acquire() override {
    calls.push_back("acquire after " + std::to_string(sim_.reportsReceived()) + " reports");
    return grant_;
  }
  void release() override { calls.push_back("release after " + std::to_string(sim_.reportsReceived()) + " reports"); }

  std::vector<std::string> calls;

 private:
  const CSimDevice& sim_;
  const bool grant_;
};

struct Case {
  const char* name;
  SimFaults faults;
  int exitCode;
  int reports;  // what the device has received when the update has ended
};

SimFaults refuse(SimCommand command) {
  SimFaults faults;
  faults.perCommand.push_back({SimFaultType::Refuse, command, -1});
  return faults;
}

SimFaults vanishAfter(int reports) {
  SimFaults faults;
  faults.vanishAfter = reports;
  return faults;
}

// The small device's session with a verified image, and a simulated device
// that the update path makes its device object from.
struct Prepared : public IDeviceSource {
  UpdaterSession session{Platform::Windows};
  std::unique_ptr<CSimDevice> sim;

  std::vector<HIDDeviceInfo> present(const UpdaterConfig&) override { return {}; }
  std::unique_ptr<CHIDDevice> create(const std::string&) override {
    return std::make_unique<CSimHIDDevice>(*sim, SimFlavour::Windows, noWait());
  }
  HIDAbsence whyAbsent(const UpdaterConfig&) override { return {}; }
  bool single() const override { return true; }
};

void prepare(Prepared& prepared, const SimFaults& faults) {
  prepared.session.config = smallConfig();
  std::string error;
  ASSERT_TRUE(makeImage(prepared.session.config, {}, prepared.session.binBuffer, error)) << error;
  prepared.session.isVerifyed = true;
  prepared.sim = std::make_unique<CSimDevice>(simSettingsFor(prepared.session.config));
  prepared.sim->setFaults(faults);
}

// Connect and the update as updater-cli runs them for one device, with
// `power` in the platform's place.
int updateWith(Prepared& prepared, IPowerRequest& power) {
  FILE* sink = std::tmpfile();
  EXPECT_NE(sink, nullptr);
  if (sink == nullptr) return -1;
  int code = -1;
  {
    TerminalWindow window(sink, sink, false);
    std::vector<std::unique_ptr<DeviceJob>> jobs;
    jobs.push_back(std::make_unique<DeviceJob>(window, HIDDeviceInfo{}, "", prepared.session));
    SupervisorSettings settings;
    settings.pause = false;
    code = superviseUpdates(jobs, {}, prepared, prepared.session.config, window, settings, &power);
  }
  std::fclose(sink);
  return code;
}

TEST(UpdatePowerTest, HeldFromTheFirstReportOfTheUpdateToItsEnd) {
  // The small device: 16 data reports; Connect's start code comes first,
  // after the request was taken.
  const Case cases[] = {
      {"success", {}, kExitSuccess, 1 + 1 + 16 + 2},
      {"erase refused", refuse(SimCommand::Erase), kExitUpdateFailed, 1 + 2},
      {"data refused", refuse(SimCommand::Data), kExitUpdateFailed, 1 + 1 + 2},
      {"version refused", refuse(SimCommand::Version), kExitUpdateFailed, 1 + 1 + 16 + 2},
      {"end refused", refuse(SimCommand::End), kExitUpdateFailed, 1 + 1 + 16 + 1 + 2},
      {"device gone during the download", vanishAfter(6), kExitUpdateFailed, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared prepared;
    prepare(prepared, c.faults);
    if (HasFatalFailure()) return;
    RecordingPowerRequest power(*prepared.sim, /*grant=*/true);
    const int code = updateWith(prepared, power);
    EXPECT_EQ(code, c.exitCode);
    const std::string end = "release after " + std::to_string(c.reports) + " reports";
    EXPECT_EQ(power.calls, (std::vector<std::string>{"acquire after 0 reports", end}));
  }
}

TEST(UpdatePowerTest, AnUpdateGoesOnWhenThePlatformGrantsNothing) {
  Prepared prepared;
  prepare(prepared, {});
  if (HasFatalFailure()) return;
  RecordingPowerRequest power(*prepared.sim, /*grant=*/false);
  const int code = updateWith(prepared, power);
  EXPECT_EQ(code, kExitSuccess);
  // Nothing was granted, so nothing is released.
  EXPECT_EQ(power.calls, std::vector<std::string>{"acquire after 0 reports"});
}

}  // namespace
