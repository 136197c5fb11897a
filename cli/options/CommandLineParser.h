#pragma once

// The command line as CLI11 sorts its words, for the commands of a command
// table: each shared group of options is set up once, for every command
// whose row takes it. Only the options folder uses this.

#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <vector>

#include "cli/options/CliOptions.h"
#include "cli/options/CommandRow.h"
#include "transport/sim/SimFaults.h"

extern const char kFaultDeviceOption[];  // "--sim-fault-device"
constexpr int kDefaultWaitSeconds = 60;

// The values as typed; checked after CLI11 has sorted the words, so that
// every complaint reads the same whichever option it is about.
struct RawValues {
  std::string command;
  std::string operand;
  std::string config;
  std::string device;
  std::string replaySpeed;
  std::string record;
  std::string imageVersion;
  std::string listen;
  std::string helpTopic;
  std::vector<std::string> paths;
  std::vector<std::string> serials;
  bool all = false;
  std::string count;
  std::string simCount;
  std::string simAppearAfter;
  std::string wait;
  bool debug = false;
  bool noPause = false;
  bool json = false;
  bool quiet = false;
  bool verbose = false;
};

class CommandLineParser {
 public:
  explicit CommandLineParser(const std::vector<CommandRow>& table);

  const std::vector<CommandRow>& commands;
  CLI::App app{"Writes a firmware image into the flash of the configured USB HID device.", "updater-cli"};
  RawValues raw;

  // The row of the command that was parsed (raw.command names one).
  const CommandRow& chosen() const;
  // The fault options of the chosen command in the order they were typed,
  // each as "--name=value": faults of one command apply in that order.
  std::vector<std::string> faultArgsInOrder() const;

 private:
  void addCommand(const CommandRow& row);
  void addDeviceChoice(CLI::App& sub, bool many);
  void addWait(CLI::App& sub);
  void addOutput(CLI::App& sub, const CommandRow& row);
  void addOwnOptions(CLI::App& sub, const CommandRow& row);
  void addFaults(CLI::App& sub);
  void addFaultOption(CLI::App& sub, const char* name, const char* value, const char* help,
                      std::vector<std::string>& values);

  std::map<const CLI::Option*, std::string> faultNames;  // option -> "--refuse"
  const std::vector<SimFaultOption> faultOptions = simFaultOptions();
  // The values of each fault option, the last for --sim-fault-device.
  std::vector<std::vector<std::string>> faultValues{faultOptions.size() + 1};
};

// The command called `name`; null for none.
const CLI::App* findCommand(const CLI::App& app, const std::string& name);

// A refused command line with this one-line error.
ParseResult fail(std::string error);
// Where to look after an error: "; see updater-cli COMMAND --help".
std::string seeHelp(const std::string& command);

// An option that takes one value and was given more than once, or null. Its
// values would disagree, and CLI11 would either keep one of them without a
// word or complain that a value is missing.
const CLI::Option* givenTwice(const CLI::App& command);
std::string givenTwiceError(const CLI::Option& option, const std::string& command);
