#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cli/options/CliOptions.h"
#include "cli/device/DeviceSelection.h"
#include "cli/device/DeviceSource.h"
#include "cli/device/DeviceWait.h"
#include "cli/output/TerminalWindow.h"

class DeviceChoice;
class IPowerRequest;

// flash with --all, or with several --path/--serial: one image, loaded and
// verified once, written into every device meant at the same time. The
// protocol waits for each reply, so a device takes as long as it takes
// whatever the host does; side by side, N devices take about as long as one.
//
// Each device has its own session, its own worker thread (which makes,
// opens, uses, closes and destroys its device object) and its own retries,
// and nothing one device does holds another up. Log lines and progress are
// prefixed with the device; a summary table ends the run.

// What became of one device.
struct DeviceOutcome {
  std::string device;  // its path, or the --path/--serial that named it when absent
  int code = 0;        // the exit code this device alone would have given
  std::string detail;  // the new version on success, else the core's final message or why
  double seconds = 0;  // from its worker's start to its end
};

// Runs the command; the exit code is 0 only when every device succeeded,
// else worstExitCode of the outcomes. `power`: the request that keeps the
// computer awake meanwhile (null: the platform's).
int runFlashMany(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice,
                 IPowerRequest* power = nullptr);

// flash takes this road: --all, or more than one device named.
bool wantsManyDevices(const CliOptions& options);

// The failure that leaves its device in the worst state: a half-written
// device before one that refused the handshake (still runs its firmware),
// before one not found, before an internal error. 0 when all succeeded.
int worstExitCode(const std::vector<DeviceOutcome>& outcomes);

// The table printed at the end: a heading, one row per device (device,
// result, new version or message, time) and a line that counts the
// failures.
std::vector<std::string> summaryLines(const std::vector<DeviceOutcome>& outcomes);

// --wait with --all: until at least `count` devices that the filter
// names are present, or until `bound` has passed. `tick` gets the devices
// present and the whole seconds left before each look. True when they came.
bool waitForDevices(IDeviceSource& source, const UpdaterConfig& config, const DeviceFilter& filter, int count,
                    std::chrono::seconds bound, const WaitClock& clock,
                    const std::function<void(int present, int secondsLeft)>& tick);

// The word of the summary's result column for an exit code.
const char* resultWord(int code);
