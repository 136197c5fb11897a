/*
 * Turns command-line words into SimFaults settings by looking them up in two tables, one of
 * command names and one of fault options. parseSimFaults walks the words and lets
 * parseSimFaultOption take one or two at a time; the kind of the table entry decides whether
 * parseCommandFault or parseCount reads the value. The caller's SimFaults is written only after a
 * value has parsed, so a malformed option changes nothing, while options read before it stay in
 * force. Help texts come from the same table, through simFaultOptions.
 */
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

// Every fault option, the one list that parsing and help texts read.
enum class OptionKind { CommandFault, VanishAfter, ReportTime, LateTime };
struct FaultOptionEntry {
  SimFaultOption option;
  OptionKind kind;
  // Entries of the other kinds put Refuse here just to fill the field; it is not read for them.
  SimFaultType type;  // with OptionKind::CommandFault
};
const FaultOptionEntry kFaultOptions[] = {
    {{"--refuse", "CMD[:N]", "answer with the command's refuse status"}, OptionKind::CommandFault,
     SimFaultType::Refuse},
    {{"--silent", "CMD[:N]", "do not answer"}, OptionKind::CommandFault, SimFaultType::Silent},
    {{"--other-status", "CMD[:N]", "answer with another command's accept status"}, OptionKind::CommandFault,
     SimFaultType::OtherStatus},
    {{"--nonzero-offset3", "CMD[:N]", "carry the command out, but put 07 at offset 3"}, OptionKind::CommandFault,
     SimFaultType::NonzeroOffset3},
    {{"--late", "CMD[:N]", "carry the command out, but answer after the host's\ntime-out (see --late-ms)"},
     OptionKind::CommandFault, SimFaultType::Late},
    {{"--stale", "CMD[:N]", "answer the get version code (CMD version only) with the\nversion the flash held before its erase"},
     OptionKind::CommandFault, SimFaultType::StaleVersion},
    {{"--vanish-after", "K", "go away after answering K reports"}, OptionKind::VanishAfter, SimFaultType::Refuse},
    {{"--report-time-ms", "T", "take T milliseconds to answer each report"}, OptionKind::ReportTime,
     SimFaultType::Refuse},
    {{"--late-ms", "T", "a late answer takes T milliseconds (default: half the\ntime-out, at most 500 ms, after it)"},
     OptionKind::LateTime, SimFaultType::Refuse},
};

// A whole decimal number from 0 up to INT32_MAX, nothing else.
bool parseCount(const std::string& text, int& value) {
  // Ten digits is the length of 2147483647. Leading zeros count too, so "00000000001" is refused
  // although its value is 1.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    // Checked by hand because strtoll would also take leading spaces and a sign, and would stop
    // quietly at trailing text.
    if (c < '0' || c > '9') return false;
  }
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  // Ten digits can still be too many for an int: 2147483648 passes the length test and is refused
  // here.
  if (errno != 0 || parsed > 0x7FFFFFFFLL) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool parseCommandFault(const std::string& value, SimFaultType type, SimFault& fault,
                       std::string& error) {
  const size_t colon = value.find(':');
  // Without a colon, find gives npos and substr takes the whole value. "erase:3" splits into
  // "erase" and the count text "3".
  const std::string name = value.substr(0, colon);
  const CommandName* found = nullptr;
  for (const CommandName& entry : kCommandNames) {
    if (name == entry.name) found = &entry;
  }
  if (!found) {
    error = "unknown command '" + name + "' (start, erase, data, version or end)";
    return false;
  }
  // Stays -1, meaning every report, when there is no colon. parseCount accepts no minus sign, so a
  // typed count cannot produce it; "erase:" is an error because its count text is empty.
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
  if (type == SimFaultType::StaleVersion && found->command != SimCommand::Version) {
    error = "only the version reply can carry a stale version, not the " + name + " reply";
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
  // "--late-ms 700" uses two words, "--late-ms=700" one. Only the first '=' splits, so a later one
  // remains part of the value.
  int used = 2;
  const size_t equals = option.find('=');
  if (equals != std::string::npos) {
    value = option.substr(equals + 1);
    option.resize(equals);
    used = 1;
  }

  const FaultOptionEntry* entry = nullptr;
  for (const FaultOptionEntry& candidate : kFaultOptions) {
    if (option == candidate.option.name) entry = &candidate;
  }
  // Comes before the test for a missing value, so that a word belonging to some other parser gives
  // 0 and no error.
  if (!entry) return 0;

  if (used == 2) {
    if (index + 1 >= args.size()) {
      error = option + " needs a value";
      return -1;
    }
    // The next word is taken whatever it looks like: "--refuse --late" fails with unknown command
    // '--late'.
    value = args[index + 1];
  }

  if (entry->kind == OptionKind::CommandFault) {
    SimFault parsed{};
    if (!parseCommandFault(value, entry->type, parsed, error)) {
      error = option + ": " + error;
      return -1;
    }
    // Command faults add up in the order given, whereas repeating one of the number options below
    // replaces its earlier value.
    faults.perCommand.push_back(parsed);
    return used;
  }
  int number = 0;
  if (!parseCount(value, number)) {
    error = option + ": expected a whole number, got '" + value + "'";
    return -1;
  }
  switch (entry->kind) {
    case OptionKind::VanishAfter: faults.vanishAfter = number; break;
    case OptionKind::ReportTime: faults.reportTimeMs = number; break;
    case OptionKind::LateTime: faults.lateMs = number; break;
    // Cannot be reached, since command faults returned above; it keeps the switch complete over
    // OptionKind.
    case OptionKind::CommandFault: break;
  }
  return used;
}

std::vector<SimFaultOption> simFaultOptions() {
  std::vector<SimFaultOption> options;
  for (const FaultOptionEntry& entry : kFaultOptions) options.push_back(entry.option);
  return options;
}

bool parseSimFaults(const std::vector<std::string>& args, size_t first, SimFaults& faults, std::string& error) {
  for (size_t index = first; index < args.size();) {
    const int used = parseSimFaultOption(args, index, faults, error);
    if (used <= 0) {
      // 0 can only mean an unknown word here, as the loop condition rules out an index past the
      // end. For -1 the error text is already set.
      if (used == 0) error = "unknown fault option '" + args[index] + "'";
      return false;
    }
    index += static_cast<size_t>(used);
  }
  return true;
}
