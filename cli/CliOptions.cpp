/*
 * Turns the arguments after the program name into CliOptions, or into one line saying what is
 * wrong with them. Three tables drive the work: one gives each command its operand and permitted
 * options, two name the options with and without a value. parseCommandLine() looks for --help
 * first, then finds the command's rule, walks the remaining arguments against it and at the end
 * checks what depends on the whole line. The first mistake found ends the parse through fail().
 * Fault options are left to the caller's check and kept as text.
 */
#include "cli/CliOptions.h"

#include <cctype>
#include <cstdlib>

namespace {

// One bit per option, so that a command's permitted options fit in one mask. kFaults has no name
// in the tables below; it admits whatever faultCheck recognises.
enum OptionBit : unsigned {
  kConfig = 1u << 0,
  kDevice = 1u << 1,
  kDebug = 1u << 2,
  kNoPause = 1u << 3,
  kFaults = 1u << 4,
  kVersion = 1u << 5,
  kListen = 1u << 6,
};

struct CommandRule {
  const char* name;
  const char* operandName;  // null: takes no operand
  unsigned options;
};

// A bit missing here makes the option unknown to that command: "verify --device sim" fails with
// "unknown option '--device' for verify". The operand name also sets the operand count, one when
// present and none when null.
const CommandRule kCommands[] = {
    {"flash", "IMAGE", kConfig | kDevice | kDebug | kNoPause | kFaults},
    {"verify", "IMAGE", kConfig | kDebug},
    {"connect", nullptr, kConfig | kDevice | kFaults},
    {"info", nullptr, kConfig},
    {"list", nullptr, kConfig | kDevice | kFaults},
    {"make-image", "OUT", kConfig | kVersion},
    {"simulate", nullptr, kConfig | kListen | kFaults},
    {"udev-rule", nullptr, kConfig},
};

const CommandRule* findCommand(const std::string& name) {
  for (const CommandRule& rule : kCommands) {
    if (name == rule.name) return &rule;
  }
  return nullptr;
}

// Ports are decimal digits only: "+80", " 80" or "80x" are typing mistakes.
bool parsePort(const std::string& text, int low, int& port) {
  // Five digits hold 65535, and the limit keeps strtol() far from overflow. Leading zeros pass
  // within it, so "00080" is 80.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < low || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct NamedOption {
  const char* name;
  OptionBit bit;
};

const NamedOption kValueOptions[] = {
    {"--config", kConfig}, {"--device", kDevice}, {"--version", kVersion}, {"--listen", kListen}};

const NamedOption kFlagOptions[] = {{"--debug", kDebug}, {"--no-pause", kNoPause}};

ParseResult fail(std::string error) {
  ParseResult result;
  result.error = std::move(error);
  return result;
}

std::string seeHelp(const std::string& command) {
  return command.empty() ? "; see updater-cli --help"
                         : "; see updater-cli " + command + " --help";
}

// Stores one value, or sets `error` and returns false. A repeated option overwrites the earlier
// one: after "--device tcp:5000 --device sim" the kind is Sim, though tcpPort still holds 5000.
bool applyValue(OptionBit bit, const std::string& value, CliOptions& options, std::string& error) {
  switch (bit) {
    case kConfig:
      options.configPath = value;
      if (value.empty()) error = "--config needs a file name";
      return !value.empty();
    case kDevice:
      // The prefix test comes before substr(4), which would throw on a value shorter than four
      // characters. Port 0 is refused here, while --listen accepts it.
      if (value == "hid") {
        options.device = DeviceKind::Hid;
      } else if (value == "sim") {
        options.device = DeviceKind::Sim;
      } else if (value.compare(0, 4, "tcp:") == 0 && parsePort(value.substr(4), 1, options.tcpPort)) {
        options.device = DeviceKind::Tcp;
      } else {
        error = "--device takes hid, sim or tcp:PORT, not '" + value + "'";
        return false;
      }
      return true;
    case kVersion:
      options.hasVersion = parseVersionBytes(value, options.versionBytes);
      if (!options.hasVersion) {
        error = "--version takes hexadecimal bytes joined by '.', such as 01.2B, not '" + value + "'";
      }
      return options.hasVersion;
    case kListen:
      options.hasListen = parsePort(value, 0, options.listenPort);
      if (!options.hasListen) error = "--listen takes a port from 0 to 65535, not '" + value + "'";
      return options.hasListen;
    default:
      return false;
  }
}

}  // namespace

