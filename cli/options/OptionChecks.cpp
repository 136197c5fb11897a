#include "cli/options/OptionChecks.h"

#include <algorithm>

#include "cli/options/ValueText.h"

namespace {

// What every step of the checks reads.
struct Given {
  const CommandLineParser& parser;
  const CLI::App& sub;
  const CommandRow& row;
  bool emptyWait;

  // Whether the option `name` was typed for the chosen command.
  bool operator()(const char* name) const {
    return sub.get_option_no_throw(name) != nullptr && sub.count(name) > 0;
  }
};

// A step stores what it checked; it returns the usage error, "" when there is none.
using Step = std::string (*)(const Given& given, CliOptions& options);

// --config: a file name
std::string checkConfig(const Given& given, CliOptions& options) {
  const RawValues& raw = given.parser.raw;
  if (given("--config")) {
    if (raw.config.empty()) return "--config needs a file name";
    options.configPath = raw.config;
  }
  return "";
}

// --device: hid, sim, tcp:PORT or tcp:PORT,PORT,...
std::string checkDeviceKind(const Given& given, CliOptions& options) {
  const RawValues& raw = given.parser.raw;
  if (given("--device")) {
    const std::string& value = raw.device;
    if (value == "hid") {
      options.device = DeviceKind::Hid;
    } else if (value == "sim") {
      options.device = DeviceKind::Sim;
    } else if (value.compare(0, 4, "tcp:") == 0 && value.find(',') != std::string::npos) {
      std::string error;
      if (!parsePortList(value.substr(4), options.tcpPorts, error)) return "--device " + error;
      options.device = DeviceKind::Tcp;
    } else if (int port = 0; value.compare(0, 4, "tcp:") == 0 && parsePort(value.substr(4), 1, port)) {
      options.tcpPorts = {port};
      options.device = DeviceKind::Tcp;
    } else if (value.compare(0, 7, "replay:") == 0 && value.size() > 7) {
      options.replayPath = value.substr(7);
      options.device = DeviceKind::Replay;
    } else {
      return "--device takes hid, sim, tcp:PORT or replay:FILE, not '" + value + "'";
    }
  }
  return "";
}

// --replay-speed: how fast a recording is played back
std::string checkReplaySpeed(const Given& given, CliOptions& options) {
  const RawValues& raw = given.parser.raw;
  if (!given("--replay-speed")) return "";
  // Slower than kMinReplaySpeed a replay of a whole image would not end
  // within the hour.
  if (!parseSpeed(raw.replaySpeed, options.replaySpeed) ||
      (options.replaySpeed != 0 && options.replaySpeed < kMinReplaySpeed)) {
    return "--replay-speed takes 0 (no waiting) or a number from 0.1 to 1000, not '" + raw.replaySpeed + "'";
  }
  if (options.device != DeviceKind::Replay) return "--replay-speed needs --device replay:FILE" + seeHelp(raw.command);
  return "";
}

// --record: where the session goes
std::string checkRecord(const Given& given, CliOptions& options) {
  const RawValues& raw = given.parser.raw;
  if (!given("--record")) return "";
  if (raw.record.empty()) return "--record needs a file or folder name";
  // Standard output is the run's log or its JSON events: a recording in
  // it would be neither.
  if (raw.record == "-") return "--record takes a file or folder name, not - (standard output carries the log)";
  options.recordPath = raw.record;
  return "";
}

// --image-version: the version bytes
std::string checkImageVersion(const Given& given, CliOptions& options) {
  const RawValues& raw = given.parser.raw;
  if (given("--image-version")) {
    options.hasImageVersion = parseVersionBytes(raw.imageVersion, options.imageVersion);
    if (!options.hasImageVersion) {
      return "--image-version takes hexadecimal bytes joined by '.', such as 01.2B, not '" + raw.imageVersion + "'";
    }
  }
  return "";
}

// --listen: the port simulate listens on
std::string checkListen(const Given& given, CliOptions& options) {
  const RawValues& raw = given.parser.raw;
  if (given("--listen")) {
    options.hasListen = parsePort(raw.listen, 0, options.listenPort);
    if (!options.hasListen) return "--listen takes a port from 0 to 65535, not '" + raw.listen + "'";
  }
  return "";
}

// --path, --serial, --all and --count: which devices, and how many
std::string checkDevicesNamed(const Given& given, CliOptions& options) {
  const RawValues& raw = given.parser.raw;
  for (const std::string& path : raw.paths) {
    if (path.empty()) return "--path needs a device path, as `updater-cli list` shows it";
    options.paths.push_back(path);
  }
  for (const std::string& serial : raw.serials) {
    if (serial.empty()) return "--serial needs a serial number, as `updater-cli list` shows it";
    options.serials.push_back(serial);
  }
  options.all = raw.all;
  if (given("--count") && given.row.has(kTakesListen)) {
    if (!parsePort(raw.count, 1, options.listenCount) || options.listenCount > kMaxSimCount) {
      return "--count takes a number of devices from 1 to " + std::to_string(kMaxSimCount) + ", not '" + raw.count +
             "'";
    }
    if (options.listenPort != 0 && options.listenPort + options.listenCount - 1 > 65535) {
      return "--listen " + std::to_string(options.listenPort) + " --count " + raw.count + " runs past port 65535";
    }
  } else if (given("--count")) {
    if (!parsePort(raw.count, 1, options.count) || options.count > 256) {
      return "--count takes a number of devices from 1 to 256, not '" + raw.count + "'";
    }
    if (!options.all) return "--count needs --all" + seeHelp(raw.command);
  }
  if (options.all && !(options.paths.empty() && options.serials.empty())) {
    return "--all writes every device present; it takes no --path or --serial" + seeHelp(raw.command);
  }
  return "";
}

// --sim-count and --appear-after-ms: the simulated devices in this process
std::string checkSimulatedDevices(const Given& given, CliOptions& options) {
  const RawValues& raw = given.parser.raw;
  if (given("--sim-count")) {
    int count = 0;
    if (!parsePort(raw.simCount, 1, count) || count > kMaxSimCount) {
      return "--sim-count takes a number from 1 to " + std::to_string(kMaxSimCount) + ", not '" + raw.simCount +
             "'";
    }
    if (options.device != DeviceKind::Sim) return "'--sim-count' needs --device sim" + seeHelp(options.command);
    options.simCount = count;
  }
  if (given("--appear-after-ms")) {
    SimFaults scratch;
    std::string error;
    if (parseSimFaultOption({"--report-time-ms=" + raw.simAppearAfter}, 0, scratch, error) < 0) {
      return "--appear-after-ms: expected a whole number, got '" + raw.simAppearAfter + "'";
    }
    if (options.device != DeviceKind::Sim) {
      return "'--appear-after-ms' needs --device sim" + seeHelp(options.command);
    }
    options.simAppearAfterMs = scratch.reportTimeMs;
  }
  return "";
}

// --wait[=SECONDS]; a device count is waited for
std::string checkWait(const Given& given, CliOptions& options) {
  const RawValues& raw = given.parser.raw;
  if (given("--wait")) {
    const std::string bare = given.emptyWait ? "" : std::to_string(kDefaultWaitSeconds);
    const std::string text = raw.wait == "true" ? bare : raw.wait;
    int seconds = 0;
    if (!parsePort(text, 1, seconds) || seconds > 3600) {
      return "--wait takes a number of seconds from 1 to 3600, not '" + text + "'";
    }
    options.wait = true;
    options.waitSeconds = seconds;
  }
  if (given("--count") && !given.row.has(kTakesListen) && !options.wait) {
    return "--count needs --wait" + seeHelp(raw.command);
  }
  return "";
}

std::string checkFaults(const Given& given, CliOptions& options) {
  // Each simulated device's faults, made here once: those typed before any
  // --sim-fault-device apply to every device, those after one to its device.
  const bool hosts = given.row.has(kTakesListen);
  const bool simulated = hosts || options.device == DeviceKind::Sim;
  const int devices = hosts ? options.listenCount : options.simCount;
  if (simulated) options.simFaults.assign(static_cast<size_t>(devices), SimFaults{});
  const std::vector<std::string> faultArgs = given.parser.faultArgsInOrder();
  const std::string deviceMarker = std::string(kFaultDeviceOption) + "=";
  int only = 0;  // the device the faults now apply to; 0: every one
  for (const std::string& arg : faultArgs) {
    if (arg.rfind(deviceMarker, 0) == 0) {
      const std::string value = arg.substr(deviceMarker.size());
      if (!parsePort(value, 1, only) || only > kMaxSimCount) {
        return std::string(kFaultDeviceOption) + " takes a device number from 1 to " +
               std::to_string(kMaxSimCount) + ", not '" + value + "'";
      }
      // Faults meant for a device that is not simulated would be dropped
      // without a word, and the run would test less than it says.
      if (simulated && only > devices) {
        return std::string(kFaultDeviceOption) + " " + value +
               " names no device: " + (hosts ? "--count" : "--sim-count") + " is " + std::to_string(devices);
      }
      continue;
    }
    std::string error;
    SimFaults unused;
    if (!simulated && parseSimFaultOption({arg}, 0, unused, error) < 0) return error;
    for (size_t i = 0; i < options.simFaults.size(); ++i) {
      if (only != 0 && only != static_cast<int>(i) + 1) continue;
      if (parseSimFaultOption({arg}, 0, options.simFaults[i], error) < 0) return error;
    }
  }
  if (!faultArgs.empty() && !simulated) {
    const std::string& first = faultArgs.front();
    return "'" + first.substr(0, first.find('=')) + "' needs --device sim" + seeHelp(options.command);
  }
  return "";
}

}  // namespace

