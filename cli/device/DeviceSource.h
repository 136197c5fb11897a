#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/options/CliOptions.h"
#include "core/config/UpdaterConfig.h"
#include "transport/HIDDevice.h"
#include "transport/PlatformHID.h"
#include "transport/replay/ReplayHIDDevice.h"

// What a run works with, by their SHA-256 digests: the image (empty
// without one) and the configuration document as read.
struct InputDigests {
  std::string image;
  std::string config;
};

// Where the command line's devices come from: the platform's HID transport,
// simulated devices in this process, or one in another process over
// loopback. The same questions for each, so that choosing, waiting and
// saying why a device was not found work alike on all of them (and tests
// put a double of their own in).
class IDeviceSource {
 public:
  virtual ~IDeviceSource() = default;

  // The devices with the configured ids present now, each under a path that
  // create() takes.
  virtual std::vector<HIDDeviceInfo> present(const UpdaterConfig& config) = 0;
  // A new, closed device object for the device listed under `path`; an
  // empty path: whichever device open() finds. Null when there is no
  // transport to make one with.
  virtual std::unique_ptr<CHIDDevice> create(const std::string& path) = 0;
  // After an open that found nothing: why.
  virtual HIDAbsence whyAbsent(const UpdaterConfig& config) = 0;
  // The devices the source itself names (the ports of --device tcp:P1,P2),
  // present or not, under the paths present() would list them; empty when
  // it names none.
  virtual std::vector<std::string> named() const { return {}; }
  // Why the device under `path` was not present at the last look (busy,
  // nothing listening); Absent when nothing more is known of it.
  virtual HIDAbsence whyAbsentAt(const UpdaterConfig& config, const std::string& path) {
    (void)config;
    (void)path;
    return {};
  }
  // The device under `path` as present() would list it, whether or not it
  // was looked at: what a result names for the one device of a command.
  virtual HIDDeviceInfo infoAt(const UpdaterConfig& config, const std::string& path) const {
    (void)config;
    HIDDeviceInfo device;
    device.path = path;
    return device;
  }
  // At most one device can ever be present: there is nothing to choose, and
  // present() need not be asked before an open.
  virtual bool single() const { return false; }
  // The inputs this source can work with: a recording played back answers
  // only the image and configuration it was made with. One line for each
  // that differs; empty when it takes them.
  virtual std::vector<std::string> refusedInputs(const InputDigests& digests) const {
    (void)digests;
    return {};
  }
  // Whether a device that appears during --wait is opened once to let it
  // settle before it is used. A recording has nothing to settle, and a
  // replay plays only the calls that were recorded: the session's.
  virtual bool settlesByOpening() const { return true; }
  // The session on the device made last is over, with the exit code the
  // program returns for it and its final message; before that device
  // object goes. A replay compares them with the recording's end.
  virtual void sessionEnded(int exitCode, const std::string& message) {
    (void)exitCode;
    (void)message;
  }
};

// The source that --device names, set up for `config`. Null with `error`
// and the exit code in `code` when it cannot be made. `diverged`: what a
// recording played back does when the program's report differs from it.
std::unique_ptr<IDeviceSource> makeDeviceSource(const CliOptions& options, const UpdaterConfig& config,
                                                std::string& error, int& code,
                                                ReplayDivergedFn diverged = nullptr);
