// The command line keeps the computer awake while it writes the device: the
// platform's power request is taken before the first report of the update
// and released once the update has ended, however it ended.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/device/DeviceThread.h"
#include "cli/output/ExitCodes.h"
#include "cli/output/TerminalWindow.h"
#include "cli/run/UpdateRunner.h"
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
  RecordingPowerRequest(const CSimDevice& sim, const UpdaterSession& session, bool grant)
      : sim_(sim), session_(session), grant_(grant) {}

  bool acquire() override {
    calls.push_back("acquire after " + std::to_string(sim_.reportsReceived()) + " reports" +
                    (session_.isUpdating ? ", updating" : ""));
    return grant_;
  }
  void release() override {
    calls.push_back("release after " + std::to_string(sim_.reportsReceived()) + " reports" +
                    (session_.isUpdating ? ", updating" : ""));
  }

  std::vector<std::string> calls;

 private:
  const CSimDevice& sim_;
  const UpdaterSession& session_;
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
// that has answered Connect's start code, as Connect leaves it.
struct Connected {
  UpdaterSession session{Platform::Windows};
  std::unique_ptr<CSimDevice> sim;
  std::unique_ptr<CSimHIDDevice> device;
};

void connect(Connected& connected, const SimFaults& faults) {
  connected.session.config = smallConfig();
  std::string error;
  ASSERT_TRUE(makeImage(connected.session.config, {}, connected.session.binBuffer, error)) << error;
  connected.session.isVerifyed = true;
  connected.sim = std::make_unique<CSimDevice>(simSettingsFor(connected.session.config));
  connected.sim->setFaults(faults);
  connected.device = std::make_unique<CSimHIDDevice>(*connected.sim, SimFlavour::Windows, noWait());
  ASSERT_EQ(connected.device->open(0x1234, 0x5678, connected.session.config.m_TimeoutTime), 1);
  const uint8_t start[32] = {0x55, 0x4F, 0xC4};
  uint8_t reply[32];
  ASSERT_EQ(connected.device->send(start, 32), 32);
  ASSERT_EQ(connected.device->recv(reply, 32), 32);
}

// The update as updater-cli runs it, with `power` in the platform's place.
int updateWith(Connected& connected, IPowerRequest& power) {
  FILE* sink = std::tmpfile();
  EXPECT_NE(sink, nullptr);
  if (sink == nullptr) return -1;
  int code = -1;
  {
    TerminalWindow window(sink, sink, false);
    CDeviceThread deviceThread;
    EXPECT_TRUE(deviceThread.start());
    code = runUpdateWithProgress(connected.session, *connected.device, window, false, deviceThread, &power);
  }
  std::fclose(sink);
  return code;
}

TEST(UpdatePowerTest, HeldFromTheFirstReportOfTheUpdateToItsEnd) {
  // The small device: 16 data reports; Connect's start code comes first.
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
    Connected connected;
    connect(connected, c.faults);
    if (HasFatalFailure()) return;
    RecordingPowerRequest power(*connected.sim, connected.session, /*grant=*/true);
    const int code = updateWith(connected, power);
    EXPECT_EQ(code, c.exitCode);
    const std::string end = "release after " + std::to_string(c.reports) + " reports";
    EXPECT_EQ(power.calls, (std::vector<std::string>{"acquire after 1 reports", end}));
  }
}

TEST(UpdatePowerTest, AnUpdateGoesOnWhenThePlatformGrantsNothing) {
  Connected connected;
  connect(connected, {});
  if (HasFatalFailure()) return;
  RecordingPowerRequest power(*connected.sim, connected.session, /*grant=*/false);
  const int code = updateWith(connected, power);
  EXPECT_EQ(code, kExitSuccess);
  // Nothing was granted, so nothing is released.
  EXPECT_EQ(power.calls, std::vector<std::string>{"acquire after 1 reports"});
}

}  // namespace