ParseResult checkValues(const CommandLineParser& parser, bool emptyWait) {
  ParseResult result;
  CliOptions& options = result.options;
  const RawValues& raw = parser.raw;
  options.command = raw.command;
  if (!raw.operand.empty()) options.operands.push_back(raw.operand);
  options.debug = raw.debug;
  options.noPause = raw.noPause;
  options.json = raw.json;
  options.quiet = raw.quiet;
  options.verbose = raw.verbose;

  const CLI::App* sub = parser.app.get_subcommand(raw.command);
  std::vector<std::string> extras = sub->remaining();
  // CLI11 hands the "--" that ended the options back with the extras.
  extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());
  if (!extras.empty()) {
    const std::string& extra = extras.front();
    if (extra.size() > 1 && extra[0] == '-') {
      return fail("unknown option '" + extra.substr(0, extra.find('=')) + "' for " + raw.command +
                  seeHelp(raw.command));
    }
    return fail("unexpected argument '" + extra + "'" + seeHelp(raw.command));
  }
  if (const CLI::Option* twice = givenTwice(*sub)) return fail(givenTwiceError(*twice, raw.command));

  const Given given{parser, *sub, parser.chosen(), emptyWait};
  // In this order: a later step reads what an earlier one stored.
  for (const Step step : {checkConfig, checkDeviceKind, checkReplaySpeed, checkRecord, checkImageVersion, checkListen, checkDevicesNamed,
                          checkSimulatedDevices, checkWait, checkFaults}) {
    std::string error = step(given, options);
    if (!error.empty()) return fail(std::move(error));
  }
  result.ok = true;
  return result;
}
