#pragma once

#include <string>
#include <vector>

#include "cli/options/CommandRow.h"
#include "transport/sim/SimFaults.h"

// The command line of updater-cli, parsed but not yet acted on.

enum class DeviceKind { Hid, Sim, Tcp, Replay };

// The slowest --replay-speed but 0 (no waiting): a whole update replays in
// at most ten times the time it took.
constexpr double kMinReplaySpeed = 0.1;

struct CliOptions {
  std::string command;                 // "flash", "verify", ...
  std::vector<std::string> operands;   // IMAGE or OUT

  std::string configPath;              // empty: the built-in document
  DeviceKind device = DeviceKind::Hid;
  std::vector<int> tcpPorts;           // with DeviceKind::Tcp: one device per port
  std::string replayPath;              // with DeviceKind::Replay: the recording played back
  double replaySpeed = 1.0;            // how much faster than recorded; 0: no waiting
  std::string recordPath;              // --record: a file, or a folder for one file per device
  bool debug = false;
  bool noPause = false;
  bool hasImageVersion = false;
  std::vector<unsigned char> imageVersion;  // --image-version, in order
  bool hasListen = false;
  int listenPort = 0;                  // 0: any free port
  int listenCount = 1;                 // simulate --count: devices, on the ports from listenPort
  // What each simulated device does wrong, [0] for sim:1 or the first port
  // of simulate: one per device with --device sim and with simulate, else
  // none.
  std::vector<SimFaults> simFaults;
  int simCount = 1;                    // simulated devices in this process, with --device sim
  int simAppearAfterMs = 0;            // they are there only this long after the start

  bool json = false;                   // --json: JSON Lines on standard output
  bool quiet = false;                  // -q: failures and the result only
  bool verbose = false;                // -v: each report's round trip, summed up
  bool wait = false;                   // --wait: for the device to appear
  int waitSeconds = 0;

  // The device meant among those present; empty: any. flash takes several.
  std::vector<std::string> paths;
  std::vector<std::string> serials;
  bool all = false;                    // flash --all: every matching device present
  int count = 1;                       // flash --all --wait: for this many devices
};

struct ParseResult {
  bool ok = false;
  std::string error;   // one line, without the program name, when !ok
  std::string output;  // help or version text asked for: print it and end with success
  // When ok and output is empty: the command to run. When !ok only
  // `command` (empty when none was found) and `json` are set, so that the
  // error is told the way the user asked for.
  CliOptions options;
};

// Parses the arguments after the program name for the commands of
// `commands`. The command is the first word that names one and is not the
// value of an option; every option may stand before or after it and its
// operands; "--" ends the options.
ParseResult parseCommandLine(const std::vector<std::string>& args, const std::vector<CommandRow>& commands);

// The most simulated devices one process presents, or one host reaches
// over loopback.
constexpr int kMaxSimCount = 16;

// The tool's version, as the build's project version gives it.
const char* toolVersion();

// "03.1F" → {0x03, 0x1F}: hexadecimal pairs joined by ".", as the updater
// shows versions. False for anything else, including an empty text.
bool parseVersionBytes(const std::string& text, std::vector<unsigned char>& bytes);
