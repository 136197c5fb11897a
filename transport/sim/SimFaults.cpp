#include "transport/sim/SimFaults.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct CommandName {
  const char* name;
  SimCommand command;
};
constexpr CommandName kCommandNames[] = {
    {"start", SimCommand::Start}, {"erase", SimCommand::Erase}, {"data", SimCommand::Data},
    {"version", SimCommand::Version}, {"end", SimCommand::End}};

struct FaultName {
  const char* option;
  SimFaultType type;
};
constexpr FaultName kFaultNames[] = {{"--refuse", SimFaultType::Refuse},
                                     {"--silent", SimFaultType::Silent},
                                     {"--other-status", SimFaultType::OtherStatus},
                                     {"--nonzero-offset3", SimFaultType::NonzeroOffset3},
                                     {"--late", SimFaultType::Late}};

// A whole decimal number from 0 up to INT32_MAX, nothing else.
bool parseCount(const std::string& text, int& value) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || parsed > 0x7FFFFFFFLL) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool parseCommandFault(const std::string& value, SimFaultType type, SimFault& fault,
                       std::string& error) {
  const size_t colon = value.find(':');
  const std::string name = value.substr(0, colon);
  const CommandName* found = nullptr;
  for (const CommandName& entry : kCommandNames) {
    if (name == entry.name) found = &entry;
  }
  if (!found) {
    error = "unknown command '" + name + "' (start, erase, data, version or end)";
    return false;
  }
  int count = -1;
  if (colon != std::string::npos && !parseCount(value.substr(colon + 1), count)) {
    error = "bad count in '" + value + "'";
    return false;
  }
  if (type == SimFaultType::NonzeroOffset3 &&
      (found->command == SimCommand::Start || found->command == SimCommand::Version)) {
    // Offset 3 of these replies is the first version byte, not a status byte.
    error = "offset 3 of the " + name + " reply carries the version bytes";
    return false;
  }
  fault = SimFault{type, found->command, count};
  return true;
}

}  // namespace

const char* simCommandName(SimCommand command) {
  for (const CommandName& entry : kCommandNames) {
    if (entry.command == command) return entry.name;
  }
  return "?";
}

int parseSimFaultOption(const std::vector<std::string>& args, size_t index, SimFaults& faults,
                        std::string& error) {
  if (index >= args.size()) return 0;
  std::string option = args[index];
  std::string value;
  int used = 2;
  const size_t equals = option.find('=');
  if (equals != std::string::npos) {
    value = option.substr(equals + 1);
    option.resize(equals);
    used = 1;
  }

  const FaultName* fault = nullptr;
  for (const FaultName& entry : kFaultNames) {
    if (option == entry.option) fault = &entry;
  }
  const bool vanish = option == "--vanish-after";
  const bool reportTime = option == "--report-time-ms";
  const bool lateTime = option == "--late-ms";
  if (!fault && !vanish && !reportTime && !lateTime) return 0;

  if (used == 2) {
    if (index + 1 >= args.size()) {
      error = option + " needs a value";
      return -1;
    }
    value = args[index + 1];
  }

  if (fault) {
    SimFault parsed{};
    if (!parseCommandFault(value, fault->type, parsed, error)) {
      error = option + ": " + error;
      return -1;
    }
    faults.perCommand.push_back(parsed);
    return used;
  }
  int number = 0;
  if (!parseCount(value, number)) {
    error = option + ": expected a whole number, got '" + value + "'";
    return -1;
  }
  (vanish ? faults.vanishAfter : reportTime ? faults.reportTimeMs : faults.lateMs) = number;
  return used;
}

bool parseSimFaults(const std::vector<std::string>& args, size_t first, SimFaults& faults, std::string& error) {
  for (size_t index = first; index < args.size();) {
    const int used = parseSimFaultOption(args, index, faults, error);
    if (used <= 0) {
      if (used == 0) error = "unknown fault option '" + args[index] + "'";
      return false;
    }
    index += static_cast<size_t>(used);
  }
  return true;
}
