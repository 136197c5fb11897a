#pragma once

#include <string>

struct CliOptions;
class TerminalWindow;

// What a command takes beyond --config and the help flags, and how it is
// treated: a row of the command table joins these with |. Each shared group
// of options is set up once, for every command whose row names it.
enum CommandTakes : unsigned {
  kTakesDevice = 1u << 0,        // --device, --path, --serial, --sim-count, --appear-after-ms
  kTakesManyDevices = 1u << 1,   // --path and --serial given again, --all, --count: several at once
  kTakesWait = 1u << 2,          // --wait[=SECONDS]
  kTakesJsonQuiet = 1u << 3,     // --json, -q
  kTakesVerbose = 1u << 4,       // -v
  kTakesDebug = 1u << 5,         // --debug
  kTakesNoPause = 1u << 6,       // --no-pause
  kTakesImageVersion = 1u << 7,  // --image-version
  kTakesListen = 1u << 8,        // --listen, --count: the command hosts the simulated devices itself
  kTakesFaults = 1u << 9,        // the fault options of the simulated device
  kShowsFaults = 1u << 10,       // its ordinary help lists the fault options (they are its point)
  kDescribes = 1u << 11,         // what it writes is its result, which -q keeps
  kTakesRecord = 1u << 12,       // --record: the session with each device, into a file
};

// Runs a command that was parsed; returns the program's exit code.
using RunCommand = int (*)(const CliOptions& options, TerminalWindow& window);

// One command: its name, its run function, what it accepts and its help.
struct CommandRow {
  const char* name;
  RunCommand run;
  unsigned takes;       // CommandTakes
  const char* operand;  // null: it takes none
  const char* operandHelp;
  const char* description;  // one line, in the list of commands
  std::string footer;       // more words, at the end of its own help

  bool has(CommandTakes flag) const { return (takes & flag) != 0; }
};