bool parseVersionBytes(const std::string& text, std::vector<unsigned char>& bytes) {
  std::vector<unsigned char> parsed;
  size_t pos = 0;
  while (true) {
    // Needs two digits at every turn, so an empty text and a trailing dot both fail here. "01.2B"
    // gives 0x01 at position 0, a dot at 2 and 0x2B at 3, and ends at 5, the size.
    if (pos + 2 > text.size()) return false;
    const int high = hexDigit(text[pos]);
    const int low = hexDigit(text[pos + 1]);
    if (high < 0 || low < 0) return false;
    parsed.push_back(static_cast<unsigned char>(high * 16 + low));
    pos += 2;
    if (pos == text.size()) break;
    if (text[pos] != '.') return false;
    ++pos;
  }
  bytes = std::move(parsed);
  return true;
}

ParseResult parseCommandLine(const std::vector<std::string>& args,
                             const FaultOptionCheck& faultCheck) {
  ParseResult result;
  CliOptions& options = result.options;

  // --help wins over every other mistake on the line, so that a user who got
  // something wrong can always ask.
  for (const std::string& arg : args) {
    // Behind "--" the word is an operand. The scan knows nothing of option values, so "--config
    // --help" asks for help too.
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") options.help = true;
  }

  size_t i = 0;
  const bool hasCommand = i < args.size() && (args[i].empty() || args[i][0] != '-');
  if (hasCommand) options.command = args[i++];
  const CommandRule* rule = nullptr;
  if (hasCommand) {
    rule = findCommand(options.command);
    // Fails even with --help on the line, since commandHelp() needs a known command.
    if (!rule) return fail("unknown command '" + options.command + "'" + seeHelp(""));
  }
  if (options.help) {
    result.ok = true;
    return result;
  }
  if (!rule) {
    if (i < args.size()) return fail("the command comes first, before '" + args[i] + "'" + seeHelp(""));
    return fail("no command given" + seeHelp(""));
  }

  bool endOfOptions = false;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
      options.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }

    bool matched = false;
    for (const NamedOption& option : kFlagOptions) {
      if (arg != option.name || !(rule->options & option.bit)) continue;
      if (option.bit == kDebug) options.debug = true;
      if (option.bit == kNoPause) options.noPause = true;
      matched = true;
    }
    if (matched) continue;

    for (const NamedOption& option : kValueOptions) {
      const std::string name = option.name;
      const bool joined = arg.compare(0, name.size() + 1, name + "=") == 0;
      if ((arg != name && !joined) || !(rule->options & option.bit)) continue;
      std::string value;
      if (joined) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like: "--config --debug" names a file
        // called --debug. Moving i keeps the outer loop from reading it again.
        value = args[++i];
      } else {
        return fail(name + " needs a value" + seeHelp(options.command));
      }
      std::string error;
      if (!applyValue(option.bit, value, options, error)) return fail(error);
      matched = true;
      break;
    }
    if (matched) continue;

    if ((rule->options & kFaults) && faultCheck) {
      std::string error;
      const int taken = faultCheck(args, i, error);
      if (taken < 0) return fail(error);
      if (taken > 0) {
        options.faultArgs.insert(options.faultArgs.end(), args.begin() + static_cast<long>(i),
                                 args.begin() + static_cast<long>(i + taken));
        // The loop's own ++i makes the last step: with i at 3 and two arguments taken, 3 and 4 are
        // copied, i becomes 4 and the loop goes on at 5.
        i += static_cast<size_t>(taken) - 1;
        continue;
      }
    }
    return fail("unknown option '" + arg + "' for " + options.command + seeHelp(options.command));
  }

  const size_t wanted = rule->operandName ? 1 : 0;
  if (options.operands.size() < wanted) {
    return fail(options.command + " needs " + rule->operandName + seeHelp(options.command));
  }
  if (options.operands.size() > wanted) {
    return fail("unexpected argument '" + options.operands[wanted] + "'" + seeHelp(options.command));
  }
  if (options.command == "simulate" && !options.hasListen) {
    return fail("simulate needs --listen PORT" + seeHelp(options.command));
  }
  // Checked after the loop because --device may follow the fault options. simulate is exempt, as
  // it runs the simulated device itself.
  if (!options.faultArgs.empty() && options.command != "simulate" &&
      options.device != DeviceKind::Sim) {
    return fail("'" + options.faultArgs.front() + "' needs --device sim" + seeHelp(options.command));
  }
  result.ok = true;
  return result;
}
